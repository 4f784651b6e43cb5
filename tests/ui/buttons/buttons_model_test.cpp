// The Buttons tab without a display: the list over a global entry and its exceptions, the row
// texts, the menu write sequences and what reaches the exceptions, the header actions, the "Url"
// editor's commits and the Shortcuts names loader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "actions/shortcut_list.h"
#include "engine/delivered_input.h"
#include "engine/key_monitor.h"
#include "settings/binding_descriptions.h"
#include "settings/binding_edits.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "ui/buttons/buttons_model.h"
#include "ui/control_models.h"
#include "ui/shortcut_names_loader.h"
#include "ui/url_editor_model.h"
#include "vocabulary/action_table.h"

namespace nv::ui::buttons {
namespace {

using settings::sharedApps;

// Builds a binding for a named action: it starts from the default binding and copies that action's
// click-through, click-through-enabled and multi-shot flags from the action table, so an expected
// value matches what choosing the action from a menu would write. The name must be one the action
// table knows.
BindAction act(const char* name) {
  BindAction b = settings::defaultBindAction();
  b.actionSel = *actions::actionId(name);
  auto f = actions::actionFlags()[static_cast<std::size_t>(b.actionSel)];
  b.clickTh = f.clickTh;
  b.clickThEn = f.clickThEn;
  b.multiShot = f.multiShot;
  return b;
}
// A "Url" binding. The tests read hotkeyName back as the editor's name and appName as its target.
BindAction url(const std::string& name, const std::string& target) {
  BindAction b = act("Url");
  b.hotkeyName = name;
  b.appName = target;
  return b;
}
// Writes straight into the entry's nested button map, indexed in the order button, modifier,
// gesture, direction. It bypasses the store's write functions, so it is only used on a local map
// before setApps.
void put(AnApp& e, const RowKey& k, const BindAction& b) { e.btn[k.btn][k.mod][k.ges][k.dir] = b; }
// Reads a slot back from the shared store. It returns null when the slot is absent, which is what
// the delete test checks with EXPECT_NE. The entry itself must exist, because at() is used.
const BindAction* at(const std::string& key, const RowKey& k) {
  return settings::findButtonBinding(sharedApps().a.get().at(key).btn, k.btn, k.mod, k.ges, k.dir);
}

// 0x8000 | 256 = 33024, which is why this chord's row field id reads "3_33024_Click_None". The
// trigger-label cases show the held button sitting in the bits from 8 upward.
constexpr std::uint64_t kChord = 0x8000 | (1 << 8);  // right button held
// Row keys shared by the tests. Button, modifier, gesture and direction together name one slot.
const RowKey kClick3{3, 0, ActGes::Click, ActDir::None};
const RowKey kClick3Cmd{3, 0x10, ActGes::Click, ActDir::None};
const RowKey kClick3Chord{3, kChord, ActGes::Click, ActDir::None};
const RowKey kClick10{10, 0, ActGes::Click, ActDir::None};
const RowKey kClick2{2, 0, ActGes::Click, ActDir::None};
const RowKey kSclDown4{4, 0, ActGes::Scroll, ActDir::Down};
const RowKey kSclNone4{4, 0, ActGes::Scroll, ActDir::None};
const RowKey kSclUp4{4, 0, ActGes::Scroll, ActDir::Up};
const RowKey kLong3{3, 0, ActGes::LongPress, ActDir::None};
const RowKey kMoveLeft4{4, 0, ActGes::Move, ActDir::Left};
const RowKey kMoveUp4{4, 0, ActGes::Move, ActDir::Up};

// Every test starts from fresh shared stores, UI objects and engine state, so no store contents or
// highlight leak from one test into the next.
struct ButtonTabTest : test::HomeTest {
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    // The engine's key-recording tap follows the highlights the tab sets.
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    // Needed so that the highlight changes made by selectRow and deleteBinding switch the engine's
    // tap on and off, which DeleteAndSelectRow checks.
    engine::connectKeyMonitorTapSwitch();
  }
  // Drops the highlight observer so it does not outlive the fixture.
  void TearDown() override { settings::setHighlightStoreObserver({}); }
  // Replaces the whole map in one set.
  void setApps(AppMap m) { sharedApps().a.set(std::move(m)); }
  // Published changes of the store while f runs.
  template <class F>
  int changes(F&& f) {
    // Every publish of the store while f runs bumps n once. Counts such as 7 or 8 in the tests
    // therefore give the number of separate writes an action makes. Removing the observer
    // afterwards keeps later writes out of the count.
    int n = 0;
    auto token = sharedApps().a.observe([&] { ++n; });
    f();
    sharedApps().a.removeObserver(token);
    return n;
  }
};

// The fixture of the issue: a global entry and exceptions that are locked, unlocked with an
// equal binding, unlocked with a different one, without the slot, and disabled.
AppMap exceptionsFixture(const BindAction& global) {
  // Builds the map with A equal and unlocked, B equal but locked, C bound to another action, D
  // holding only a button-2 slot, and E equal except that it is disabled.
  AppMap m;
  put(m[""], kClick3, global);
  // Creates all five exception entries first, so every entry exists even where no slot is put into
  // it.
  for (const char* k : {"A", "B", "C", "D", "E"}) m[k];
  put(m["A"], kClick3, global);
  put(m["B"], kClick3, global);
  m["B"].btnLock = true;
  put(m["C"], kClick3, act("Look Up"));
  put(m["D"], kClick2, global);  // has bindings, not that slot
  auto off = global;
  off.enabled = false;
  put(m["E"], kClick3, off);
  return m;
}

// ---- the list ----

TEST_F(ButtonTabTest, ListOrdersByButtonModifierAndDirectionWithSectionsInTheirOrder) {
  // The rows are placed deliberately out of order, so the test checks the sorting rather than the
  // insertion order.
  AppMap m;
  auto& g = m[""];
  for (const auto& k : {kClick10, kClick3Chord, kClick3Cmd, kClick3, kClick2, kSclNone4, kSclDown4, kSclUp4, kLong3,
                        kMoveUp4, kMoveLeft4})
    put(g, k, act("Smart Zoom"));
  setApps(m);
  // The empty entry id is the global entry, and {} means no highlighted row.
  auto list = bindingsListModel(sharedApps().a.get(), "", {});
  std::vector<std::vector<std::string>> titles;
  for (const auto& s : list.sections) {
    titles.emplace_back();
    for (const auto& r : s) titles.back().push_back(rowFieldId(r.key));
  }
  // Within a section rows sort numerically by button, so 10 comes after 3, and then by modifier
  // (0, 16, 33024). Scroll rows go Up, Down, None and Move rows Up before Left. The sections come
  // in the order Click, Scroll, LongPress, Move.
  const std::vector<std::vector<std::string>> want{
      {"2_0_Click_None", "3_0_Click_None", "3_16_Click_None", "3_33024_Click_None", "10_0_Click_None"},
      {"4_0_Scroll_Up", "4_0_Scroll_Down", "4_0_Scroll_None"},
      {"3_0_LongPress_None"},
      {"4_0_Move_Up", "4_0_Move_Left"}};
  EXPECT_EQ(titles, want);
  // In the global entry every row counts as its own: primary colour, deletable, and an identity
  // equal to the hash of the highlight made from its key.
  for (const auto& s : list.sections)
    for (const auto& r : s) {
      EXPECT_TRUE(r.own);
      EXPECT_EQ(r.normColor, ColorRole::primary);
      EXPECT_TRUE(r.delEn);
      EXPECT_EQ(r.identity, hilitedOf(r.key).hash());
    }
  // With all four sections filled, all three dividers are shown. Compare the hint test, where only
  // Click and Move give {true, false, false}.
  EXPECT_EQ(list.dividers, (std::array<bool, 3>{true, true, true}));
  // No hint, because the entry has its own bindings.
  EXPECT_FALSE(list.newItemHint);
}

TEST_F(ButtonTabTest, OwnAndInheritedRowsOverTheExceptionsFixture) {
  auto m = exceptionsFixture(act("Swipe Back"));
  // The global long press gives section 2 exactly one row in every entry, which the loop below
  // checks.
  put(m[""], kLong3, act("Zoom In"));
  setApps(m);
  struct Case {
    const char* entry;
    bool own;
    ColorRole color;
    bool delEn;
    const char* appid;
  };
  // Own rows that equal the global binding keep the primary colour, and a mismatch turns them
  // muted yellow. E is yellow only because its enabled flag differs. D shows the global row as
  // inherited: tertiary, not deletable, with the global entry's empty appid.
  const Case cases[] = {
      {"", true, ColorRole::primary, true, ""},          // the global entry edits its own rows
      {"A", true, ColorRole::primary, true, "A"},        // equal binding
      {"B", true, ColorRole::primary, true, "B"},        // locked, equal
      {"C", true, ColorRole::mutedYellow, true, "C"},    // different binding
      {"D", false, ColorRole::tertiary, false, ""},      // slot only in the global entry
      {"E", true, ColorRole::mutedYellow, true, "E"},    // other enabled: not equal
  };
  for (const auto& c : cases) {
    auto list = bindingsListModel(sharedApps().a.get(), c.entry, {});
    const auto& click = list.sections[0];
    // Found by key rather than by position, because D's click section starts with its own button-2
    // row.
    auto it = std::find_if(click.begin(), click.end(), [](const auto& r) { return r.key == kClick3; });
    ASSERT_NE(it, click.end()) << c.entry;
    EXPECT_EQ(it->own, c.own) << c.entry;
    EXPECT_EQ(it->normColor, c.color) << c.entry;
    EXPECT_EQ(it->delEn, c.delEn) << c.entry;
    EXPECT_EQ(it->appid, c.appid) << c.entry;
    // The global long press shows through everywhere (inherited outside the global entry).
    ASSERT_EQ(list.sections[2].size(), 1u) << c.entry;
    // The row is own only in the global entry.
    EXPECT_EQ(list.sections[2][0].own, std::string(c.entry).empty()) << c.entry;
  }
  // D also lists its own button-2 row, which the global entry lacks: override colour.
  auto d = bindingsListModel(sharedApps().a.get(), "D", {});
  // Button 2 sorts before button 3, so D's own row comes first.
  EXPECT_EQ(d.sections[0][0].key, kClick2);
  EXPECT_EQ(d.sections[0][0].normColor, ColorRole::mutedYellow);
}

TEST_F(ButtonTabTest, MoveRowsFollowEnabledOthersIgnoreIt) {
  // X holds only disabled bindings, for both Move and Scroll.
  auto off = act("Pan");
  off.enabled = false;
  struct Case {
    bool globalHasMove;
    const char* want;  // "own", "inherited", "none"
  };
  // If X's disabled Move row were treated like other gestures it would be listed as own. Instead X
  // either shows nothing or shows the global Move row as inherited and not deletable.
  for (const auto& c : {Case{false, "none"}, Case{true, "inherited"}}) {
    AppMap m;
    put(m[""], kClick2, act("Look Up"));
    if (c.globalHasMove) put(m[""], kMoveUp4, act("Pan"));
    put(m["X"], kMoveUp4, off);
    put(m["X"], kSclUp4, off);  // Scroll ignores enabled
    setApps(m);
    auto list = bindingsListModel(sharedApps().a.get(), "X", {});
    const auto& move = list.sections[3];
    if (std::string(c.want) == "none") {
      EXPECT_TRUE(move.empty());
    } else {
      ASSERT_EQ(move.size(), 1u);
      EXPECT_FALSE(move[0].own);
      EXPECT_FALSE(move[0].delEn);
    }
    // The disabled Scroll row is still listed, and as X's own row.
    ASSERT_EQ(list.sections[1].size(), 1u);
    EXPECT_TRUE(list.sections[1][0].own);
  }
}

TEST_F(ButtonTabTest, HintDividersHighlightAndTiming) {
  AppMap m;
  put(m[""], kClick3, act("Look Up"));
  put(m[""], kMoveUp4, act("Pan"));
  m["Y"];  // no own bindings: the hint, although the global entry has some
  setApps(m);
  EXPECT_TRUE(bindingsListModel(sharedApps().a.get(), "Y", {}).newItemHint);

  // The highlight names a long press on button 3, a gesture for which no row exists.
  BtnHilited h{3, 0, ActGes::LongPress, ActDir::None};
  auto list = bindingsListModel(sharedApps().a.get(), "", h);
  // Dividers follow the sections actually present: here Click and Move only.
  EXPECT_EQ(list.dividers, (std::array<bool, 3>{true, false, false}));  // Click and Move only
  EXPECT_TRUE(list.longPressTiming);  // with no long-press row at all
  // A row is highlighted only when the gesture matches as well.
  EXPECT_FALSE(list.sections[0][0].highlighted);
  h.ges = ActGes::Click;
  list = bindingsListModel(sharedApps().a.get(), "", h);
  EXPECT_TRUE(list.sections[0][0].highlighted);
  EXPECT_FALSE(list.longPressTiming);
  // Without a button the highlight matches no row, even though the other fields still match.
  h.btn.reset();
  EXPECT_FALSE(bindingsListModel(sharedApps().a.get(), "", h).sections[0][0].highlighted);
  // An inherited row is never highlighted.
  put(m["Z"], kClick2, act("Look Up"));
  setApps(m);
  h = {3, 0, ActGes::Click, ActDir::None};
  // Z's click section holds its own button-2 row first and the inherited button-3 row second. The
  // highlight on button 3 does not mark the inherited row.
  auto z = bindingsListModel(sharedApps().a.get(), "Z", h);
  EXPECT_FALSE(z.sections[0][1].highlighted);
}

// ---- texts ----

TEST(ButtonRowTexts, TriggerLabels) {
  struct Case {
    std::uint64_t btn, mod;
    const char* want;
  };
  // Buttons 0 and 1 read Left and Right, 29 and 30 wheel tilts and 31 Thumbwheel. Modifier symbols
  // come first. With 0x8000 set, the held button from bit 8 up is named before the pressed one, in
  // shortened forms such as "R", "B4" and "whl tilt".
  const Case cases[] = {
      {0, 0, "Left"},
      {1, 0x12, "\u21E7\u2318 Right"},
      {3, 0x80, "Fn Button 3"},
      {29, 0, "Wheel tilt \u2192"},
      {30, 0, "Wheel tilt \u2190"},
      {31, 0, "Thumbwheel"},
      {0, 0x8000 | (1 << 8), "Button R + L"},
      {1, 0x8000, "Button L + R"},
      {3, 0x8000 | (4 << 8), "Button 4 + 3"},
      {29, 0x8000 | (4 << 8), "B4 + whl tilt \u2192"},
      {31, 0x8000 | (4 << 8), "B4 + Thumb"},
      {0, 0x8000 | (31 << 8), "Thumb + L"},
      {0, 0x8000 | (1 << 8) | 0x08, "\u2325 Button R + L"},
      {30, 0x8000 | (1 << 8), "R + whl tilt \u2190"},
  };
  for (const auto& c : cases) EXPECT_EQ(bindingTriggerLabel(c.btn, c.mod), c.want) << c.btn << " " << c.mod;
}

TEST(ButtonRowTexts, SuffixesAndFieldIds) {
  // Each gesture appends its own suffix to the button name, and a click appends none.
  EXPECT_EQ(rowTitle({4, 0, ActGes::Move, ActDir::Up}), "Button 4 \u2191");
  EXPECT_EQ(rowTitle({4, 0, ActGes::Scroll, ActDir::Down}), "Button 4 \u2195\uFE0E\u2193");
  EXPECT_EQ(rowTitle({4, 0, ActGes::LongPress, ActDir::None}), "Button 4 \u25CE");
  EXPECT_EQ(rowTitle({4, 0, ActGes::Move, ActDir::SclR}), "Button 4 >>");
  EXPECT_EQ(rowTitle({4, 0, ActGes::Click, ActDir::None}), "Button 4");
  const ActDir dirs[] = {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right, ActDir::None, ActDir::SclL, ActDir::SclR};
  // Every gesture of every section has a suffix for every direction, so the at() and count lookups
  // in the list never miss.
  for (auto g : kSectionOrder)
    for (auto d : dirs) EXPECT_TRUE(gestureDirectionSuffixes().at(g).count(d));
  EXPECT_EQ(rowFieldId(kClick3), "3_0_Click_None");
}

TEST(ButtonRowTexts, PanButtonTitle) {
  struct Case {
    std::uint64_t btn, mod;
    const char* want;
  };
  // Buttons of 32 and above, and button 0 even with modifiers, read "No pan button". Only pan
  // buttons carry modifier symbols.
  const Case cases[] = {
      {31, 0, "Thumb wheel pans"},  {1, 0, "Right button pans"},      {3, 0, "Button 3 pans"},
      {3, 0x12, "\u21E7\u2318 Button 3 pans"}, {0, 0x12, "No pan button"}, {32, 0, "No pan button"},
      {40, 0, "No pan button"},
  };
  for (const auto& c : cases) EXPECT_EQ(panButtonTitle(c.btn, c.mod), c.want) << c.btn;
}

TEST(ButtonRowTexts, SwitchesOfferedAndEditorBox) {
  auto hot = settings::defaultBindAction();
  hot.isHotkey = true;
  hot.clickThEn = true;
  // A hotkey binding with click-through enabled offers the switch on Scroll. "Scroll Left" does
  // not offer it on Scroll but does on Click.
  EXPECT_TRUE(clickThroughOffered(ActGes::Scroll, hot));
  EXPECT_FALSE(clickThroughOffered(ActGes::Scroll, act("Scroll Left")));
  EXPECT_TRUE(clickThroughOffered(ActGes::Click, act("Scroll Left")));
  // Multi-shot depends on the gesture, the button and the action together: Mod Clicks offers it on
  // Move and on button 29, but not on a button-3 click, and Volume Up not on button 29.
  EXPECT_TRUE(multiShotOffered(3, ActGes::Move, act("Mod Clicks")));
  EXPECT_FALSE(multiShotOffered(3, ActGes::Click, act("Mod Clicks")));
  EXPECT_TRUE(multiShotOffered(29, ActGes::Click, act("Mod Clicks")));
  EXPECT_FALSE(multiShotOffered(29, ActGes::Click, act("Volume Up")));
  // The "Url" editor box needs the first flag and a non-hotkey binding.
  EXPECT_TRUE(editorBoxShown(true, url("", "")));
  EXPECT_FALSE(editorBoxShown(false, url("", "")));
  auto hotUrl = url("", "");
  hotUrl.isHotkey = true;
  EXPECT_FALSE(editorBoxShown(true, hotUrl));
}

TEST_F(ButtonTabTest, ActionLabelFollowsHeldKeysOnlyWhileHighlighted) {
  LiveKeys keys{0x100000, 8, 1, false};  // ⌘ and C held
  auto b = act("Look Up");
  // While highlighted with keys held, the label shows the held keys in primary, whatever colour is
  // passed in.
  auto live = hotkeyLabel(true, keys, ActGes::Click, b, ColorRole::mutedYellow, 0);
  EXPECT_EQ(live.text, "\u2318 C");
  EXPECT_EQ(live.color, ColorRole::primary);
  // Not highlighted: the passed colour and the stored binding's normal description.
  auto idle = hotkeyLabel(false, keys, ActGes::Click, b, ColorRole::mutedYellow, 0);
  EXPECT_EQ(idle.color, ColorRole::mutedYellow);
  EXPECT_EQ(idle.text, settings::bindingDescription(ActGes::Click, b, 0));
  // Highlighted with nothing held: the description stays and the colour becomes muted accent.
  auto up = hotkeyLabel(true, LiveKeys{}, ActGes::Click, b, ColorRole::primary, 0);
  EXPECT_EQ(up.color, ColorRole::mutedAccent);
  EXPECT_EQ(up.text, idle.text);
  // "Do Nothing" on Scroll gives an empty label.
  EXPECT_EQ(hotkeyLabel(false, {}, ActGes::Scroll, act("Do Nothing"), ColorRole::primary, 0).text, "");
}

// ---- menus ----

TEST(ButtonActionMenu, EntriesDividersAndMarks) {
  struct Case {
    ActGes ges;
    std::size_t entries, dividers;
  };
  // Click lists 41 entries with 5 dividers, Scroll 6 with none, and Move 39 with 5.
  for (const auto& c : {Case{ActGes::Click, 41, 5}, Case{ActGes::Scroll, 6, 0}, Case{ActGes::Move, 39, 5}}) {
    auto e = actionMenuEntries(c.ges, act("Swipe Back"));
    EXPECT_EQ(e.size(), c.entries);
    EXPECT_EQ(std::count_if(e.begin(), e.end(), [](const auto& x) { return x.kind == ActionMenuEntry::Divider; }),
              static_cast<long>(c.dividers));
  }
  auto move = actionMenuEntries(ActGes::Move, act("Volume Up"));
  // Volume Up is not among the Move entries, so nothing is marked, and Move offers no "Do Nothing"
  // at all.
  EXPECT_TRUE(std::none_of(move.begin(), move.end(), [](const auto& x) { return x.marked; }));
  EXPECT_TRUE(std::none_of(move.begin(), move.end(), [](const auto& x) { return x.act == *actions::actionId("Do Nothing"); }));
  auto click = actionMenuEntries(ActGes::Click, act("Swipe Back"));
  EXPECT_EQ(std::count_if(click.begin(), click.end(), [](const auto& x) { return x.marked; }), 1);
  // The fifth Click entry opens the Mod Clicks submenu.
  EXPECT_EQ(click[4].kind, ActionMenuEntry::ModClicks);
  auto hot = act("Swipe Back");
  hot.isHotkey = true;
  auto none = actionMenuEntries(ActGes::Click, hot);
  // A hotkey binding marks no action entry.
  EXPECT_TRUE(std::none_of(none.begin(), none.end(), [](const auto& x) { return x.marked; }));

  auto mc = act("Mod Clicks");
  // This modifier and key pair is what selectModClick writes for ⌘ with L Click in the
  // write-sequence test, so the eighth combination is marked, and within it the second kind.
  mc.hotkeyMod = 0x100100;
  mc.hotkeyKey = 1;
  auto combos = modClicksMenu(mc);
  ASSERT_EQ(combos.size(), 16u);
  EXPECT_EQ(combos[0].combination.name, "None");
  EXPECT_EQ(combos[7].combination, (MenuChoice{"\u2318", true}));
  EXPECT_EQ(combos[7].kinds[1], (MenuChoice{"L Click", true}));
  EXPECT_FALSE(combos[7].kinds[0].marked);
  EXPECT_FALSE(combos[6].kinds[1].marked);

  auto launch = act("App Launch");
  launch.appName = "beta";
  // Entries sort case-insensitively by their second field, and the one equal to the binding's
  // appName is marked.
  auto apps = appLaunchMenu(launch, {{"", "beta", "b"}, {"", "Alpha", "a"}, {"", "Gamma", "g"}});
  EXPECT_EQ(apps, (std::vector<MenuChoice>{{"Alpha", false}, {"beta", true}, {"Gamma", false}}));
  // Letters beyond ASCII by their Unicode lower case, as the application pickers order them.
  apps = appLaunchMenu(launch, {{"", "Ésprit", "e1"}, {"", "Zebra", "z"}, {"", "éclair", "e2"}, {"", "Ångström", "a"},
                                {"", "apple", "p"}});
  EXPECT_EQ(apps, (std::vector<MenuChoice>{{"apple", false}, {"Zebra", false}, {"Ångström", false}, {"éclair", false},
                                           {"Ésprit", false}}));
}

TEST_F(ButtonTabTest, MenuWriteSequencesOnAnExceptionRow) {
  AppMap m;
  auto old = url("name", "target");
  put(m["X"], kClick3, old);
  m[""];
  setApps(m);
  // The only row of X's click section: X's own button-3 slot.
  auto row = rowRefOf(bindingsListModel(sharedApps().a.get(), "X", {}).sections[0][0]);

  // Choosing an action is seven separate writes. It clears the hotkey fields, takes the flags from
  // the action table and keeps the name and the target.
  EXPECT_EQ(changes([&] { selectMenuAction(row, *actions::actionId("Scroll Left")); }), 7);
  const BindAction* b = at("X", kClick3);
  EXPECT_EQ(b->actionSel, 45);
  EXPECT_FALSE(b->isHotkey);
  EXPECT_EQ(b->hotkeyMod, 0u);
  EXPECT_EQ(b->hotkeyKey, 0u);
  EXPECT_FALSE(b->clickTh);
  EXPECT_TRUE(b->clickThEn);
  EXPECT_TRUE(b->multiShot);
  EXPECT_EQ(b->hotkeyName, "name");
  EXPECT_EQ(b->appName, "target");

  // A modifier click is also seven writes, and its description is built from the stored modifier
  // and key.
  EXPECT_EQ(changes([&] { selectModClick(row, "\u2318", "L Click"); }), 7);
  b = at("X", kClick3);
  EXPECT_EQ(b->actionSel, 56);
  EXPECT_EQ(b->hotkeyMod, 0x100100u);
  EXPECT_EQ(b->hotkeyKey, 1u);
  EXPECT_TRUE(b->clickThEn);
  EXPECT_EQ(settings::bindingDescription(ActGes::Click, *b, 0), "\u2318 L Click");

  // Launching an application takes one write more than the other choices, the one for appName.
  EXPECT_EQ(changes([&] { selectAppLaunch(row, "Calculator"); }), 8);
  b = at("X", kClick3);
  EXPECT_EQ(b->appName, "Calculator");
  EXPECT_EQ(b->actionSel, *actions::actionId("App Launch"));
  EXPECT_EQ(settings::bindingDescription(ActGes::Click, *b, 0), "\u25B6\uFE0E Calculator");
  EXPECT_TRUE(sharedApps().a.get().at("").btn.empty());  // nothing carried from an exception
}

// Which exceptions follow an edit of the global row: only A (unlocked, equal); B is locked, C
// differs, D lacks the slot, E differs in enabled.
TEST_F(ButtonTabTest, CarryOverMatrixOfMenuChoices) {
  // Only A is unlocked, enabled and equal to the global binding.
  auto global = act("Swipe Back");
  setApps(exceptionsFixture(global));
  auto before = sharedApps().a.get();
  auto row = rowRefOf(bindingsListModel(sharedApps().a.get(), "", {}).sections[0][0]);
  ASSERT_EQ(row.key, kClick3);
  // Seven writes for the global row plus two more, with A the only entry that changed.
  EXPECT_EQ(changes([&] { selectMenuAction(row, *actions::actionId("Look Up")); }), 7 + 2);
  const auto lookUp = *actions::actionId("Look Up");
  EXPECT_EQ(at("", kClick3)->actionSel, lookUp);
  EXPECT_EQ(at("A", kClick3)->actionSel, lookUp);
  // Compared against the snapshot taken before the choice.
  for (const char* k : {"B", "C", "D", "E"}) EXPECT_EQ(sharedApps().a.get().at(k).btn, before.at(k).btn) << k;

  // A keeps its own enabled when it follows.
  sharedApps().a.modify([](AppMap& m) { m["A"].btn[3][0][ActGes::Click][ActDir::None].enabled = false; });
  sharedApps().a.modify([](AppMap& m) { m[""].btn[3][0][ActGes::Click][ActDir::None].enabled = false; });
  selectMenuAction(row, *actions::actionId("Smart Zoom"));
  EXPECT_EQ(at("A", kClick3)->actionSel, *actions::actionId("Smart Zoom"));
  EXPECT_FALSE(at("A", kClick3)->enabled);
}

TEST_F(ButtonTabTest, SwitchesOfTheGlobalRowSetFollowersToTheNewValue) {
  // "Url" equality ignores the flags: A follows although its click-through already differs.
  auto g = url("n", "https://example.org");
  // A's click-through is set opposite to the global one below, yet A still counts as equal for the
  // carry-over.
  g.clickTh = false;
  auto m = exceptionsFixture(g);
  m["A"].btn[3][0][ActGes::Click][ActDir::None].clickTh = true;
  setApps(m);
  auto row = rowRefOf(bindingsListModel(sharedApps().a.get(), "", {}).sections[0][0]);
  // Flips the global value from false to true, and followers receive that value rather than a flip
  // of their own.
  toggleClickThrough(row);
  EXPECT_TRUE(at("", kClick3)->clickTh);
  EXPECT_TRUE(at("A", kClick3)->clickTh);  // the global value, not A's own opposite
  EXPECT_FALSE(at("B", kClick3)->clickTh);
  EXPECT_FALSE(at("E", kClick3)->clickTh);
  toggleMultiShot(row);
  EXPECT_TRUE(at("", kClick3)->multiShot);
  EXPECT_TRUE(at("A", kClick3)->multiShot);
  EXPECT_FALSE(at("B", kClick3)->multiShot);

  // On an exception's row a switch changes that entry alone.
  auto a = rowRefOf(bindingsListModel(sharedApps().a.get(), "A", {}).sections[0][0]);
  toggleClickThrough(a);
  EXPECT_FALSE(at("A", kClick3)->clickTh);
  EXPECT_TRUE(at("", kClick3)->clickTh);
}

TEST_F(ButtonTabTest, DeleteAndSelectRow) {
  auto g = act("Swipe Back");
  setApps(exceptionsFixture(g));
  auto info = bindingsListModel(sharedApps().a.get(), "", {}).sections[0][0];
  auto row = rowRefOf(info);
  // Selecting a row highlights its key and turns the key-recording tap on.
  selectRow(row);
  EXPECT_EQ(sharedBtnHighlighted().h.get(), hilitedOf(kClick3));
  EXPECT_TRUE(engine::keyMonitorTapOn());
  // deleteBinding consults the row's highlighted flag, which the copied info did not carry after
  // the selection.
  row.highlighted = true;
  // Deleting the highlighted global row clears the highlighted button but keeps the gesture, turns
  // the tap off, and removes A's equal copy as well.
  deleteBinding(row);
  EXPECT_FALSE(sharedBtnHighlighted().h.get().btn.has_value());
  EXPECT_EQ(sharedBtnHighlighted().h.get().ges, ActGes::Click);
  EXPECT_FALSE(engine::keyMonitorTapOn());
  const auto& apps = sharedApps().a.get();
  EXPECT_TRUE(apps.at("").btn.empty());
  EXPECT_TRUE(apps.at("A").btn.empty());  // emptied levels dropped
  EXPECT_NE(at("B", kClick3), nullptr);
  EXPECT_NE(at("C", kClick3), nullptr);
  EXPECT_NE(at("E", kClick3), nullptr);

  // An inherited row can be neither selected nor changed.
  auto m = exceptionsFixture(g);
  setApps(m);
  // D's second click row is the inherited global button-3 row.
  auto inherited = rowRefOf(bindingsListModel(sharedApps().a.get(), "D", {}).sections[0][1]);
  ASSERT_FALSE(inherited.delEn);
  selectRow(inherited);
  EXPECT_FALSE(sharedBtnHighlighted().h.get().btn.has_value());
  // Zero publishes, because an inherited row writes nothing.
  EXPECT_EQ(changes([&] { selectMenuAction(inherited, *actions::actionId("Look Up")); }), 0);
}

TEST_F(ButtonTabTest, OwnRowWritesOnlyIntoExistingLevels) {
  AppMap m;
  m[""];
  setApps(m);
  // A missing slot reads as the default binding.
  auto b = ownRowBinding("", kClick3);
  EXPECT_EQ(b.get(), settings::defaultBindAction());
  // Writing through it creates no slot and publishes nothing, and the same holds for an entry that
  // does not exist.
  EXPECT_EQ(changes([&] { b.set(act("Look Up")); }), 0);
  EXPECT_TRUE(sharedApps().a.get().at("").btn.empty());
  auto gone = ownRowBinding("nobody", kClick3);
  EXPECT_EQ(changes([&] { gone.set(act("Look Up")); }), 0);
}

// ---- "Url" editor ----

TEST_F(ButtonTabTest, DeferredCommitWritesIntoTheRowsOwnEntryAcrossAnApplicationSwitch) {
  AppMap m;
  m[""];
  put(m["A"], kClick3, url("", ""));
  put(m["B"], kClick3, url("", ""));
  setApps(m);
  sharedUIApp().id = "A";
  auto info = bindingsListModel(sharedApps().a.get(), "A", {}).sections[0][0];
  auto row = rowRefOf(info);
  // Commits are deferred to the loop and trim the surrounding spaces and the newline. The write
  // goes to the entry held by the row's binding, not to the entry chosen at the time it lands.
  commitFieldText(row.binding, UrlField::target, "  https://example.org/x\n");
  commitFieldText(row.binding, UrlField::name, " Docs ");
  sharedUIApp().id = "B";  // the user picks another application before the commit lands
  loop().runUntilIdle();
  EXPECT_EQ(at("A", kClick3)->appName, "https://example.org/x");
  EXPECT_EQ(at("A", kClick3)->hotkeyName, "Docs");
  EXPECT_EQ(at("B", kClick3)->appName, "");
  EXPECT_EQ(at("B", kClick3)->hotkeyName, "");
}

TEST_F(ButtonTabTest, GlobalUrlEditReachesFollowersAfterTheCommitsOnly) {
  auto g = url("old", "https://old.example");
  auto m = exceptionsFixture(g);
  m["A"].btn[3][0][ActGes::Click][ActDir::None].enabled = true;
  setApps(m);
  auto row = rowRefOf(bindingsListModel(sharedApps().a.get(), "", {}).sections[0][0]);
  // The value before the edit, against which followers are matched.
  std::optional<BindAction> old = row.binding.get();  // the box was shown
  commitFieldText(row.binding, UrlField::name, "new\n");
  // Queued after the commit, so it compares followers with the old value once the new one has
  // landed.
  schedulePropagation("", row.key, old);
  loop().runUntilIdle();
  EXPECT_EQ(at("", kClick3)->hotkeyName, "new");
  EXPECT_EQ(at("A", kClick3)->hotkeyName, "new");
  // B is locked and E disabled, so both keep the old name, and E stays disabled.
  EXPECT_EQ(at("B", kClick3)->hotkeyName, "old");
  EXPECT_EQ(at("E", kClick3)->hotkeyName, "old");
  EXPECT_FALSE(at("E", kClick3)->enabled);

  // The same edit in an exception is carried nowhere.
  auto a = rowRefOf(bindingsListModel(sharedApps().a.get(), "A", {}).sections[0][0]);
  old = a.binding.get();
  commitFieldText(a.binding, UrlField::name, "mine");
  schedulePropagation("A", a.key, old);
  loop().runUntilIdle();
  EXPECT_EQ(at("A", kClick3)->hotkeyName, "mine");
  EXPECT_EQ(at("", kClick3)->hotkeyName, "new");
  // A deleted global slot carries nothing.
  settings::removeBindingEntry("", 3, 0, ActGes::Click, ActDir::None);
  propagateEditedBinding(kClick3, old);
}

struct FakeField : FocusableField {
  // Counts the focus requests the paste makes.
  int focused = 0;
  bool hasWindow() const override { return true; }
  void focusAndSelectAll() override { ++focused; }
};

TEST_F(ButtonTabTest, PasteTrimsAndFocusesTheField) {
  AppMap m;
  m[""];
  put(m[""], kClick3, url("", ""));
  setApps(m);
  auto field = std::make_shared<FakeField>();
  // Registered under the row's field id plus "_url", the name the paste focuses when given
  // "3_0_Click_None".
  FieldRegistry::shared().add("3_0_Click_None_url", field);
  auto b = ownRowBinding("", kClick3);
  // The trimmed text is written at once, and the focus follows on the loop.
  pasteIntoUrlField(b, UrlField::target, "  /usr/bin/true\n", "3_0_Click_None");
  EXPECT_EQ(at("", kClick3)->appName, "/usr/bin/true");
  EXPECT_EQ(field->focused, 0);
  loop().runUntilIdle();
  EXPECT_EQ(field->focused, 1);
  // A newline inside the text is removed, not kept.
  pasteIntoUrlField(b, UrlField::target, "two\nlines", "3_0_Click_None");
  EXPECT_EQ(at("", kClick3)->appName, "twolines");
  // Nothing to paste leaves the target unchanged but still requests focus, so the two pastes raise
  // the count from 1 to 3.
  pasteIntoUrlField(b, UrlField::target, std::nullopt, "3_0_Click_None");
  EXPECT_EQ(at("", kClick3)->appName, "twolines");
  loop().runUntilIdle();
  EXPECT_EQ(field->focused, 3);
  // A chosen shortcut name is stored as it is, spaces included.
  chooseShortcut(b, " My Shortcut ");
  EXPECT_EQ(at("", kClick3)->appName, " My Shortcut ");
  FieldRegistry::shared().clear();
  EXPECT_EQ(targetFieldColor(4), ColorRole::paleGreen);
  EXPECT_EQ(targetFieldColor(0), ColorRole::secondary);
}

// ---- Shortcuts names ----

struct ShortcutNamesTest : ButtonTabTest {
  // Writes a script as the "shortcuts" tool under the test home, with the owner's read, write and
  // execute bits set.
  void tool(const std::string& script) {
    auto dir = home_.path() / "Root/usr/bin";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "shortcuts") << script;
    std::filesystem::permissions(dir / "shortcuts", std::filesystem::perms::owner_all);
  }
  void SetUp() override {
    ButtonTabTest::SetUp();
    // A known earlier list shows whether a reload replaced it.
    actions::ShortcutList::shared().setNames({"previous"});
  }
  void TearDown() override { actions::ShortcutList::shared().setNames({}); }
};

