/*
 * Checks the fixed lookup tables: modifier masks, click kinds, mod-click ids, backlight effects,
 * low-pass factors, key-code flags, key names and hot-key ids. Sizes and sample values are pinned.
 * Paired tables must agree: plain and cursor masks, symbol masks and their value order, and key
 * names against key codes.
 */
#include "vocabulary/vocabulary_tables.h"

#include <gtest/gtest.h>

namespace nv::actions {
namespace {

TEST(ModifierTables, CursorMasksAddNoModToThePlainMasks) {
  EXPECT_EQ(modMasks().size(), 6u);
  EXPECT_EQ(cursorModMasks().size(), 7u);
  // "No Mod" exists only in the cursor table, with all 32 low bits set. The remaining six entries
  // equal the plain masks.
  EXPECT_EQ(cursorModMasks().at("No Mod"), 0xFFFFFFFFu);
  EXPECT_EQ(modMasks().count("No Mod"), 0u);
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"None", 0}, {"Shift", 0x20000}, {"Ctrl", 0x40000}, {"Option", 0x80000}, {"Cmd", 0x100000}, {"Fn", 0x800000}};
  for (const auto& [name, mask] : cases) {
    EXPECT_EQ(modMasks().at(name), mask) << name;
    EXPECT_EQ(cursorModMasks().at(name), mask) << name;
  }
}

TEST(ModifierTables, SymbolMasksCarryTheNonCoalescedBitExceptNone) {
  const auto& t = modSymbolMasks();
  EXPECT_EQ(t.size(), 16u);
  for (const auto& [name, mask] : t) {
    if (name == "None") {
      EXPECT_EQ(mask, 0u);
    } else {
      // Every named symbol mask except "None" includes 0x100, the non-coalesced bit, on top of its
      // modifier bits.
      EXPECT_EQ(mask & 0x100, 0x100u) << name;
    }
  }
  // The value 0x120100 is Shift 0x20000 plus Cmd 0x100000 plus 0x100. The next two are Fn 0x800000
  // + Option 0x80000 + 0x100, and Option + Ctrl 0x40000 + 0x100.
  EXPECT_EQ(t.at("⇧⌘"), 0x120100u);
  EXPECT_EQ(t.at("Fn⌥"), 0x880100u);
  EXPECT_EQ(t.at("⌥⌃"), 0xC0100u);
}

TEST(ModifierTables, SymbolNamesOrderedByValueGiveTheSubmenuOrder) {
  // The names are sorted by mask, ascending. For example, ⌥⇧ (0xA0100) comes before ⌥⌃ (0xC0100),
  // and every Fn entry comes last.
  const std::vector<std::string> expected = {"None", "⇧",  "⌃",  "⌃⇧",  "⌥",   "⌥⇧",  "⌥⌃",  "⌘",
                                             "⇧⌘",   "⌃⌘", "⌥⌘", "Fn", "Fn⇧", "Fn⌃", "Fn⌥", "Fn⌘"};
  EXPECT_EQ(modSymbolNamesByValue(), expected);
}

TEST(ModifierTables, SymbolNameOfAStoredMask) {
  EXPECT_EQ(modSymbolName(0x120100), "⇧⌘");
  EXPECT_EQ(modSymbolName(0), "None");
  // Masks without the non-coalesced bit, or combinations the table lacks, have no name.
  EXPECT_FALSE(modSymbolName(0x120000).has_value());
  EXPECT_FALSE(modSymbolName(0x1E0100).has_value());
}

TEST(ClickKinds, NamesAndValues) {
  EXPECT_EQ(clickKinds().size(), 4u);
  // The four kinds take the values 0 to 3 in this order, so 4 and -1 have no name.
  EXPECT_EQ(clickKindNamesByValue(), (std::vector<std::string>{"No Click", "L Click", "R Click", "Middle Click"}));
  EXPECT_EQ(clickKindName(3), "Middle Click");
  EXPECT_FALSE(clickKindName(4).has_value());
  EXPECT_FALSE(clickKindName(-1).has_value());
}

TEST(ModClickIds, TheEightSinglePurposeClicksInOrder) {
  // These are the action-table ids of Cmd, Shift Cmd, Shift, Option, Middle, Right, Left and Ctrl
  // Cmd Click, in ascending order.
  EXPECT_EQ(modClickIds(), (std::array<ActionId, 8>{32, 33, 34, 35, 38, 44, 51, 54}));
}

