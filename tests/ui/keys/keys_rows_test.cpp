/*
 * Checks the key-binding rows and menus without a display. An entry's own bindings are merged with
 * the global entry's (key "") and coloured by generalKeyRows. A row's trigger and action halves
 * are labelled while a chord is held. Each menu choice (extra key, plain action, mod click, app
 * launch) rewrites a BindAction, and the tests check which menu items that binding then marks.
 * Bindings come from action names through act, and extra keys are looked up by name through extra.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/keys/key_rows.h"
#include "vocabulary/action_table.h"
#include "vocabulary/vocabulary_tables.h"

namespace nv::ui::keys {
namespace {

// The name must be in the action table, because the optional from actionId is dereferenced
// unchecked. Every other field keeps its default.
BindAction act(const char* name) {
  BindAction b;
  b.actionSel = *actions::actionId(name);
  return b;
}

TEST(KeyRows, ListOwnAndInheritedRowsInKeyThenMaskOrder) {
  settings::AppMap m;
  m[""].key[0x7A][0x10] = act("Sleep");
  m[""].key[0x7A][0] = act("Sleep");
  m[""].key[0xFFFF][0] = act("Do Nothing");
  m[""].key[0x35][0] = act("Logout");
  m["app"].key[0x7A][0x10] = act("Sleep");   // equal to the global one
  m["app"].key[0x7A][0] = act("Logout");     // differs
  m["app"].key[0x31][0x02] = act("Logout");  // the global entry lacks it
  // The rows are ordered by key, then by mask. An app's own row is override, except 0x7A/0x10,
  // which equals the global binding and so is primary. Global rows the app lacks (0x35, 0xFFFF)
  // come back inherited, with an empty string and both flags false.
  const std::vector<GeneralKeyRow> want{
      {0x31, 0x02, true, RowColor::override, "app", true}, {0x35, 0, false, RowColor::inherited, "", false},
      {0x7A, 0, true, RowColor::override, "app", true},    {0x7A, 0x10, true, RowColor::primary, "app", true},
      {0xFFFF, 0, false, RowColor::inherited, "", false},
  };
  EXPECT_EQ(generalKeyRows(m, "app"), want);
  // For the global entry itself, nothing is inherited: every row is its own and primary.
  for (const auto& r : generalKeyRows(m, "")) {
    EXPECT_TRUE(r.own);
    EXPECT_EQ(r.color, RowColor::primary);
  }
  // An id with no entry yields no rows at all, not the global ones.
  EXPECT_TRUE(generalKeyRows(m, "nosuch").empty());
}

TEST(KeyRows, HalfLabels) {
  const HeldChord none;
  // cmdAlone carries key 0xFFFF, the keyless value, so only "⌘ " shows. cmd7F and cmdSpace carry a
  // key, which the action half appends: 127 has no name and shows as hex "7F", 49 shows as "⎵".
  HeldChord cmdAlone{0x100100, 0xFFFF, 0, false};
  HeldChord cmd7F{0x100100, 0x7F, 1, false};
  HeldChord cmdSpace{0x100100, 49, 1, false};
  // A highlighted key half keeps the row's own text unless a chord is held, and takes the accent
  // either way. A highlighted action half with a chord shows the chord marked primary instead of
  // accent. An action half that is not highlighted ignores the chord.
  struct Case {
    const char* name;
    HalfLabel got;
    HalfLabel want;
  } cases[] = {
      {"command F1", keyTriggerLabel(122, 0x10, false, none), {"⌘ F1", false, false}},
      {"unnamed key", keyTriggerLabel(127, 0, false, none), {"7F", false, false}},
      {"keyless row", keyTriggerLabel(0xFFFF, 0, false, none), {"", false, false}},
      {"key half, command held", keyTriggerLabel(122, 0x10, true, cmdAlone), {"⌘ ", true, false}},
      {"key half, nothing held", keyTriggerLabel(122, 0x10, true, none), {"⌘ F1", true, false}},
      {"action half, nothing held", keyBindingLabel("Sleep", true, none), {"Sleep", true, false}},
      {"action half, command held", keyBindingLabel("Sleep", true, cmdAlone), {"⌘ ", false, true}},
      {"action half, command 7F", keyBindingLabel("Sleep", true, cmd7F), {"⌘ 7F", false, true}},
      {"action half, command space", keyBindingLabel("Sleep", true, cmdSpace), {"⌘ ⎵", false, true}},
      {"action half not highlighted ignores the chord", keyBindingLabel("Sleep", false, cmd7F), {"Sleep", false, false}},
  };
  // Each field is compared on its own, and SCOPED_TRACE names the failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.text, c.want.text);
    EXPECT_EQ(c.got.accent, c.want.accent);
    EXPECT_EQ(c.got.primary, c.want.primary);
  }
  // A true flag picks the key half and false picks the action half. This holds only when the
  // selection's key and mask both equal the row's; a different mask or no key gives none.
  EXPECT_EQ(highlightedHalf({0x7A, 0x10, true}, 0x7A, 0x10), Half::key);
  EXPECT_EQ(highlightedHalf({0x7A, 0x10, false}, 0x7A, 0x10), Half::action);
  EXPECT_EQ(highlightedHalf({0x7A, 0, false}, 0x7A, 0x10), Half::none);
  EXPECT_EQ(highlightedHalf({std::nullopt, 0x10, false}, 0x7A, 0x10), Half::none);
  // Ids join a prefix with key and mask in decimal: 0x100000 prints as 1048576.
  EXPECT_EQ(generalRowId(122, 0x100000), "key_122_1048576");
  EXPECT_EQ(quirkRowId(208, 0), "quirk_208_0");
}

// A linear search by display name. It throws with the name when the menu lacks it, so a renamed
// entry fails the test instead of matching nothing.
const ExtraKey& extra(const char* name) {
  for (const auto& e : extraKeyMenu())
    if (std::string(e.name) == name) return e;
  throw std::runtime_error(name);
}

TEST(KeyRows, ActionChoicesAndTheirMarks) {
  // The menu sizes and two positions are pinned, so a reordered or shortened menu shows up here.
  ASSERT_EQ(extraKeyMenu().size(), 45u);
  ASSERT_EQ(triggerKeyMenu().size(), 41u);
  EXPECT_STREQ(triggerKeyMenu()[13].name, "Num Clear");
  EXPECT_STREQ(triggerKeyMenu()[9].name, "-");
  // The fields list the binding expected after each choice: kind, action id, key, mask and the
  // three click and shot flags.
  struct Case {
    const char* choice;
    std::function<void(BindAction&)> apply;
    bool isHotkey;
    std::int64_t actionSel;
    std::uint16_t key;
    std::uint64_t mod;
    bool th, thEn, multi;
  } cases[] = {
      {"F13", [](BindAction& b) { applyExtraKey(b, extra("F13")); }, true, 0, 0x69, 0x800100, false, false, false},
      {"Num Clear", [](BindAction& b) { applyExtraKey(b, extra("Num Clear")); }, true, 0, 0x47, 0xA00100, false, false, false},
      {"Num 5", [](BindAction& b) { applyExtraKey(b, extra("Num 5")); }, true, 0, 0x57, 0x200100, false, false, false},
      {"Esc", [](BindAction& b) { applyExtraKey(b, extra("Esc")); }, true, 0, 0x35, 0x100, false, false, false},
      {"Volume Up", [](BindAction& b) { applyPlainAction(b, 17); }, false, 17, 0, 0, false, false, true},
      {"Scroll Left", [](BindAction& b) { applyPlainAction(b, 45); }, false, 45, 0, 0, false, true, true},
      {"Swipe Back", [](BindAction& b) { applyPlainAction(b, 6); }, false, 6, 0, 0, true, true, false},
      {"⌘ R Click", [](BindAction& b) { applyModClick(b, 0x100100, 2); }, false, 56, 2, 0x100100, true, true, false},
      {"None No Click", [](BindAction& b) { applyModClick(b, 0, 0); }, false, 56, 0, 0, true, true, false},
      {"App Launch", [](BindAction& b) { applyAppLaunch(b, "Mail"); }, false, 43, 0, 0, false, false, false},
  };
  // Every case starts from a stale binding: a hotkey name, an app name, disabled, and a previous
  // combination's mask and key. This shows each apply overwrites only the choice's own fields:
  // hotkeyName and enabled survive, appName changes only for App Launch (43), and plain actions
  // reset key and mask to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    BindAction b = act("Do Nothing");
    b.hotkeyName = "kept";
    b.appName = "kept too";
    b.enabled = false;
    b.hotkeyMod = 0x900100;  // a previous "Mod Clicks" combination
    b.hotkeyKey = 3;
    c.apply(b);
    EXPECT_EQ(b.isHotkey, c.isHotkey);
    EXPECT_EQ(b.actionSel, c.actionSel);
    EXPECT_EQ(b.hotkeyKey, c.key);
    EXPECT_EQ(b.hotkeyMod, c.mod);
    EXPECT_EQ(b.clickTh, c.th);
    EXPECT_EQ(b.clickThEn, c.thEn);
    EXPECT_EQ(b.multiShot, c.multi);
    EXPECT_EQ(b.hotkeyName, "kept");
    EXPECT_EQ(b.appName, c.actionSel == 43 ? "Mail" : "kept too");
    EXPECT_FALSE(b.enabled);
  }
  // Marks after "F13": the key and the submenu header, not "Do Nothing".
  BindAction f13 = act("Do Nothing");
  // After an extra key, that key and the submenu header are marked, while plain action 0 is not.
  applyExtraKey(f13, extra("F13"));
  EXPECT_TRUE(extraKeyMatches(extra("F13"), f13));
  EXPECT_FALSE(extraKeyMatches(extra("F14"), f13));
  EXPECT_TRUE(anyExtraKeyMatches(f13));
  EXPECT_FALSE(plainActionMarked(0, f13));
  // A shortcut marks nothing of "Mod Clicks", even with a combination's mask.
  BindAction shortcut;
  // A hotkey whose action id and mask look like a combination's still marks nothing of "Mod
  // Clicks".
  shortcut.isHotkey = true;
  shortcut.actionSel = 56;
  shortcut.hotkeyMod = 0x100100;
  EXPECT_FALSE(modClicksMarked(shortcut));
  EXPECT_FALSE(modCombinationMarked(0x100100, shortcut));
  BindAction mc = act("Do Nothing");
  // Only the exact mask and click pair is marked: click 1 under the same mask and another mask
  // stay unmarked.
  applyModClick(mc, 0x100100, 2);
  EXPECT_TRUE(modClickMarked(0x100100, 2, mc));
  EXPECT_FALSE(modClickMarked(0x100100, 1, mc));
  EXPECT_FALSE(modCombinationMarked(0x20100, mc));
  BindAction launch = act("Do Nothing");
  // An app missing from the list still marks the App Launch header, though no listed app entry
  // such as "Mail".
  applyAppLaunch(launch, "Nowhere");
  EXPECT_TRUE(appLaunchMarked(launch));
  EXPECT_FALSE(appLaunchEntryMarked("Mail", launch));
  // No binding at all marks nothing.
  EXPECT_FALSE(extraKeyMatches(extra("F13"), std::nullopt));
  // Editor only for an action binding to "Url".
  BindAction url = act("Url");
  EXPECT_TRUE(showsUrlEditor(url));
  // The same action as a hotkey hides the editor.
  url.isHotkey = true;
  EXPECT_FALSE(showsUrlEditor(url));
}

TEST(KeyRows, TriggerMenuState) {
  settings::KeyBindings map;
  map[0x72][0x10] = act("Sleep");
  // A binding only under a nonzero mask does not take the key; a mask-0 binding does.
  EXPECT_FALSE(triggerKeyTaken(0x72, map));
  map[0x72][0] = act("Sleep");
  EXPECT_TRUE(triggerKeyTaken(0x72, map));
  // The accent needs the selection's key to match with its flag true; the same key with the flag
  // false gets none.
  EXPECT_TRUE(triggerKeyAccent(0x69, {0x69, 0, true}));
  EXPECT_FALSE(triggerKeyAccent(0x69, {0x69, 0x10, false}));
}

}  // namespace
}  // namespace nv::ui::keys
