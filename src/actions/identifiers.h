#pragma once
// Application identifiers compared and copied in line. A notch on another application's window
// changes the pointer's application and its keys, and each comparison or copy would otherwise be
// a library call, which costs more than the few words of a short identifier.
#include <cstdint>
#include <cstring>
#include <string>

namespace nv::actions {

// Whether two identifiers are the same, their last letters compared first: those of one vendor
// share their beginning.
inline bool sameId(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n == 0) return true;
  if (a.back() != b.back()) return false;
  const char* p = a.data();
  const char* q = b.data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// to = from; written over in place when the lengths are the same (those of one vendor's
// applications mostly are).
inline void copyId(std::string& to, const std::string& from) {
  const std::size_t n = from.size();
  if (to.size() != n) {
    to.assign(from);
    return;
  }
  char* p = to.data();
  const char* q = from.data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, q + i, 8);
    std::memcpy(p + i, &w, 8);
  }
  for (; i < n; ++i) p[i] = q[i];
}

}  // namespace nv::actions
