/*
 * Checks the action vocabulary. actionTable() lists rows whose id equals their index. actionId,
 * actionName, actionIdsByName, actionFlags and actionFlagsFor must all agree with that table. Ids
 * other code relies on are pinned by name, name lookup is exact to the byte, and ids outside the
 * table give neither a name nor flags.
 */
#include "vocabulary/action_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

namespace nv::actions {
namespace {

TEST(ActionTable, IdsAreDenseInTableOrderAndEveryNameMapsToItsRow) {
  const auto table = actionTable();
  // There are fifty-eight rows, each with a distinct name (the set size checked below) and an id
  // equal to its index, so ids run from 0 to 57 with no gap. Inserting or reordering a row shifts
  // every later id and breaks the pinned cases that follow.
  ASSERT_EQ(table.size(), 58u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].id, static_cast<ActionId>(i));
    names.insert(std::string(table[i].name));
    EXPECT_EQ(actionId(table[i].name), table[i].id) << table[i].name;
    EXPECT_EQ(actionName(table[i].id), table[i].name);
  }
  EXPECT_EQ(names.size(), 58u);
  EXPECT_EQ(actionIdsByName().size(), 58u);
}

TEST(ActionTable, IdsThatOtherCodeReliesOn) {
  // Each pair pins a name to its fixed number, so moving a row in the table fails here. Three
  // Finger Swipe L's 22 and the continuous volume entry's 28 sit among the click ids.
  const std::pair<const char*, ActionId> cases[] = {
      {"Do Nothing", 0},   {"App Switch", 21},  {"Cmd Click", 32},      {"Shift Cmd Click", 33},
      {"Shift Click", 34}, {"Option Click", 35}, {"Middle Click", 38},   {"App Launch", 43},
      {"Right Click", 44}, {"Pan", 49},          {"Left Click", 51},     {"Ctrl Cmd Click", 54},
      {"Mod Clicks", 56},  {"Url", 57},          {"Trigger Swipe L", 22}, {"Volume Up Continuous", 28},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(actionId(name), id) << name;
}

TEST(ActionTable, NameLookupIsExact) {
  // A different letter case, a leading or trailing space, or one word in the wrong case all miss.
  // The real spellings are "Url", "Do Nothing", "Zoom In" and "3 Finger Swipe L".
  for (const char* name : {"url", "URL", "Url ", " Url", "do nothing", "", "Zoom in", "3 finger swipe L"}) {
    EXPECT_FALSE(actionId(name).has_value()) << '"' << name << '"';
  }
}

TEST(ActionTable, ThreeFingerGesturesAreTheContiguousRangeSevenToTwelve) {
  const char* names[] = {"3 Finger Swipe L",  "3 Finger Swipe R",  "3 Finger Swipe U",
                         "3 Finger Swipe D",  "3 Finger Pinch in", "3 Finger Pinch out"};
  // The six names must map in this order onto ids 7 to 12. For example, names[3], "3 Finger Swipe
  // D", maps to 7 + 3 = 10.
  for (ActionId i = 0; i < 6; ++i) EXPECT_EQ(actionId(names[i]), 7 + i);
}

TEST(ActionTable, DefaultFlagsOfActions) {
  struct Case {
    const char* name;
    ActionFlags flags;
  };
  const Case cases[] = {
      {"Do Nothing", {false, false, false}},  {"Look Up", {true, true, false}},
      {"Mod Clicks", {false, true, false}},   {"Scroll Left", {false, true, true}},
      {"Scroll Right", {false, true, true}},  {"Volume Up", {false, false, true}},
      {"App Switch", {false, false, true}},   {"Pan", {true, true, false}},
      {"Zoom In", {false, false, true}},      {"Url", {false, false, false}},
      {"Right Click", {true, true, false}},   {"3 Finger Swipe L", {false, false, false}},
      {"Backlight Down Continuous", {false, false, true}},
  };
  for (const auto& c : cases) {
    const auto id = actionId(c.name).value();
    // The flat array indexed by id and the per-id lookup must both give the same three booleans
    // for each case.
    EXPECT_EQ(actionFlags()[static_cast<std::size_t>(id)], c.flags) << c.name;
    EXPECT_EQ(actionFlagsFor(id), c.flags) << c.name;
  }
}

TEST(ActionTable, IdsFromStoredSettingsOutsideTheTableHaveNoFlagsOrName) {
  // The ids -1 and 58 sit just outside the valid range 0..57 on either side. The type's minimum
  // shows that a large negative id is not wrapped back into range.
  for (ActionId id : {ActionId{-1}, ActionId{58}, ActionId{1000}, std::numeric_limits<ActionId>::min()}) {
    EXPECT_FALSE(actionFlagsFor(id).has_value()) << id;
    EXPECT_FALSE(actionName(id).has_value()) << id;
  }
}

}  // namespace
}  // namespace nv::actions