TEST_F(ShortcutNamesTest, NamesArriveOnTheMainLoop) {
  // The script prints a padded name, an empty line and a second name. The loaded list trims the
  // names and drops the empty line.
  tool("#!/bin/sh\nprintf ' Morning \\n\\nNight\\n'\n");
  reloadShortcutNamesAsync();
  EXPECT_EQ(actions::ShortcutList::shared().names(), std::vector<std::string>{"previous"});  // nothing blocked
  // Draining the queue alone does not deliver the names; only running the main loop does.
  loop_.queue().drain();
  EXPECT_EQ(actions::ShortcutList::shared().names(), std::vector<std::string>{"previous"});
  loop().runUntilIdle();
  EXPECT_EQ(actions::ShortcutList::shared().names(), (std::vector<std::string>{"Morning", "Night"}));
}

TEST_F(ShortcutNamesTest, MissingOrLateToolLeavesThePreviousList) {
  // With no tool present, the earlier list stays.
  reloadShortcutNamesAsync();
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_EQ(actions::ShortcutList::shared().names(), std::vector<std::string>{"previous"});

  tool("#!/bin/sh\necho Late\n");
  reloadShortcutNamesAsync();
  // The answer arrives after the time-out and is discarded.
  loop().advance(kShortcutNamesTimeout + 0.1);  // the time-out passes before the tool answers
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_EQ(actions::ShortcutList::shared().names(), std::vector<std::string>{"previous"});
}

