/*
 * NFC normalisation and equality through utf8proc, a decoder that turns invalid UTF-8 into
 * replacements, and JSON literal builders. jsonString passes every input through fromUtf8Lossy
 * first, so the bytes it copies unescaped are always well-formed UTF-8.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace nv::text {

std::string normalized(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                        &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // On a utf8proc error the input is returned as it came.
  if (n < 0) return std::string(s);
  // utf8proc_map allocates its result with malloc. The guard frees it after the copy below is
  // made; n is its length in bytes.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

bool equal(std::string_view a, std::string_view b) {
  // Byte-equal strings skip both normalisations.
  if (a == b) return true;
  return normalized(a) == normalized(b);
}

std::string fromUtf8Lossy(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Continuation bytes needed, and the range of the first one (which rules out overlong forms,
    // surrogates and values past U+10FFFF).
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b == 0xE0) need = 2, lo = 0xA0;
    else if (b == 0xED) need = 2, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) need = 2;
    else if (b == 0xF0) need = 3, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) need = 3;
    else if (b == 0xF4) need = 3, hi = 0x8F;
    // Trace for E2 82 41: need is 2 and 82 passes the first range, but 41 fails the second, so j
    // stops at 41. One replacement covers E2 82, and 41 is read again as ASCII. A lead byte in no
    // case keeps need 0, so only that byte is replaced.
    std::size_t j = i + 1;
    bool whole = need > 0;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        whole = false;
        break;
      }
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) {
        whole = false;
        break;
      }
    }
    if (whole) out.append(bytes.substr(i, j - i));
    else out += kReplacement;
    i = j;
  }
  return out;
}

std::string jsonString(std::string_view raw) {
  std::string s = fromUtf8Lossy(raw);
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // to_chars gives the shortest text that reads back exactly. So 3.0 comes out as "3" and gets
  // ".0" here, while 0.5 and 1e+20 already have a point or an exponent.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace nv::text
