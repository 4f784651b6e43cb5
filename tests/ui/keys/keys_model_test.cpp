// The Keys tab's model over the shared stores: which highlights each selection leaves, the rows'
// edits and the "Url" editor's late follow-up, the Logitech cards' writes, the substitution boxes,
// the layout shape, and writes reaching a store the importer put in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devices/device_tables.h"
#include "devices/keyboards.h"
#include "engine/key_monitor.h"
#include "settings/key_table.h"
#include "settings/persistence.h"
#include "settings/ui_highlights.h"
#include "support/temp_home.h"
#include "ui/keys/keys_fixtures.h"
#include "ui/keys/keys_model.h"
#include "ui/ui_state.h"
#include "vocabulary/action_table.h"

namespace nv::ui::keys {
namespace {

using settings::CidHilited;
using settings::KeyHilited;

constexpr std::uint64_t kKey = 0x7A, kMod = 0x10;  // F1 with command
constexpr std::uint64_t kOtherKey = 0x78;           // F2
// Usage-form key values: kCaps is the source and destination of the one seeded substitution row,
// and kLeftControl serves only as a highlight value.
constexpr std::uint64_t kCaps = 0x700000039, kLeftControl = 0x7000000E0;

BindAction act(const char* name) {
  BindAction b;
  b.actionSel = *actions::actionId(name);
  return b;
}

// SetUp resets the shared stores, the UI objects and the keyboard state, then seeds the same data
// each time. The global entry gets two rows, "app" an equal follower, and "locked" an equal locked
// copy. There is also one substitution record for "Board" by "Acme" and one Logitech record
// listing three ids, with a row for 0xC3 only. Several tests call SetUp again inside their loops,
// so it has to rebuild everything.
struct KeysModelTest : test::HomeTest {
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    devices::resetKeyboards();
    // The slot list starts empty; cases that need a Logitech keyboard slot set one themselves.
    devices::sharedLogiKeybsUI().k.set({});
    settings::sharedApps().a.modify([](AppMap& m) {
      m[""].key[kKey][kMod] = act("Sleep");
      m[""].key[kOtherKey][0] = act("Logout");
      m["app"].key[kKey][kMod] = act("Sleep");  // follows the global entry
      m["locked"].keyLock = true;
      m["locked"].key[kKey][kMod] = act("Sleep");
    });
    settings::KeySub sub;
    sub.name = {"Board", "Acme"};
    sub.subItemsSrc = {kCaps};
    sub.subItemsDst = {kCaps};
    sub.subBidir = {false};
    settings::sharedKeySubOpt().keySub.set({sub});
    settings::LogiKeyOpt opt({"MX Keys", "Logitech"});
    opt.id1b04List = {{0xC3, 0}, {0xD0, 0}, {0x1A6, 0}};
    opt.key[0xC3][0] = settings::defaultBindAction();
    settings::sharedLogiKeysOpt().k.set({opt});
  }
  // Undoes keyboard state, including what test::addKeyboards sets up.
  void TearDown() override { devices::resetKeyboards(); }
  std::optional<BindAction> at(const std::string& id, std::uint64_t key, std::uint64_t mod) {
    return keyBinding(settings::sharedApps().a.get(), id, key, mod);
  }
  // True only when a binding exists and runs the named action.
  static bool runs(const std::optional<BindAction>& b, const char* name) {
    return b && b->actionSel == *actions::actionId(name);
  }
  // Every highlight set, so a case shows which ones it clears.
  static void highlightAll() {
    settings::sharedKeyHighlighted().h = KeyHilited{kOtherKey, 0, true};
    settings::sharedLogiKeybHighlighted().h = CidHilited{0, 0xC3};
    settings::sharedPhyKeyHighlighted().usage = kLeftControl;
  }
};

// ---- highlights ----

struct SelectionCase {
  const char* name;
  std::function<void()> run;
  std::optional<std::uint64_t> key;  // the key highlight afterwards
  bool keySrc;
  std::optional<std::uint16_t> cid;
  std::optional<std::uint64_t> usage;
};

// Each case starts from highlightAll, so an expected kOtherKey, 0xC3 or kLeftControl means that
// highlight was left alone. The inherited row (last flag false) and the substitution box at row 3
// of a one-row record change nothing. Every other selection clears the highlights it does not set.
TEST_F(KeysModelTest, EachSelectionLeavesOneHighlightOrNone) {
  const SelectionCase cases[] = {
      {"own row, key half", [] { selectKeyRow({"", kKey, kMod, true}, true); }, kKey, true, std::nullopt, std::nullopt},
      {"own row, action half", [] { selectKeyRow({"", kKey, kMod, true}, false); }, kKey, false, std::nullopt, std::nullopt},
      {"inherited row", [] { selectKeyRow({"", kKey, kMod, false}, false); }, kOtherKey, true, 0xC3, kLeftControl},
      {"special key", [] { selectSpecialKeyRow(0, 0xD0); }, std::nullopt, true, 0xD0, std::nullopt},
      {"substitution box", [] { selectSubstitutionBox(0, 0, false); }, std::nullopt, true, std::nullopt, kCaps},
      {"substitution box past the rows", [] { selectSubstitutionBox(0, 3, true); }, kOtherKey, true, 0xC3, kLeftControl},
      {"press in the scroll area", [] { clearKeyHighlights(); }, std::nullopt, true, std::nullopt, std::nullopt},
      {"strip", [] { selectKeysTabEntry("app"); }, std::nullopt, true, std::nullopt, std::nullopt},
      {"add button", [] { addGeneralKeyRowToSelected(); }, kKeylessKey, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    highlightAll();
    c.run();
    const auto kh = settings::sharedKeyHighlighted().h.get();
    EXPECT_EQ(kh.key, c.key);
    if (c.key) {
      EXPECT_EQ(kh.src, c.keySrc);
    }
    EXPECT_EQ(settings::sharedLogiKeybHighlighted().h.get().cid, c.cid);
    EXPECT_EQ(settings::sharedPhyKeyHighlighted().usage.get(), c.usage);
  }
}

TEST_F(KeysModelTest, TheStripStartsAFreshKeyMonitorStateAndAPressKeepsIt) {
  // The count is set to 2 first, so the two checks below can tell a kept state from a fresh one.
  engine::sharedKeyBind().keyDownCount = 2;
  clearKeyHighlights();
  EXPECT_EQ(engine::sharedKeyBind().keyDownCount.get(), 2);
  EXPECT_EQ(sharedUIApp().id.get(), "");
  selectKeysTabEntry("app");
  // Selecting an entry on the strip resets the key monitor count to 0 and sets the UI id to that
  // entry.
  EXPECT_EQ(engine::sharedKeyBind().keyDownCount.get(), 0);
  EXPECT_EQ(sharedUIApp().id.get(), "app");
  // The substitution box keeps its keyboard and half; only the usage goes.
  selectSubstitutionBox(0, 0, true);
  clearKeyHighlights();
  EXPECT_EQ(settings::sharedPhyKeyHighlighted().name.get().product, "Board");
  EXPECT_TRUE(settings::sharedPhyKeyHighlighted().src.get());
}

// ---- general rows ----

TEST_F(KeysModelTest, DeletingARowDropsTheHighlightOnlyWhenItNamesThatRow) {
  // The highlight names the kOtherKey row, so deleting the kKey row must leave it alone, while
  // deleting kOtherKey later must clear it.
  selectKeyRow({"", kOtherKey, 0, true}, false);
  deleteGeneralKeyRow({"", kKey, kMod, true});
  EXPECT_EQ(settings::sharedKeyHighlighted().h.get().key, kOtherKey);
  EXPECT_FALSE(at("", kKey, kMod));
  EXPECT_FALSE(at("app", kKey, kMod));   // an equal follower goes with it
  EXPECT_TRUE(at("locked", kKey, kMod));  // a locked one keeps it
  deleteGeneralKeyRow({"", kOtherKey, 0, true});
  EXPECT_FALSE(settings::sharedKeyHighlighted().h.get().key);
}

TEST_F(KeysModelTest, ChoosingATriggerMovesTheBindingAndTheHighlight) {
  selectKeyRow({"", kKey, kMod, true}, true);
  // The row moves to (0x63, 0). The highlight follows it to the new key and mask, and its src flag
  // ends false.
  chooseRowTrigger({"", kKey, kMod, true}, 0x63);  // F3
  const auto h = settings::sharedKeyHighlighted().h.get();
  EXPECT_EQ(h.key, 0x63u);
  EXPECT_EQ(h.mod, 0u);
  EXPECT_FALSE(h.src);
  EXPECT_TRUE(runs(at("", 0x63, 0), "Sleep"));
  EXPECT_FALSE(at("", kKey, kMod));
  // "app" held an equal copy, so its binding moves too.
  EXPECT_TRUE(runs(at("app", 0x63, 0), "Sleep"));
}

// followerChanges says whether an edit through the access must reach "app", the equal follower of
// the global row.
struct AccessCase {
  const char* name;
  std::function<BindingAccess()> access;
  bool followerChanges;
};

// Edits through the row's action menu reach equal unlocked followers; edits through the Url
// editor's access stay in the row's own entry. "locked" keeps Sleep either way. A late edit on a
// binding that no longer exists creates nothing.
TEST_F(KeysModelTest, MenuEditsReachFollowersAndUrlEditorEditsStayInTheRowsEntry) {
  const AccessCase cases[] = {
      {"action menu", [] { return generalRowAccess("", kKey, kMod); }, true},
      {"url editor", [] { return urlEditorAccess("", kKey, kMod); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-seeds the stores, because the previous case changed "app".
    SetUp();
    const auto access = c.access();
    access.edit([](BindAction& b) { b.actionSel = *actions::actionId("Logout"); });
    EXPECT_TRUE(runs(access.get(), "Logout"));
    EXPECT_TRUE(runs(at("app", kKey, kMod), c.followerChanges ? "Logout" : "Sleep"));
    EXPECT_TRUE(runs(at("locked", kKey, kMod), "Sleep"));
  }
  // A binding that has gone is not made again by a late commit.
  const auto access = urlEditorAccess("app", kKey, kMod);
  // The access is taken before the binding is removed, so it must find the binding missing when
  // the edit commits.
  settings::sharedApps().a.modify([](AppMap& m) { m["app"].key.clear(); });
  access.edit([](BindAction& b) { b.actionSel = *actions::actionId("Logout"); });
  EXPECT_FALSE(at("app", kKey, kMod));
  EXPECT_FALSE(access.get());
}

TEST_F(KeysModelTest, AGlobalUrlEditReachesItsFollowersAfterTheFieldsCommit) {
  // The starting binding is read before the edit, because propagation compares followers against
  // it.
  const auto old = at("", kKey, kMod);
  const auto access = urlEditorAccess("", kKey, kMod);
  access.edit([](BindAction& b) { b.appName = "https://example.org"; });
  scheduleUrlEditPropagation("", kKey, kMod, old);
  // Propagation is queued on the loop, so until the loop has run, "app" still has the old value.
  EXPECT_EQ(at("app", kKey, kMod)->appName, "");  // not before the loop's turns
  loop().runUntilIdle();
  EXPECT_EQ(at("app", kKey, kMod)->appName, "https://example.org");
  EXPECT_EQ(at("locked", kKey, kMod)->appName, "");
  // An exception's editor carries nothing over.
  urlEditorAccess("app", kKey, kMod).edit([](BindAction& b) { b.appName = "x"; });
  // With the global changed to "y", a propagation that pulled from the global would show on "app";
  // it must keep "x".
  settings::sharedApps().a.modify([](AppMap& m) { m[""].key[kKey][kMod].appName = "y"; });
  scheduleUrlEditPropagation("app", kKey, kMod, at("app", kKey, kMod));
  loop().runUntilIdle();
  EXPECT_EQ(at("app", kKey, kMod)->appName, "x");
}

// The trigger menu has one entry per triggerKeyMenu item. Keys taken in the row's own entry are
// disabled, and only the highlighted key is marked. The special key menu lists only ids that have
// no row yet, and an index past the records gives an empty menu. The substitution menu mirrors
// sourceEntryDisabled, marks the current key, and is empty for rows or records that do not exist.
TEST_F(KeysModelTest, MenusMarkTheCurrentChoiceAndDisableTakenOnes) {
  settings::sharedApps().a.modify([](AppMap& m) { m[""].key[0x69][0] = act("Sleep"); });  // F13 taken
  settings::sharedKeyHighlighted().h = KeyHilited{0x6B, 0, true};                         // F14 named
  const auto trigger = triggerMenuEntries({"", kKey, kMod, true});
  // Dividers are skipped, because their value does not name a key.
  auto entry = [](const std::vector<KeyMenuEntry>& menu, std::uint64_t value) {
    return std::find_if(menu.begin(), menu.end(), [&](const KeyMenuEntry& e) { return !e.divider && e.value == value; });
  };
  ASSERT_NE(entry(trigger, 0x69), trigger.end());
  EXPECT_FALSE(entry(trigger, 0x69)->enabled);
  EXPECT_TRUE(entry(trigger, 0x6B)->marked);
  EXPECT_EQ(std::count_if(trigger.begin(), trigger.end(), [](const KeyMenuEntry& e) { return e.marked; }), 1);
  // Disabled and marked entries stay in the menu, so its size equals the full table.
  EXPECT_EQ(trigger.size(), triggerKeyMenu().size());
  // An exception's own map decides what is taken there.
  EXPECT_TRUE(entry(triggerMenuEntries({"app", kKey, kMod, true}), 0x69)->enabled);

  const auto ids = specialKeyMenuEntries(0);
  // The record lists 0xC3, 0xD0 and 0x1A6, but 0xC3 already has a row, so two entries remain, in
  // list order.
  ASSERT_EQ(ids.size(), 2u);  // 0xC3 has its row already
  EXPECT_EQ(ids[0].value, 0xD0u);
  EXPECT_EQ(ids[1].value, 0x1A6u);
  EXPECT_TRUE(specialKeyMenuEntries(4).empty());

  const auto src = substitutionMenuEntries(0, 0, true);
  ASSERT_EQ(src.size(), settings::subKeyTable().size());
  const auto caps = *settings::subKeyPosition(kCaps);
  EXPECT_TRUE(src[caps].marked);
  EXPECT_EQ(src[caps].value, caps);
  for (std::size_t p = 0; p < src.size(); ++p) {
    if (src[p].divider) continue;
    EXPECT_EQ(src[p].enabled, !sourceEntryDisabled(*substitutionRecord(0), 0, p)) << p;
  }
  EXPECT_TRUE(substitutionMenuEntries(0, 1, true).empty());
  EXPECT_TRUE(substitutionMenuEntries(2, 0, false).empty());
}

// ---- Logitech cards ----

TEST_F(KeysModelTest, SpecialKeyRowsMoveWithTheirHighlight) {
  // The add picks the first listed id without a row, 0xD0, and highlights it.
  addSpecialKeyRowTo(0);
  EXPECT_EQ(settings::sharedLogiKeybHighlighted().h.get().cid, 0xD0);
  EXPECT_TRUE(specialKeyHighlighted(0, 0xD0));
  moveSpecialKeyRow(0, 0xD0, 0x1A6);
  EXPECT_TRUE(specialKeyHighlighted(0, 0x1A6));
  EXPECT_TRUE(specialKeyAccess(0, 0x1A6).get());
  EXPECT_FALSE(specialKeyAccess(0, 0xD0).get());
  // Deleting a row other than the highlighted one leaves the highlight alone.
  deleteSpecialKeyRow(0, 0xC3);  // another row: the highlight stays
  EXPECT_TRUE(specialKeyHighlighted(0, 0x1A6));
  deleteSpecialKeyRow(0, 0x1A6);
  EXPECT_FALSE(settings::sharedLogiKeybHighlighted().h.get().cid);
  // Both original rows are gone by now, 0xC3 and the moved 0x1A6, so the record's key map ends
  // empty.
  EXPECT_TRUE(logiRecord(0)->key.empty());
  // An index outside the saved list changes nothing.
  addSpecialKeyRowTo(5);
  addSpecialKeyRowTo(-1);
  EXPECT_FALSE(settings::sharedLogiKeybHighlighted().h.get().cid);
  EXPECT_EQ(logiRecord(5), nullptr);
  EXPECT_FALSE(specialKeyAccess(5, 0xC3).get());
}

// The switches write the UI slot right away and write the saved record only where the code chooses
// to. A backlight switch saves the keyboard's own report, while an Fn inversion is saved only when
// the user chose it. Effect and brightness writes change only their own part of backLightOptions.
TEST_F(KeysModelTest, CardSwitchesWriteTheSlotAndSaveOnlyWhatTheUserChose) {
  std::array<devices::LogiKeybUI, 4> slots{};
  slots[1] = {true, 0, 80, 5 | (3 << 8) | (4 << 16) | (std::uint64_t{2} << 24), 1 | (127 << 16), false, {"MX Keys", "Logitech"}};
  devices::sharedLogiKeybsUI().k.set(slots);
  auto slot = [] { return devices::sharedLogiKeybsUI().k.get()[1]; };

  backlightBinding(1).set(false);
  EXPECT_FALSE(backlightBinding(1).get());
  // Starting from 1 | (127 << 16), turning the backlight off leaves 127 << 16: only the low part
  // is cleared.
  EXPECT_EQ(slot().backLight, 127u << 16);
  backlightSwitched(1, 0, false);  // the keyboard's own report is kept too
  EXPECT_EQ(logiRecord(0)->backLight, 127u << 16);

  fnInversionBinding(1).set(true);
  // The last argument marks who made the change; a change the keyboard reported leaves the saved
  // record alone.
  fnInversionSwitched(1, 0, true, false);  // reported by the keyboard: not saved
  EXPECT_FALSE(logiRecord(0)->fnInversion);
  fnInversionSwitched(1, 0, true, true);
  EXPECT_TRUE(logiRecord(0)->fnInversion);

  const auto before = slot().backLightOptions;
  chooseBacklightEffect(1, 0, 1);
  EXPECT_EQ(slot().backLightOptions, withEffect(before, 1));
  EXPECT_EQ(logiRecord(0)->backLightOptions, slot().backLightOptions);

  backlightBinding(1).set(true);
  brightnessLevelBinding(1).set(1);
  // The mask 0xFFFF00FF keeps everything except bits 8 to 15, so setting the level changes only
  // that byte, which must now be 1.
  EXPECT_EQ(slot().backLightOptions & 0xFFFF00FF, withEffect(before, 1) & 0xFFFF00FF);
  EXPECT_EQ((slot().backLightOptions >> 8) & 0xFF, 1u);
}

// ---- substitution ----

std::size_t firstEnabled(const settings::KeySub& s, bool source, std::uint64_t except) {
  const auto table = settings::subKeyTable();
  for (std::size_t p = 0; p < table.size(); ++p) {
    if (table[p].isSeparator() || table[p].value() == except) continue;
    if (!(source ? sourceEntryDisabled(s, 0, p) : destinationEntryDisabled(s, 0, p))) return p;
  }
  return table.size();
}

// Choosing a source writes it, moves the physical-key highlight to the new source, and moves the
// selection on to the destination box. Choosing the destination writes it and clears the
// highlight. Calls with a row or record past the lists change nothing, and adding or deleting a
// row changes the row count by one.
TEST_F(KeysModelTest, ChoosingASubstitutionKeyMovesTheSelectionToTheOtherBoxOrEndsIt) {
  selectSubstitutionBox(0, 0, true);
  EXPECT_TRUE(substitutionBoxSelected(0, 0, true));
  EXPECT_FALSE(substitutionBoxSelected(0, 0, false));
  // kCaps is excluded so the new source differs from the current one and the write is visible.
  const auto p = firstEnabled(*substitutionRecord(0), true, kCaps);
  chooseSubstitutionKey(0, 0, p, true);
  const auto src = settings::subKeyTable()[p].value();
  EXPECT_EQ(substitutionRecord(0)->subItemsSrc[0], src);
  EXPECT_EQ(settings::sharedPhyKeyHighlighted().usage.get(), src);
  EXPECT_TRUE(substitutionBoxSelected(0, 0, false));  // on to the destination box
  const auto q = firstEnabled(*substitutionRecord(0), false, src);
  chooseSubstitutionKey(0, 0, q, false);
  EXPECT_EQ(substitutionRecord(0)->subItemsDst[0], settings::subKeyTable()[q].value());
  EXPECT_FALSE(settings::sharedPhyKeyHighlighted().usage.get());
  // A row past the list changes neither the record nor the selection.
  selectSubstitutionBox(0, 0, true);
  const auto before = *substitutionRecord(0);
  chooseSubstitutionKey(0, 4, p, true);
  deleteSubstitutionRowOf(0, 4);
  toggleSubstitutionRowDirection(0, 4);
  chooseSubstitutionKey(3, 0, p, true);
  EXPECT_EQ(substitutionRecord(0)->subItemsSrc, before.subItemsSrc);
  // The highlight is still the row-0 source selected again above, untouched by the out-of-range
  // calls.
  EXPECT_EQ(settings::sharedPhyKeyHighlighted().usage.get(), before.subItemsSrc[0]);
  addSubstitutionRowTo(0);
  EXPECT_EQ(substitutionRowCount(*substitutionRecord(0)), 2u);
  deleteSubstitutionRowOf(0, 0);
  EXPECT_EQ(substitutionRowCount(*substitutionRecord(0)), 1u);
  EXPECT_EQ(substitutionRecord(3), nullptr);
}

// ---- sections ----

struct SectionsCase {
  const char* name;
  std::function<void()> state;
  std::size_t rows;
  bool notice, global, title;
  std::vector<int> cards;
  bool substitution;
  std::vector<std::size_t> blocks;
};

// Logitech cards, the non-standard-keys title and substitution blocks appear only for the global
// entry. The blocks need the substitution switch on, and the cards and title need a Logitech slot.
// An exception shows its rows and no device sections. A disabled exception adds the notice, and a
// missing entry shows no rows.
TEST_F(KeysModelTest, TheDeviceSectionsBelongToTheGlobalEntryAlone) {
  const SectionsCase cases[] = {
      {"global, substitution off", [] {}, 2, false, true, true, {0}, false, {}},
      {"global, substitution on", [] { substitutionSwitchBinding().set(true); }, 2, false, true, true, {0}, true, {0, 1}},
      {"global, no Logitech keyboard",
       [] {
         devices::sharedLogiKeybsUI().k.set({});
         substitutionSwitchBinding().set(true);
       },
       2, false, true, false, {}, true, {0, 1}},
      {"exception", [] {
         substitutionSwitchBinding().set(true);
         sharedUIApp().id = "app";
       }, 2, false, false, false, {}, false, {}},
      {"disabled exception", [] {
         sharedUIApp().id = "app";
         toggleSelectedEntryEnabled();
       }, 2, true, false, false, {}, false, {}},
      {"missing entry", [] { sharedUIApp().id = "missing"; }, 0, false, false, false, {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The seeded substitution record is cleared before each case.
    settings::sharedKeySubOpt().keySub.set({});
    test::addKeyboards();  // one Logitech keyboard in slot 0, two keyboard services
    c.state();
    const auto s = keysSections();
    EXPECT_EQ(s.rows.size(), c.rows);
    EXPECT_EQ(s.disabledNotice, c.notice);
    EXPECT_EQ(s.global, c.global);
    EXPECT_EQ(s.nonStandardTitle, c.title);
    EXPECT_EQ(s.cards, c.cards);
    EXPECT_EQ(s.substitutionOn, c.substitution);
    EXPECT_EQ(s.blocks, c.blocks);
    // TearDown runs inside the loop because the next case calls test::addKeyboards again.
    TearDown();
  }
}

// ---- layout shape ----

struct ShapeCase {
  const char* name;
  std::function<void()> change;
  bool relayout;
};

// keysContentShape must change exactly when the layout has to change. Selections and in-place
// action edits keep it. Row additions and deletions, a Url binding's action half being selected,
// the substitution switch, another entry and a new keyboard slot change it.
TEST_F(KeysModelTest, OnlyChangesOfRowsEditorsCardsAndBlocksNeedANewLayout) {
  const ShapeCase cases[] = {
      {"key half of a row selected", [] { selectKeyRow({"", kKey, kMod, true}, true); }, false},
      {"action half of a plain binding", [] { selectKeyRow({"", kKey, kMod, true}, false); }, false},
      {"a binding edited in place", [] { generalRowAccess("", kKey, kMod).edit([](BindAction& b) { b.actionSel = *actions::actionId("Logout"); }); }, false},
      {"a row added", [] { addGeneralKeyRowToSelected(); }, true},
      {"a row deleted", [] { deleteGeneralKeyRow({"", kOtherKey, 0, true}); }, true},
      {"action half of a Url binding",
       [] {
         generalRowAccess("", kKey, kMod).edit([](BindAction& b) { b.actionSel = *actions::actionId("Url"); });
         selectKeyRow({"", kKey, kMod, true}, false);
       },
       true},
      {"substitution switched on", [] { substitutionSwitchBinding().set(true); }, true},
      {"another entry", [] { selectKeysTabEntry("app"); }, true},
      {"a keyboard slot came", [] {
         std::array<devices::LogiKeybUI, 4> slots{};
         slots[0].valid = true;
         slots[0].optIndex = 0;
         devices::sharedLogiKeybsUI().k.set(slots);
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const auto before = keysContentShape();
    // Two reads in a row must agree, so any difference after the change comes from the change
    // itself.
    EXPECT_EQ(keysContentShape(), before);
    c.change();
    EXPECT_EQ(keysContentShape() != before, c.relayout);
  }
}

// The header shape is empty for the global entry and for a missing one. For an existing exception
// it is the id followed by 1 or 0 for the enabled flag.
TEST_F(KeysModelTest, TheHeaderShowsForAnExistingExceptionOnly) {
  EXPECT_EQ(keysHeaderShape(), "");
  sharedUIApp().id = "missing";
  EXPECT_EQ(keysHeaderShape(), "");
  EXPECT_EQ(selectedKeysEntry(), nullptr);
  // With no entry for "missing", the toggle must not create one.
  toggleSelectedEntryEnabled();  // nothing to switch
  EXPECT_FALSE(settings::sharedApps().a.get().count("missing"));
  sharedUIApp().id = "app";
  EXPECT_EQ(keysHeaderShape(), "app1");
  toggleSelectedEntryEnabled();
  EXPECT_EQ(keysHeaderShape(), "app0");
}

// ---- a replaced store ----

TEST_F(KeysModelTest, WritesReachTheStoreTheImporterPutInPlace) {
  // Once setSharedApps installs a new store, writes must land in that store and not in the one
  // held before.
  auto imported = std::make_shared<settings::Apps>();
  imported->a.modify([](AppMap& m) {
    m[""].key[kKey][kMod] = act("Sleep");
    m["app"];
  });
  // The old store is kept so the test can check that it was left unwritten.
  const auto old = settings::sharedAppsPointer();
  settings::setSharedApps(imported);
  sharedUIApp().id = "app";
  loadGlobalIntoSelectedEntry();
  toggleSelectedKeyLock();
  EXPECT_TRUE(runs(keyBinding(imported->a.get(), "app", kKey, kMod), "Sleep"));
  EXPECT_TRUE(imported->a.get().at("app").keyLock);
  EXPECT_FALSE(old->a.get().at("app").keyLock);
  removeAllFromSelectedEntry();
  EXPECT_TRUE(imported->a.get().at("app").key.empty());

  // The replaced substitution store has no records, so the switch writes its global flag and
  // record 0 is absent.
  auto keyboards = std::make_shared<settings::KeySubOpt>();
  settings::setSharedKeySubOpt(keyboards);
  substitutionSwitchBinding().set(true);
  EXPECT_TRUE(keyboards->subGlobalEn.get());
  EXPECT_EQ(substitutionRecord(0), nullptr);
}

}  // namespace
}  // namespace nv::ui::keys
