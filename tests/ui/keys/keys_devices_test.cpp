/*
 * Checks the key-card and key-substitution helpers as plain functions over saved keyboard options
 * and KeySub values. Card tests cover which slots get a card, how special-key rows are added,
 * moved and deleted, and how backlight words are split into bytes. Substitution tests build values
 * through sub(), which recomputes the occupied positions. They then check that row edits keep the
 * source, destination and direction lists equal in length and the occupied list current. They also
 * check how the disable rules and box colours follow from those lists.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/key_table.h"
#include "ui/keys/logi_cards.h"
#include "ui/keys/substitution.h"

namespace nv::ui::keys {
namespace {

// The page goes in the high 32 bits and the usage id in the low 32, so usage(7, 0x39) is
// 0x0000000700000039.
constexpr std::uint64_t usage(std::uint32_t page, std::uint32_t id) { return (std::uint64_t{page} << 32) | id; }

LogiKeyOpt keyboard(std::map<std::uint16_t, std::uint8_t> ids) {
  LogiKeyOpt o;
  o.id1b04List = std::move(ids);
  return o;
}

// A slot gets a card when it is valid, its saved index lies inside the saved list, and that
// keyboard lists at least one control id. Here that is slots 0 and 2. Index -1, index 7 and record
// 1, which has no ids, are all rejected.
TEST(LogiCards, WhichSlotsGetACard) {
  std::vector<LogiKeyOpt> saved{keyboard({{0xD0, 0}}), keyboard({}), keyboard({{0xC3, 0}})};
  std::array<devices::LogiKeybUI, 4> slots{};
  slots[0] = {true, 0, 50, 0, 0, false, {}};
  slots[1] = {true, -1, -1, 0, 0, false, {}};
  slots[2] = {true, 2, -1, 0, 0, false, {}};
  slots[3] = {true, 7, -1, 0, 0, false, {}};  // an index the saved list lacks
  EXPECT_EQ(cardSlots(slots, saved), (std::vector<int>{0, 2}));
  slots[2].optIndex = 1;  // a keyboard without reprogrammable keys
  slots[0].valid = false;
  EXPECT_TRUE(cardSlots(slots, saved).empty());
}

// Adding a row takes flagged ids first (0xC3 carries 0x04), then the free ids in ascending order,
// and gives none once every id has a key entry. An id counts as taken once it has any entry, with
// masks or without. Moving carries the masks to the new id, and a binding shows only for an entry
// that has masks.
TEST(LogiCards, SpecialKeyRowsAddMoveDelete) {
  auto o = keyboard({{0xD0, 0}, {0xC3, 0x04}, {0x1A6, 0}});
  EXPECT_TRUE(addSpecialKeyEnabled(o));
  EXPECT_EQ(addSpecialKeyRow(o), 0xC3);
  EXPECT_EQ(freeControlIds(o), (std::vector<std::uint16_t>{0xD0, 0x1A6}));
  EXPECT_EQ(addSpecialKeyRow(o), 0xD0);
  EXPECT_EQ(addSpecialKeyRow(o), 0x1A6);
  EXPECT_FALSE(addSpecialKeyEnabled(o));
  EXPECT_EQ(addSpecialKeyRow(o), std::nullopt);
  EXPECT_TRUE(controlIdFlagged(o, 0xC3));
  EXPECT_FALSE(controlIdFlagged(o, 0xD0));

  auto p = keyboard({{0xD0, 0}, {0xC3, 0}, {0x1A6, 0}});
  p.key[0xD0][0] = settings::defaultBindAction();
  p.key[0xD0][2] = settings::defaultBindAction();
  p.key[0xC3];  // an entry without masks still takes its id
  EXPECT_EQ(freeControlIds(p), (std::vector<std::uint16_t>{0x1A6}));
  moveSpecialKey(p, 0xD0, 0x1A6);
  EXPECT_EQ(p.key.count(0xD0), 0u);
  EXPECT_EQ(p.key.at(0x1A6).size(), 2u);
  EXPECT_FALSE(specialKeyBinding(p, 0xC3));
  EXPECT_TRUE(specialKeyBinding(p, 0x1A6));
  deleteSpecialKey(p, 0x1A6);
  EXPECT_EQ(p.key.count(0x1A6), 0u);
}

// Switching off clears bytes 0 and 3 and keeps bytes 1 and 2, and switching on from 0 gives 1. The
// effect menu shows only when byte 0 is 1 and byte 2 is 127. A zero first argument or a level
// count of 0 gives no row. A level of 9 with two levels reads as 1. withEffect replaces byte 3 and
// keeps the rest.
TEST(LogiCards, BacklightWords) {
  // Bytes 0-3 of the word: 1, 10, 127, 171.
  const std::uint64_t word = 1 | (10 << 8) | (127 << 16) | (std::uint64_t{171} << 24);
  EXPECT_EQ(backlightSwitched(word, false), std::uint64_t{(10 << 8) | (127 << 16)});
  EXPECT_EQ(backlightSwitched(0, true), 1u);
  struct Case {
    std::uint64_t backLight;
    bool on, menu;
  } cases[] = {{1 | (127 << 16), true, true}, {1 | (126 << 16), true, false}, {127 << 16, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(backlightOn(c.backLight), c.on);
    EXPECT_EQ(effectMenuShown(c.backLight), c.menu);
  }
  // Levels 5, level 3, state 4, effect 2.
  const std::uint64_t options = 5 | (3 << 8) | (4 << 16) | (std::uint64_t{2} << 24);
  auto row = brightnessRow(1, options);
  ASSERT_TRUE(row);
  EXPECT_STREQ(row->title, "Manual brightness");
  EXPECT_EQ(row->levels, 5);
  EXPECT_EQ(row->level, 3);
  EXPECT_EQ(effectName(options), "Breathing");
  EXPECT_FALSE(brightnessRow(0, options));
  EXPECT_FALSE(brightnessRow(1, options & ~0xFFull));
  // Outside input: a state without a title and a level past the top read as unknown and clamped.
  auto odd = brightnessRow(1, 2 | (9 << 8) | (200 << 16));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->title, nullptr);
  EXPECT_EQ(odd->level, 1);
  EXPECT_FALSE(effectName(std::uint64_t{1} << 24));
  EXPECT_EQ(withEffect(std::uint64_t{1} << 24 | 0x123456, 6), (std::uint64_t{6} << 24) | 0x123456);
  std::vector<std::string> names;
  for (const auto& [n, _] : backlightEffectList()) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"Static", "Breathing", "Contrast", "Reaction", "Random", "Waves"}));
}

// single follows the first feature and multiHost the second, and each is set only when its feature
// is in the map.
TEST(LogiCards, FnInversionReportsByFeature) {
  const auto a2 = devices::raw(devices::FeatureID::ID_40A2), a3 = devices::raw(devices::FeatureID::ID_40A3);
  EXPECT_TRUE(fnInversionCalls({{a2, 5}, {a3, 6}}).single);
  EXPECT_TRUE(fnInversionCalls({{a2, 5}, {a3, 6}}).multiHost);
  EXPECT_FALSE(fnInversionCalls({}).single);
  EXPECT_FALSE(fnInversionCalls({{a2, 5}}).multiHost);
}

// The name is fixed to the board the colour cases match against, and updateMapItemOccupied fills
// mapItemOccupied from the three lists.
KeySub sub(std::vector<std::uint64_t> src, std::vector<std::uint64_t> dst, std::vector<bool> bidir) {
  KeySub s;
  s.name = {"Board", "Maker"};
  s.subItemsSrc = std::move(src);
  s.subItemsDst = std::move(dst);
  s.subBidir = std::move(bidir);
  settings::updateMapItemOccupied(s);
  return s;
}

const auto kLCmd = usage(7, 0xE3), kRCmd = usage(7, 0xE7), kCaps = usage(7, 0x39), kLCtrl = usage(7, 0xE0);
// Positions of these keys in the substitution key table.
constexpr std::size_t kPosLCtrl = 4, kPosCaps = 9, kPosLCmd = 0;

// A new row takes the first free key as both source and destination, one-way: left Cmd at position
// 0, then right Cmd. After 13 rows the next one skips separator 13 and gets usage 0x28. Adding
// stops after 116 rows, once every key is taken.
TEST(Substitution, AddTakesTheFirstFreeKeyAndNeverRepeatsASource) {
  KeySub s = sub({}, {}, {});
  ASSERT_TRUE(addSubstitutionRow(s));
  ASSERT_TRUE(addSubstitutionRow(s));
  EXPECT_EQ(s.subItemsSrc, (std::vector<std::uint64_t>{kLCmd, kRCmd}));
  EXPECT_EQ(s.subItemsDst, s.subItemsSrc);
  EXPECT_EQ(s.subBidir, (std::vector<bool>{false, false}));
  EXPECT_EQ(s.mapItemOccupied, (std::vector<std::int64_t>{0, 1}));
  // Positions 0-12 taken: the separator at 13 is skipped.
  KeySub full = sub({}, {}, {});
  for (int i = 0; i < 13; ++i) ASSERT_TRUE(addSubstitutionRow(full));
  ASSERT_TRUE(addSubstitutionRow(full));
  EXPECT_EQ(full.subItemsSrc.back(), usage(7, 0x28));
  // Every key taken: nothing changes.
  KeySub all = sub({}, {}, {});
  while (addSubstitutionRow(all)) {
  }
  EXPECT_EQ(all.subItemsSrc.size(), 116u);
  // Stored lists of unequal length are completed to whole rows before the new one.
  KeySub ragged = sub({kCaps, kLCmd}, {kLCtrl}, {});
  ASSERT_TRUE(addSubstitutionRow(ragged));
  EXPECT_EQ(ragged.subItemsSrc.size(), ragged.subItemsDst.size());
  EXPECT_EQ(ragged.subItemsSrc.size(), ragged.subBidir.size());
}

// The occupied positions hold each row's source and, for two-way rows, its destination as well:
// Caps (9) alone, then Caps and L Ctrl (4). A taken key, a separator or a row past the end is
// refused with false.
TEST(Substitution, RowEditsKeepTheListsWholeAndTheOccupiedPositionsCurrent) {
  KeySub s = sub({kLCmd}, {kLCmd}, {false});
  // Caps lock as source, then left control as destination: Caps Lock -> Control.
  ASSERT_TRUE(chooseSubstitutionSource(s, 0, kPosCaps));
  ASSERT_TRUE(chooseSubstitutionDestination(s, 0, kPosLCtrl));
  EXPECT_EQ(s.mapItemOccupied, (std::vector<std::int64_t>{9}));
  EXPECT_FALSE(chooseSubstitutionDestination(s, 0, kPosLCtrl));  // the key it holds: nothing
  ASSERT_TRUE(toggleSubstitutionDirection(s, 0));
  EXPECT_EQ(s.mapItemOccupied, (std::vector<std::int64_t>{9, 4}));
  // A second row cannot take a key the first one holds as source or two-way destination.
  ASSERT_TRUE(addSubstitutionRow(s));
  EXPECT_EQ(s.subItemsSrc[1], kLCmd);
  EXPECT_FALSE(chooseSubstitutionSource(s, 1, kPosCaps));
  EXPECT_FALSE(chooseSubstitutionSource(s, 1, kPosLCtrl));
  EXPECT_TRUE(sourceEntryDisabled(s, 1, kPosCaps));
  EXPECT_FALSE(sourceEntryDisabled(s, 1, kPosLCmd));
  EXPECT_FALSE(chooseSubstitutionSource(s, 1, 13));  // a separator
  EXPECT_FALSE(chooseSubstitutionSource(s, 5, 2));   // past the rows
  EXPECT_FALSE(toggleSubstitutionDirection(s, 5));
  EXPECT_FALSE(deleteSubstitutionRow(s, 5));
  ASSERT_TRUE(deleteSubstitutionRow(s, 0));
  EXPECT_EQ(s.subItemsSrc, (std::vector<std::uint64_t>{kLCmd}));
  EXPECT_EQ(s.subItemsDst.size(), 1u);
  EXPECT_EQ(s.subBidir.size(), 1u);
  EXPECT_EQ(s.mapItemOccupied, (std::vector<std::int64_t>{0}));
  ASSERT_TRUE(deleteSubstitutionRow(s, 0));
  EXPECT_TRUE(s.subItemsSrc.empty());
  EXPECT_FALSE(substitutionRow(s, 0));
}

// The direction toggle is blocked for a row that maps a key onto itself, onto another row's
// source, or whose index is past the rows. For a two-way row, the destination entries equal to
// other rows' sources or to its own source are disabled. Occupied positions such as 999 and −4 are
// skipped.
TEST(Substitution, DisableRules) {
  // Row 0: one-way L CMD -> Caps; row 1: Caps -> L Ctrl.
  KeySub s = sub({kLCmd, kCaps}, {kCaps, kLCtrl}, {false, false});
  EXPECT_TRUE(directionDisabled(s, 0));  // its destination is row 1's source
  EXPECT_FALSE(directionDisabled(s, 1));
  for (std::size_t p = 0; p < settings::kSubKeyCount; ++p) EXPECT_FALSE(destinationEntryDisabled(s, 1, p)) << p;
  ASSERT_TRUE(toggleSubstitutionDirection(s, 1));
  EXPECT_FALSE(directionDisabled(s, 1));  // a two-way row can always go back
  EXPECT_TRUE(destinationEntryDisabled(s, 1, kPosLCmd));
  EXPECT_TRUE(destinationEntryDisabled(s, 1, kPosCaps));  // its own source
  EXPECT_FALSE(destinationEntryDisabled(s, 1, kPosLCtrl));
  KeySub same = sub({kLCmd}, {kLCmd}, {false});
  EXPECT_TRUE(directionDisabled(same, 0));
  EXPECT_TRUE(directionDisabled(same, 3));
  // The toggle keeps the button's rule itself: a row disabled stays as it is.
  const KeySub before = same;
  EXPECT_FALSE(toggleSubstitutionDirection(same, 0)) << "a key onto itself";
  EXPECT_EQ(same.subBidir, before.subBidir);
  KeySub blocked = sub({kLCmd, kCaps}, {kCaps, kLCtrl}, {false, false});
  EXPECT_FALSE(toggleSubstitutionDirection(blocked, 0)) << "onto another row's source";
  EXPECT_EQ(blocked.subBidir, (std::vector<bool>{false, false}));
  // Stored positions outside the table do not fault.
  s.mapItemOccupied.push_back(999);
  s.mapItemOccupied.push_back(-4);
  EXPECT_FALSE(directionDisabled(s, 1));
}

// Only held keys from the same board count. In a one-way row, a held source lights the source box
// and a held destination lights both boxes. In a two-way row, a held destination lights only the
// destination box. Usages without a name are labelled in hex.
TEST(Substitution, ColoursAndLabels) {
  const settings::DeviceName board{"Board", "Maker"}, other{"Other", "Maker"};
  KeySub same = sub({kLCmd}, {kLCmd}, {false});
  KeySub oneWay = sub({kCaps}, {kLCtrl}, {false});
  KeySub twoWay = sub({kCaps}, {kLCtrl}, {true});
  struct Case {
    const char* name;
    const KeySub& s;
    std::vector<HeldUsage> held;
    BoxColor src, dst;
  } cases[] = {
      {"same key, nothing held", same, {}, BoxColor::dim, BoxColor::dim},
      {"same key held", same, {{kLCmd, board}}, BoxColor::primary, BoxColor::primary},
      {"same key held on another keyboard", same, {{kLCmd, other}}, BoxColor::dim, BoxColor::dim},
      {"one way, source held", oneWay, {{kCaps, board}}, BoxColor::primary, BoxColor::dim},
      {"one way, destination held", oneWay, {{kLCtrl, board}}, BoxColor::primary, BoxColor::primary},
      {"two way, destination held", twoWay, {{kLCtrl, board}}, BoxColor::dim, BoxColor::primary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(modKeyRowColor(c.s, 0, true, c.held), c.src);
    EXPECT_EQ(modKeyRowColor(c.s, 0, false, c.held), c.dst);
  }
  EXPECT_EQ(substitutionKeyLabel(kCaps), "Caps lock");
  EXPECT_EQ(substitutionKeyLabel(usage(7, 0xE8)), "0xE8");
  EXPECT_EQ(substitutionKeyLabel(usage(0xFF, 3)), "Fn");
}

}  // namespace
}  // namespace nv::ui::keys
