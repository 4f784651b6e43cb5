/*
 * Converts between UTF-8 and code points, classifies newlines and blanks, and splits and trims
 * text. splitAtNewlines and trimBlanks work on decoded code points when the text is valid UTF-8,
 * and fall back to a byte-by-byte pass otherwise, so they never fail. expandTilde resolves a
 * leading "~" from HOME or the password database and leaves the path as it was when no home folder
 * is found.
 */
#include "actions/command_text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace nv::actions {

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isBlank(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::optional<std::u32string> decodeUtf8(const std::string& text) {
  std::u32string out;
  std::size_t i = 0;
  const auto n = text.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
    // Continuation bytes and bytes from 0xF8 get 0 and are rejected.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return std::nullopt;
    // Worked: C3 A9 has lead 0xC3, so len is 2 and c starts as 0x03; with continuation 0xA9, (0x03
    // << 6) | 0x29 = 0xE9.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
      auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length; e.g. C0 80 decodes to 0, below kMin[2] = 0x80, so it is rejected.
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Each code point takes 1 to 4 bytes according to its range; U+00E9 gives C3 A9. The ranges are
// not checked here.
std::string encodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> splitAtNewlines(const std::string& text) {
  std::vector<std::string> out;
  auto decoded = decodeUtf8(text);
  // Invalid UTF-8 splits only at the bytes '\n' and '\r'.
  if (!decoded) {
    std::string piece;
    for (char c : text) {
      if (c == '\n' || c == '\r') {
        out.push_back(piece);
        piece.clear();
      } else {
        piece.push_back(c);
      }
    }
    out.push_back(piece);
    return out;
  }
  std::u32string piece;
  for (char32_t c : *decoded) {
    // Each newline character ends a piece, so "a\r\nb" gives "a", "", "b", and empty text gives
    // one empty piece.
    if (isNewline(c)) {
      out.push_back(encodeUtf8(piece));
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  out.push_back(encodeUtf8(piece));
  return out;
}

std::string trimBlanks(const std::string& text, bool andNewlines) {
  auto decoded = decodeUtf8(text);
  auto drop = [&](char32_t c) { return isBlank(c) || (andNewlines && isNewline(c)); };
  // Invalid UTF-8 is trimmed byte by byte, each byte tested by its own value.
  if (!decoded) {
    std::size_t b = 0, e = text.size();
    while (b < e && drop(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && drop(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
  }
  std::size_t b = 0, e = decoded->size();
  while (b < e && drop((*decoded)[b])) ++b;
  while (e > b && drop((*decoded)[e - 1])) --e;
  return encodeUtf8(decoded->substr(b, e - b));
}

std::string expandTilde(const std::string& path) {
  // Text without a leading "~" is returned as it is.
  if (path.empty() || path[0] != '~') return path;
  auto slash = path.find('/');
  // For "~/x" the user is empty and the rest is "/x"; for "~name" alone the user is "name" and the
  // rest is empty.
  std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
  std::string dir;
  if (user.empty()) {
    // An empty HOME counts as unset, and the password entry of the current user is used instead.
    if (const char* h = std::getenv("HOME"); h && *h) {
      dir = h;
    } else if (const passwd* pw = ::getpwuid(::getuid())) {
      dir = pw->pw_dir;
    }
  } else {
    passwd pwd{};
    passwd* found = nullptr;
    char buf[4096];
    // A lookup that fails or finds no such user leaves dir empty, so the path comes back
    // unchanged.
    if (::getpwnam_r(user.c_str(), &pwd, buf, sizeof buf, &found) == 0 && found) dir = found->pw_dir;
  }
  if (dir.empty()) return path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + rest;
}

}  // namespace nv::actions
