// Long sorted name lists as nested menus of ranges: no menu over 40 entries, every name reachable,
// ranges in order, titles from their first and last names, and the ranges that hold a marked name.
#include "ui/name_ranges.h"

#include <gtest/gtest.h>

#include <functional>

namespace nv::ui {
namespace {

// Walks every menu from the top: each shows at most width entries (ranges or names), the ranges
// of a menu cover its names in order without gaps, and the names are reached exactly once each.
// Returns the deepest nesting (0: the top menu lists the names itself).
std::size_t checkMenus(std::size_t count, std::size_t width) {
  std::size_t reached = 0, deepest = 0;
  std::function<void(NameRange, std::size_t)> walk = [&](NameRange r, std::size_t depth) {
    const auto parts = splitNameRange(r, width);
    if (parts.empty()) {
      EXPECT_LE(r.size(), width);
      EXPECT_EQ(r.begin, reached) << "names reached in order";
      reached += r.size();
      deepest = std::max(deepest, depth);
      return;
    }
    EXPECT_LE(parts.size(), width);
    EXPECT_GE(parts.size(), 2u) << "a split that does not divide adds a level for nothing";
    std::size_t at = r.begin;
    for (const auto& p : parts) {
      EXPECT_EQ(p.begin, at);
      EXPECT_GT(p.size(), 0u);
      at = p.end;
      walk(p, depth + 1);
    }
    EXPECT_EQ(at, r.end);
  };
  walk({0, count}, 0);
  EXPECT_EQ(reached, count);
  return deepest;
}

TEST(NameRanges, EveryNameIsReachableThroughMenusOfAtMostFortyEntries) {
  struct Case {
    std::size_t count;
    std::size_t topEntries;  // what the top menu shows: ranges, or the names when they fit
    std::size_t depth;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{40, 40, 0}, Case{41, 2, 1}, Case{1600, 40, 1},
                        Case{1601, 2, 2}, Case{20000, 13, 2}, Case{64001, 2, 3}}) {
    SCOPED_TRACE(c.count);
    const auto top = splitNameRange({0, c.count});
    EXPECT_EQ(top.empty() ? c.count : top.size(), c.topEntries);
    EXPECT_EQ(checkMenus(c.count, kMenuEntriesAtMost), c.depth);
  }
  // Sizes as even as the levels allow: 41 names are 21 and 20, not 40 and 1.
  EXPECT_EQ(splitNameRange({0, 41}), (std::vector<NameRange>{{0, 21}, {21, 41}}));
  // A range inside a list is split from its own first name on.
  EXPECT_EQ(splitNameRange({100, 145}), (std::vector<NameRange>{{100, 123}, {123, 145}}));
  // Small widths hold too.
  EXPECT_EQ(checkMenus(1000, 2), 9u);
  EXPECT_EQ(splitNameRange({0, 5}, 0), (std::vector<NameRange>{{0, 3}, {3, 5}})) << "a width below 2 counts as 2";
}

TEST(NameRanges, ThePathToANameOpensTheRangesThatHoldIt) {
  EXPECT_TRUE(rangePathTo(40, 39).empty()) << "the top menu lists it";
  EXPECT_TRUE(rangePathTo(20000, 20000).empty()) << "past the end";
  EXPECT_TRUE(rangePathTo(0, 0).empty());
  const auto last = rangePathTo(20000, 19999);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0], splitNameRange({0, 20000}).back());
  EXPECT_EQ(last[1], splitNameRange(last[0]).back());
  EXPECT_EQ(last[1].end, 20000u);
  const auto first = rangePathTo(20000, 0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].begin, 0u);
  for (std::size_t index : {0u, 1538u, 1539u, 10000u, 19999u}) {
    SCOPED_TRACE(index);
    for (const auto& r : rangePathTo(20000, index)) EXPECT_TRUE(r.contains(index));
    EXPECT_LE(rangePathTo(20000, index).back().size(), kMenuEntriesAtMost);
  }
}

TEST(NameRanges, TitlesAndTheRangesThatHoldAMarkedName) {
  const std::vector<std::string> names{"Alpha", "Beta", "Safari", "Safari", "Slack"};
  EXPECT_EQ(nameRangeTitle(names, {0, 2}), "Alpha \u2013 Beta");
  EXPECT_EQ(nameRangeTitle(names, {2, 4}), "Safari \u2013 Safari") << "equal names at both ends";
  EXPECT_EQ(nameRangeTitle(names, {4, 5}), "Slack");
  EXPECT_EQ(nameRangeTitle(names, {3, 3}), "");
  EXPECT_EQ(nameRangeTitle(names, {3, 9}), "") << "a range past the list";
  // Long names are cut at a character, with "…": the submenu stays narrow.
  const std::vector<std::string> longNames{"Äußerst lange Anwendung für Bilder", "Zebra", "123456789012345678901234"};
  EXPECT_EQ(nameRangeTitle(longNames, {0, 2}), "Äußerst lange Anwendung\u2026 \u2013 Zebra");
  EXPECT_EQ(nameRangeTitle(longNames, {2, 3}), "123456789012345678901234") << "exactly as long as allowed: whole";

  // Two entries of one name (two bundles) split across ranges: both ranges hold it.
  const std::vector<std::size_t> marked{20, 21};
  const auto top = splitNameRange({0, 41});
  ASSERT_EQ(top.size(), 2u);
  EXPECT_TRUE(rangeHoldsAny(top[0], marked));
  EXPECT_TRUE(rangeHoldsAny(top[1], marked));
  EXPECT_FALSE(rangeHoldsAny({0, 20}, marked));
  EXPECT_FALSE(rangeHoldsAny({22, 41}, marked));
  EXPECT_FALSE(rangeHoldsAny({0, 41}, {})) << "nothing marked";
}

}  // namespace
}  // namespace nv::ui
