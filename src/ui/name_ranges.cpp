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

namespace {
// name cut to at most keep characters (code points), its end replaced by "…" when cut.
std::string cutName(const std::string& name, std::size_t keep) {
  const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  if (static_cast<std::size_t>(std::count_if(name.begin(), name.end(), starts)) <= keep) return name;
  // Cut before the keep-th character: keep - 1 of them and the ellipsis.
  std::size_t chars = 0, at = 0;
  for (; at < name.size(); ++at)
    if (starts(name[at]) && ++chars == keep) break;
  return name.substr(0, at) + "\u2026";
}
}  // namespace

std::string nameRangeTitle(const std::vector<std::string>& names, NameRange range) {
  if (range.size() == 0 || range.end > names.size()) return {};
  const std::string first = cutName(names[range.begin], kRangeTitleNameAtMost);
  if (range.size() == 1) return first;
  return first + " \u2013 " + cutName(names[range.end - 1], kRangeTitleNameAtMost);
}

bool rangeHoldsAny(NameRange range, const std::vector<std::size_t>& sortedIndices) {
  auto it = std::lower_bound(sortedIndices.begin(), sortedIndices.end(), range.begin);
  return it != sortedIndices.end() && *it < range.end;
}

}  // namespace nv::ui
