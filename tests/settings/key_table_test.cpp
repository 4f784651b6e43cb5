/*
 * Checks the table of keys offered for substitution, and the lookups built on it. Each entry pairs
 * a usage page and usage with a label, and value() packs the pair into one 64-bit number.
 * subKeyPosition maps such a value back to a position, and subKeyAt maps a signed position to an
 * entry or nullptr. updateMapItemOccupied rebuilds a KeySub's list of occupied positions from its
 * source, destination and both-ways lists. The fixture gives every test its own temporary home.
 */
#include "settings/key_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace nv::settings {
namespace {

// Puts the page in the upper 32 bits and the usage in the lower 32, the same packing each entry's
// value() is compared with below. For example, usage(0xFF01, 0x20) is 0xFF0100000020.
constexpr std::uint64_t usage(std::uint64_t page, std::uint64_t u) { return (page << 32) | u; }

using KeyTable = test::HomeTest;

TEST_F(KeyTable, HoldsTheKeysAtTheirPositions) {
  struct Case {
    std::size_t pos;
    std::uint32_t page;
    std::uint32_t usage;
    std::string label;
  };
  // Separators are stored as page 0, usage 0 with the label "-". A label may repeat ("BLight up"
  // at 94, 105 and 109), while the page and usage pair differs.
  const std::vector<Case> cases = {
      {0, 0x7, 0xE3, "L CMD \u2318"},      {2, 0x7, 0xE2, "L Option \u2325"}, {7, 0x7, 0xE5, "R Shift \u21e7"},
      {8, 0xFF, 0x3, "Fn"},                {10, 0x7, 0x64, "Non-US \\"},      {13, 0, 0, "-"},
      {19, 0x7, 0x2D, "-"},                {23, 0x7, 0x31, "\\"},             {31, 0, 0, "-"},
      {32, 0x7, 0x3A, "F1"},               {43, 0x7, 0x45, "F12"},            {44, 0, 0, "-"},
      {49, 0x7, 0x4C, "Delete"},           {50, 0x7, 0x4A, "Home"},           {54, 0x7, 0x4F, "\u2192"},
      {58, 0, 0, "-"},                     {76, 0x7, 0x67, "Num ="},          {77, 0, 0, "-"},
      {89, 0x7, 0x73, "F24"},              {90, 0, 0, "-"},                   {94, 0xFF, 0x4, "BLight up"},
      {98, 0xFF01, 0x1, "Spotlight"},      {105, 0xFF01, 0x20, "BLight up"},  {107, 0xFF01, 0x30, "Language"},
      {108, 0, 0, "-"},                    {109, 0xC, 0x6F, "BLight up"},     {111, 0xC, 0xCD, "Play/Pause"},
      {121, 0x1, 0x9B, "Focus"},           {122, 0xC, 0x221, "Spotlight"},
  };
  auto table = subKeyTable();
  // 123 entries, so the valid positions run from 0 to 122, the same bounds subKeyAt keeps below.
  ASSERT_EQ(table.size(), 123u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(table[c.pos].page, c.page);
    EXPECT_EQ(table[c.pos].usage, c.usage);
    EXPECT_EQ(table[c.pos].label, c.label);
    EXPECT_EQ(table[c.pos].value(), usage(c.page, c.usage));
  }
}

// Separators all share the value 0; no other value repeats. If two keys shared a value, the lookup
// would send the later one back to the earlier position.
TEST_F(KeyTable, SeparatorsAreTheOnlyRepeatedValue) {
  std::vector<std::size_t> separators;
  for (std::size_t p = 0; p < kSubKeyCount; ++p) {
    const auto& e = subKeyTable()[p];
    if (e.isSeparator()) {
      separators.push_back(p);
      EXPECT_STREQ(e.label, "-");
    } else {
      // Each key is found at its own position, so a stored position maps back to its key.
      EXPECT_EQ(subKeyPosition(e.value()), p) << e.label;
      EXPECT_STRNE(e.label, "");
    }
  }
  // Seven separators, in ascending order because the loop walks the positions upward.
  EXPECT_EQ(separators, (std::vector<std::size_t>{13, 31, 44, 58, 77, 90, 108}));
}

TEST_F(KeyTable, LooksUpPositionsAndRefusesPositionsOutsideTheTable) {
  // Value 0 belongs to every separator, and the lookup answers with the first of them, so it
  // returns the first match in table order.
  EXPECT_EQ(subKeyPosition(0), 13u);  // the first separator
  EXPECT_EQ(subKeyPosition(usage(0xFF01, 0x20)), 105u);
  EXPECT_EQ(subKeyPosition(usage(0x7, 0x04)), std::nullopt);  // "a" is not offered
  // The usage is that of "L CMD", but on another page, so the page must match as well as the
  // usage.
  EXPECT_EQ(subKeyPosition(usage(0x8, 0xE3)), std::nullopt);
  EXPECT_EQ(subKeyPosition(std::numeric_limits<std::uint64_t>::max()), std::nullopt);

  // The position is signed; negatives, 123 and both 64-bit extremes all give nullptr rather than
  // reading outside the table.
  for (std::int64_t p : {std::int64_t{-1}, std::int64_t{123}, std::numeric_limits<std::int64_t>::max(),
                         std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(subKeyAt(p), nullptr) << p;
  ASSERT_NE(subKeyAt(0), nullptr);
  EXPECT_STREQ(subKeyAt(0)->label, "L CMD \u2318");
  ASSERT_NE(subKeyAt(122), nullptr);
  EXPECT_EQ(subKeyAt(122)->value(), usage(0xC, 0x221));
}

// For each source at index i, the source's position is added; if bidir[i] is true and a
// destination exists at index i, its position follows. Items whose keys are not in the table add
// nothing. For example, caps (9) and lCtrl (4), both both-ways, with the destinations swapped,
// give {9, 4, 4, 9}.
TEST_F(KeyTable, OccupiedPositionsFollowTheItems) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> src;
    std::vector<std::uint64_t> dst;
    std::vector<bool> bidir;
    std::vector<std::int64_t> want;
  };
  const std::uint64_t lCmd = usage(7, 0xE3), lOpt = usage(7, 0xE2), lCtrl = usage(7, 0xE0), caps = usage(7, 0x39);
  const std::uint64_t unknown = usage(7, 0x04);
  const std::vector<Case> cases = {
      {"one way takes the source only", {lCmd}, {lOpt}, {false}, {0}},
      {"both ways takes source then destination", {lCmd}, {lOpt}, {true}, {0, 2}},
      {"a zero source matches the first separator", {0}, {lOpt}, {false}, {13}},
      {"the first equal usage wins", {usage(0xFF01, 0x20)}, {usage(0xFF, 0x4)}, {true}, {105, 94}},
      {"items keep their order", {caps, lCtrl}, {lCtrl, caps}, {true, true}, {9, 4, 4, 9}},
      {"keys the table lacks add nothing", {unknown, lCmd}, {lOpt, unknown}, {true, true}, {2, 0}},
      {"no items", {}, {}, {}, {}},
      // Lists of unequal length are read only as far as they reach.
      {"switches shorter than the sources count as one way", {lCmd, caps}, {lOpt, lCtrl}, {true}, {0, 2, 9}},
      {"no switches at all", {lCmd, caps}, {lOpt, lCtrl}, {}, {0, 9}},
      {"destinations shorter than the switches", {lCmd, caps}, {lOpt}, {true, true}, {0, 2, 9}},
      {"no destinations", {lCmd}, {}, {true}, {0}},
      {"longer destinations and switches are ignored", {lCmd}, {lOpt, lCtrl, caps}, {false, true, true}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeySub sub;
    sub.subItemsSrc = c.src;
    sub.subItemsDst = c.dst;
    sub.subBidir = c.bidir;
    // A non-empty stale list shows the result replaces the field rather than being appended to it.
    sub.mapItemOccupied = {999, -1, 5};  // stale: always replaced
    updateMapItemOccupied(sub);
    EXPECT_EQ(sub.mapItemOccupied, c.want);
    // The items themselves are left alone.
    EXPECT_EQ(sub.subItemsSrc, c.src);
    EXPECT_EQ(sub.subItemsDst, c.dst);
    EXPECT_EQ(sub.subBidir, c.bidir);
  }
}

}  // namespace
}  // namespace nv::settings