TEST(BacklightEffects, HaveNoValueOne) {
  EXPECT_EQ(backlightEffects().size(), 6u);
  // No effect may use the value 1.
  for (const auto& [name, value] : backlightEffects()) EXPECT_NE(value, 1) << name;
  EXPECT_EQ(backlightEffects().at("Static"), 0);
  EXPECT_EQ(backlightEffects().at("Waves"), 6);
}

TEST(LowPassFactors, EndsAreExactAndStrengthSmoothsMore) {
  const auto& f = lpfFactors();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f.at(0), 1.0);
  EXPECT_EQ(f.at(5), 0.1);
  EXPECT_EQ(f.at(2), 0.3981);
  // The factors are keyed 0 to 5 and must strictly decrease, so a higher strength smooths more.
  // The exact EXPECT_EQ on doubles requires the stored literals themselves, not computed values.
  for (std::int64_t k = 1; k <= 5; ++k) EXPECT_LT(f.at(k), f.at(k - 1));
}

TEST(KeyCodeFlags, FnKeysArrowsAndKeypad) {
  EXPECT_EQ(keyCodeFlags().size(), 52u);
  const std::pair<std::uint16_t, std::uint64_t> cases[] = {
      {126, 0xA00100}, {71, 0xA00100}, {122, 0x800100}, {90, 0x800100},
      {178, 0x800100}, {65, 0x200100}, {92, 0x200100},
  };
  for (const auto& [code, flags] : cases) EXPECT_EQ(keyCodeFlags().at(code), flags) << code;
  // The flags for 126 and 122 include the Fn mask 0x800000 and those for 65 do not. An unlisted
  // code such as 0 also gives false.
  EXPECT_TRUE(keyCarriesFn(126));   // Up arrow: Fn must not count as held
  EXPECT_TRUE(keyCarriesFn(122));   // F1
  EXPECT_FALSE(keyCarriesFn(65));   // keypad only
  EXPECT_FALSE(keyCarriesFn(0));    // A: not listed
}

TEST(KeyNames, EnterAndReturnAreTheOneAsymmetry) {
  // Both tables hold 119 entries. Codes 36 and 52 are both named "Enter", but "Enter" maps back to
  // 52 and 36 is reached by "Return". The name-to-code round trip therefore holds for every code
  // except 36.
  EXPECT_EQ(keyNames().size(), 119u);
  EXPECT_EQ(keyCodes().size(), 119u);
  EXPECT_EQ(keyNames().at(36), "Enter");
  EXPECT_EQ(keyNames().at(52), "Enter");
  EXPECT_EQ(keyCodes().at("Return"), 36);
  EXPECT_EQ(keyCodes().at("Enter"), 52);
  for (const auto& [code, name] : keyNames()) {
    if (code == 36) continue;
    EXPECT_EQ(keyCodes().at(name), code) << name;
  }
}

TEST(KeyNames, SpotChecks) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "A"},  {22, "6"},        {23, "5"},     {42, "\\"},       {49, "⎵"},         {51, "BackSpace"},
      {50, "`"}, {123, "←"},       {126, "↑"},    {64, "F17"},      {160, "Mission Ctrl"}, {179, "Fn"},
      {63, "Function"}, {76, "Num Enter"}, {121, "PageDown"}, {55, "Command"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(keyNames().at(code), name) << code;
  EXPECT_EQ(keyCodes().at("Tab"), 48);
  EXPECT_EQ(keyCodes().at("Command"), 55);
  // Code 10 has no name.
  EXPECT_EQ(keyNames().count(10), 0u);
}

TEST(HotKeyIds, NamesAndNumbers) {
  EXPECT_EQ(hotKeyIds().size(), 35u);
  EXPECT_EQ(hotKeyIds().at("LookUp"), 70);
  EXPECT_EQ(hotKeyIds().at("MissionControl"), 32);
  EXPECT_EQ(hotKeyIds().at("AKLaunchpad"), 173);
  for (int n = 1; n <= 16; ++n) {
    // Desktops 1 to 16 map to ids 118 to 133.
    EXPECT_EQ(hotKeyIds().at("SwitchToDesktop" + std::to_string(n)), 117 + n);
  }
}

}  // namespace
}  // namespace nv::actions
