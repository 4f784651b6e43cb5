#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A long sorted list of names shown as nested menus of ranges, so that no menu holds more than a
// screenful of entries and only the ranges the user opens are ever made.

namespace nv::ui {

// The names [begin, end) of a sorted list.
struct NameRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
  bool contains(std::size_t index) const { return index >= begin && index < end; }
  bool operator==(const NameRange&) const = default;
};

// The most entries one menu holds.
inline constexpr std::size_t kMenuEntriesAtMost = 40;

// What one menu over the names of range shows: empty when they fit (at most width of them; the
// menu lists them itself), else at most width consecutive ranges that cover range in order, each
// small enough to be shown the same way in as few levels as possible, their sizes as even as
// that allows. A width below 2 counts as 2.
std::vector<NameRange> splitNameRange(NameRange range, std::size_t width = kMenuEntriesAtMost);

// The ranges to open, outermost first, to reach the name at index of a list of count names
// (empty when the top menu shows it, or when index is not below count).
std::vector<NameRange> rangePathTo(std::size_t count, std::size_t index, std::size_t width = kMenuEntriesAtMost);

// The title of a range of names: its first and last names ("Safari – Slack"), or the one name;
// a name longer than kRangeTitleNameAtMost characters is cut with "…", so that long names do not
// make the menu wide.
inline constexpr std::size_t kRangeTitleNameAtMost = 24;
std::string nameRangeTitle(const std::vector<std::string>& names, NameRange range);

// True when one of the sorted indices lies in range.
bool rangeHoldsAny(NameRange range, const std::vector<std::size_t>& sortedIndices);

}  // namespace nv::ui