// ---- header and the click-through and pan section ----

TEST_F(ButtonTabTest, LoadGlobalAndRemoveAllWriteTheirFieldsOneByOne) {
  AppMap m;
  auto& g = m[""];
  put(g, kClick3, act("Look Up"));
  g.leftCTEn = true;
  g.panBtn = 3;
  g.panMod = 0x10;
  auto& x = m["X"];
  x.btnLock = true;
  x.enabled = true;
  x.panBtn = 1;
  x.scl.speed = {1, 2};
  setApps(m);
  // Eight writes: X takes the global bindings, the click-through flags and the pan button and
  // modifier, and keeps its own lock.
  EXPECT_EQ(changes([] { copyGlobalEntryToApp("X"); }), 8);
  const auto& e = sharedApps().a.get().at("X");
  EXPECT_EQ(e.btn, sharedApps().a.get().at("").btn);
  EXPECT_TRUE(e.leftCTEn);
  EXPECT_EQ(e.panBtn, 3u);
  EXPECT_EQ(e.panMod, 0x10u);
  EXPECT_TRUE(e.btnLock);

  // Clearing is also eight writes. It empties the bindings, switches the flags off and sets pan
  // button 32, which reads "No pan button". Lock, enabled and scroll speed stay.
  EXPECT_EQ(changes([] { clearAppButtonSettings("X"); }), 8);
  const auto& c = sharedApps().a.get().at("X");
  EXPECT_TRUE(c.btn.empty());
  EXPECT_FALSE(c.leftCTEn || c.rightCTEn || c.panInertia || c.panInvert || c.panCT);
  EXPECT_EQ(c.panBtn, 32u);
  EXPECT_EQ(c.panMod, 0u);
  EXPECT_TRUE(c.btnLock);
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.scl.speed, (std::vector<std::int64_t>{1, 2}));
  // Both toggles flip true to false.
  toggleButtonLock("X");
  toggleAppFlag("X");
  EXPECT_FALSE(sharedApps().a.get().at("X").btnLock);
  EXPECT_FALSE(sharedApps().a.get().at("X").enabled);
}

