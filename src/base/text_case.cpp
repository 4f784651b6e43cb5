/*
 * Case-insensitive operations on UTF-8 built on utf8proc. Input is first made valid by
 * fromUtf8Lossy and then handled as code points. lowercased maps each scalar on its own.
 * containsIgnoringCase decomposes and case-folds both strings and accepts a match only where it
 * starts and ends on grapheme boundaries of the folded text.
 */
#include "base/text_case.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace nv::text {

namespace {

std::u32string scalarsOf(std::string_view valid) {
  std::u32string out;
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(valid.data());
  auto left = static_cast<utf8proc_ssize_t>(valid.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {  // cannot happen on text made valid, but never loop forever
      c = 0xFFFD;
      n = 1;
    }
    out.push_back(static_cast<char32_t>(c));
    p += n;
    left -= n;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Canonical decomposition with full case folding, as scalars.
std::u32string folded(std::string_view s) {
  const std::string valid = fromUtf8Lossy(s);
  // The buffer starts at four scalars per byte plus slack. When it is too small,
  // utf8proc_decompose returns the count it needs, and the loop resizes to exactly that and tries
  // again.
  std::vector<utf8proc_int32_t> buf(valid.size() * 4 + 8);
  const auto opts = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD);
  for (;;) {
    auto n = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                                static_cast<utf8proc_ssize_t>(valid.size()), buf.data(),
                                static_cast<utf8proc_ssize_t>(buf.size()), opts);
    // On an error the text is returned as plain scalars, unfolded.
    if (n < 0) return scalarsOf(valid);
    if (static_cast<std::size_t>(n) <= buf.size()) return std::u32string(buf.begin(), buf.begin() + n);
    buf.resize(static_cast<std::size_t>(n));
  }
}

// boundary[i]: a character begins at scalar i (i == size: the end).
std::vector<bool> characterBoundaries(const std::u32string& s) {
  // Both ends are always boundaries. Each inner position asks utf8proc whether its two neighbours
  // break, and state carries rules that span several scalars.
  std::vector<bool> b(s.size() + 1, true);
  utf8proc_int32_t state = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    b[i] = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(s[i - 1]),
                                            static_cast<utf8proc_int32_t>(s[i]), &state);
  return b;
}

}  // namespace

std::string lowercased(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : scalarsOf(fromUtf8Lossy(s))) {
    // The one scalar whose full lower-case mapping is longer than its simple one.
    if (c == 0x0130) {
      out += "i\xCC\x87";
      continue;
    }
    appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  const std::u32string t = folded(text), p = folded(part);
  if (p.empty()) return true;
  if (p.size() > t.size()) return false;
  const auto boundary = characterBoundaries(t);
  // A hit counts only if it starts a character and the scalar after it does too; otherwise the
  // search resumes one past it. Example: "é" folds to e plus a combining mark, so "e" hits at 0,
  // but index 1 is no boundary, and the result is false.
  for (auto it = t.begin();; ++it) {
    it = std::search(it, t.end(), p.begin(), p.end());
    if (it == t.end()) return false;
    auto at = static_cast<std::size_t>(it - t.begin());
    if (boundary[at] && boundary[at + p.size()]) return true;
  }
}

}  // namespace nv::text
