#include "ui/name_ranges.h"

#include <algorithm>

namespace nv::ui {

std::vector<NameRange> splitNameRange(NameRange range, std::size_t width) {
  width = std::max<std::size_t>(width, 2);
  const std::size_t n = range.size();
  if (n <= width) return {};
  // The smallest power of width that lets width groups cover the names: each group then needs
  // one level fewer than the whole.
  std::size_t chunk = width;
  while ((n + chunk - 1) / chunk > width) chunk *= width;
  const std::size_t groups = (n + chunk - 1) / chunk;
  // Even sizes: the first n % groups groups take one name more.
  const std::size_t base = n / groups, extra = n % groups;
  std::vector<NameRange> out;
  out.reserve(groups);
  std::size_t at = range.begin;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t size = base + (g < extra ? 1 : 0);
    out.push_back({at, at + size});
    at += size;
  }
  return out;
}

std::vector<NameRange> rangePathTo(std::size_t count, std::size_t index, std::size_t width) {
  std::vector<NameRange> path;
  if (index >= count) return path;
  NameRange current{0, count};
  for (;;) {
    const auto parts = splitNameRange(current, width);
    auto it = std::find_if(parts.begin(), parts.end(), [&](const NameRange& r) { return r.contains(index); });
    if (it == parts.end()) return path;
    path.push_back(*it);
    current = *it;
  }
}

std::string nameRangeTitle(const std::vector<std::string>& names, NameRange range) {
  if (range.size() == 0 || range.end > names.size()) return {};
  const std::string& first = names[range.begin];
  if (range.size() == 1) return first;
  return first + " \u2013 " + names[range.end - 1];
}

bool rangeHoldsAny(NameRange range, const std::vector<std::size_t>& sortedIndices) {
  auto it = std::lower_bound(sortedIndices.begin(), sortedIndices.end(), range.begin);
  return it != sortedIndices.end() && *it < range.end;
}

}  // namespace nv::ui