TEST_F(ButtonTabTest, GlobalSwitchClicksReachUnlockedAndSamePanButtonEntries) {
  AppMap m;
  m[""].panBtn = 1;
  m["A"].panBtn = 1;
  m["B"].btnLock = true;
  m["C"].panBtn = 31;
  // Every entry starts with both flags off.
  for (auto& [_, e] : m) e.leftCTEn = false, e.panInertia = false;
  setApps(m);
  sharedApps().a.modify([](AppMap& x) { x[""].leftCTEn = true; });
  // The last argument must be true for anything to be carried.
  propagateGlobalFlag("", &AnApp::leftCTEn, false);  // not a click: nothing
  EXPECT_FALSE(sharedApps().a.get().at("A").leftCTEn);
  // The value reaches the unlocked A and C whatever their pan button, but not the locked B.
  propagateGlobalFlag("", &AnApp::leftCTEn, true);
  EXPECT_TRUE(sharedApps().a.get().at("A").leftCTEn);
  EXPECT_FALSE(sharedApps().a.get().at("B").leftCTEn);
  EXPECT_TRUE(sharedApps().a.get().at("C").leftCTEn);
  propagateGlobalFlag("A", &AnApp::leftCTEn, true);  // an exception propagates nothing

  sharedApps().a.modify([](AppMap& x) { x[""].panInertia = true; });
  // The pan variant also requires the same pan button, so C, with 31, keeps its value.
  propagateGlobalPanFlag("", &AnApp::panInertia, true);
  EXPECT_TRUE(sharedApps().a.get().at("A").panInertia);
  EXPECT_FALSE(sharedApps().a.get().at("C").panInertia);
  EXPECT_FALSE(sharedApps().a.get().at("B").panInertia);
  EXPECT_TRUE(differsFromGlobal(sharedApps().a.get(), "C", &AnApp::panInertia));
  EXPECT_FALSE(differsFromGlobal(sharedApps().a.get(), "A", &AnApp::panInertia));
}

TEST_F(ButtonTabTest, SectionSwitchesHelpAndTimingWriteTheStoresInPlace) {
  setApps({{"", AnApp{}}, {"A", AnApp{}}});
  sharedBtnHighlighted().h = BtnHilited{3, 0, ActGes::Click, ActDir::None};
  // Choosing an entry switches the shown application and clears the highlighted row.
  selectEntry("A");
  EXPECT_EQ(sharedUIApp().id.get(), "A");
  EXPECT_FALSE(sharedBtnHighlighted().h.get().btn) << "the strip's choice leaves no row highlighted";
  // Reads and writes the flag of the entry currently shown, with one publish per write.
  auto panCT = entryFlagBinding(&AnApp::panCT);
  const bool fresh = AnApp{}.panCT;
  EXPECT_EQ(panCT.get(), fresh);
  EXPECT_EQ(changes([&] { panCT.set(!fresh); }), 1);
  EXPECT_EQ(sharedApps().a.get().at("A").panCT, !fresh);
  EXPECT_EQ(sharedApps().a.get().at("").panCT, fresh) << "only the edited entry";
  sharedUIApp().id = "gone";
  EXPECT_FALSE(panCT.get()) << "a missing entry reads false";
  panCT.set(true);
  EXPECT_FALSE(sharedApps().a.get().count("gone")) << "and is not made by a write";

  const bool shown = settings::sharedOptions().showDescription.get();
  toggleHelpShown();
  EXPECT_EQ(settings::sharedOptions().showDescription.get(), !shown);

  // Milliseconds are stored as seconds, and reading back clamps to the low and high bounds: 4000
  // is stored as 4.0 and shown as 1000.
  struct Case {
    SecondsField field;
    std::int64_t low, high, written;
    double stored;
    std::int64_t shown;
  } cases[] = {
      {&settings::Options::longPressPeriod, 50, 1000, 650, 0.65, 650},
      {&settings::Options::longPressRepeatInterval, 20, 500, 120, 0.12, 120},
      {&settings::Options::longPressPeriod, 50, 1000, 4000, 4.0, 1000},  // stored as moved, shown clamped
  };
  for (const auto& c : cases) {
    auto ms = millisecondsBinding(c.field, c.low, c.high);
    ms.set(c.written);
    EXPECT_DOUBLE_EQ((settings::sharedOptions().*c.field).get(), c.stored);
    EXPECT_EQ(ms.get(), c.shown);
  }
  // The store in place is the one written after a replacement.
  auto options = std::make_shared<settings::Options>();
  settings::setSharedOptions(options);
  millisecondsBinding(&settings::Options::longPressPeriod, 50, 1000).set(300);
  EXPECT_DOUBLE_EQ(options->longPressPeriod.get(), 0.3);
}

TEST(ButtonTabSizes, TimingHelpPaneAndCover) {
  // The value in milliseconds is rounded and clamped: 0.5004 s gives 500, 7.0 s gives 1000, 0.001
  // s gives 20, and NaN gives the low bound.
  EXPECT_EQ(shownMilliseconds(0.5004, 50, 1000), 500);
  EXPECT_EQ(shownMilliseconds(0.75, 50, 1000), 750);
  EXPECT_EQ(shownMilliseconds(7.0, 50, 1000), 1000);  // shown clamped
  EXPECT_EQ(shownMilliseconds(0.001, 20, 500), 20);
  EXPECT_EQ(shownMilliseconds(std::nan(""), 20, 500), 20);
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite first argument gives the full second one, and 300 gives 0.
  EXPECT_EQ(helpPaneHeight(inf, 420), 420);
  EXPECT_EQ(helpPaneHeight(300, 420), 0);
  EXPECT_EQ(helpPaneHeight(944.5, 400), 300);
  // 265 gives 100 and 40 gives 0.
  EXPECT_EQ(disabledCoverSpacer(265), 100);
  EXPECT_EQ(disabledCoverSpacer(40), 0);
}

}  // namespace
}  // namespace nv::ui::buttons
