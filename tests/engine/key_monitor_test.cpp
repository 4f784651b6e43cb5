/*
 * Drives the key monitor through a real event tap and checks what it writes into the shared
 * binding settings and when its recording tap is switched. Helpers build flags-changed and key
 * events and look up button and key rows in the shared app map without inserting. The fixture puts
 * rows, marks exceptions and sets highlights, then feeds a sequence through run(). The fake
 * program's switchTap hook appends to tapSwitches, and recordingSwitches drains it. The tests
 * cover recording a combination as a row's hot key, carrying a global edit to exceptions, moving a
 * key row's trigger, and the recording tap's state as highlights appear, go away and time out.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/delivered_input.h"
#include "vocabulary/action_table.h"
#include "settings/binding_edits.h"
#include "key_stream.h"
#include "settings_fixtures.h"

namespace nv::engine::test {
namespace {

namespace events = platform::events;
using settings::ActDir;
using settings::ActGes;
using settings::AppMap;
using settings::BindAction;
using settings::BtnHilited;
using settings::CidHilited;
using settings::KeyHilited;
namespace fx = settings::fixtures;

// Flag words put on the events. kNoMods is the word used when nothing is held. Each recorded
// hotkeyMod is expected with 0x100 added, so a combination held under kCmdShift is checked as
// kCmdShift | 0x100.
constexpr std::uint64_t kCmd = 0x100008, kCmdShift = 0x12000a, kNoMods = 0x100;

// Builds a flags-changed event that carries the whole flags word after the change. Time 0 is never
// later than the loop clock, so run() sends it at the current time without advancing.
TimedEvent flagsChange(std::uint16_t key, std::uint64_t flags) {
  events::Event e(events::type::kFlagsChanged);
  e.setIntegerValueField(events::field::kKeyboardKeycode, key);
  e.setFlags(flags);
  return {0, e};
}
// Builds a key-down or key-up with the given flags. When repeat is set, the autorepeat field is
// set to 1, which the repeated down of key 11 in the combinations test relies on.
TimedEvent keyEvent(bool down, std::uint16_t code, std::uint64_t flags, bool repeat = false) {
  events::Event e(down ? events::type::kKeyDown : events::type::kKeyUp);
  e.setIntegerValueField(events::field::kKeyboardKeycode, code);
  e.setFlags(flags);
  if (repeat) e.setIntegerValueField(events::field::kKeyboardAutorepeat, 1);
  return {0, e};
}
// Command-Shift-K typed and let go.
std::vector<TimedEvent> commandShiftK() {
  // The flags grow from kCmd to kCmdShift before K and shrink back after it. Tests index these six
  // events to feed the press, the key and the release phases separately.
  return {flagsChange(55, kCmd), flagsChange(56, kCmdShift), keyEvent(true, 40, kCmdShift),
          keyEvent(false, 40, kCmdShift), flagsChange(56, kCmd), flagsChange(55, kNoMods)};
}

// Returns the click, no-direction binding of button b under mod in app's entry. It uses find, so a
// missing app gives nullptr instead of a new entry, which lets tests assert that a place was not
// created.
const BindAction* btnAt(const std::string& app, std::uint64_t b, std::uint64_t mod = 0) {
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(app);
  return e == apps.end() ? nullptr : settings::findButtonBinding(e->second.btn, b, mod, ActGes::Click, ActDir::None);
}
// Walks the app, key and mod levels with find only. Any missing level gives nullptr and nothing is
// inserted.
const BindAction* keyAt(const std::string& app, std::uint64_t key, std::uint64_t mod) {
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(app);
  if (e == apps.end()) return nullptr;
  auto k = e->second.key.find(key);
  if (k == e->second.key.end()) return nullptr;
  auto m = k->second.find(mod);
  return m == k->second.end() ? nullptr : &m->second;
}

using V = std::vector<std::string>;

// The fixture's tap hands every event to monitorKeyEvent. edited feeds the fake program's
// editedAppId hook and passed keeps what typeWith let through.
class KeyMonitorTest : public KeyStreamTest {
 protected:
  // The switches of the key-recording tap since the last call, "on" or "off".
  V recordingSwitches() {
    V out;
    for (const auto& [tap, on] : tapSwitches)
      if (tap == EngineTap::keyMonitorTap) out.push_back(on ? "on" : "off");
    // Draining the list means each call reports only the switches made since the previous call. A
    // test can therefore discard its setup's switches by calling it once.
    tapSwitches.clear();
    return out;
  }
  void SetUp() override {
    // The hook reads edited through this each time it is called, so a test may assign an app name
    // later and that entry becomes the one being edited.
    test::fakeProgram().on.editedAppId = [this] { return edited; };
    // The tap returns monitorKeyEvent's result, so an empty run() output means the monitor
    // swallowed every event of the sequence.
    tap_ = addTap(0x1C00, [](events::TapProxy, events::EventType type, events::Event& e) {
      return monitorKeyEvent(type, e);
    });
    ASSERT_TRUE(tap_);
  }
  events::EventTapRef tap_;
  void putButton(const std::string& app, std::uint64_t b, const BindAction& action) {
    // Writes into the slot for modifier 0, click and no direction, creating the app entry if
    // needed. This is the same slot btnAt reads back with its default mod.
    settings::sharedApps().a.modify([&](AppMap& m) { m[app].btn[b][0][ActGes::Click][ActDir::None] = action; });
  }
  void putKey(const std::string& app, std::uint64_t key, std::uint64_t mod, const BindAction& action) {
    // Sets the key row at [key][mod] of app, creating the levels on the way.
    settings::sharedApps().a.modify([&](AppMap& m) { m[app].key[key][mod] = action; });
  }
  // Sets both lock flags of app's entry and creates the entry when absent. exception(app) alone
  // therefore makes an entry with no rows and both locks off.
  void exception(const std::string& app, bool btnLock = false, bool keyLock = false) {
    settings::sharedApps().a.modify([&](AppMap& m) {
      m[app].btnLock = btnLock;
      m[app].keyLock = keyLock;
    });
  }
  // Only the button is chosen. Modifier 0, click and no direction match the slot putButton fills.
  void highlightButton(std::uint64_t b) { settings::sharedBtnHighlighted().h = BtnHilited{b, 0, ActGes::Click, ActDir::None}; }
  // src true means the row is recording its trigger key rather than a hot key, as retrigger uses
  // it. The tests expect it to drop back to false once the trigger is taken.
  void highlightKey(std::uint64_t key, std::uint64_t mod, bool src) { settings::sharedKeyHighlighted().h = KeyHilited{key, mod, src}; }
  // Types keys one after the other with these flags held (pressed before, released after).
  void typeWith(std::uint64_t flags, std::uint16_t modKey, std::initializer_list<std::uint16_t> keys) {
    // The same flags ride on every key event, so each key completes a combination on its own. The
    // closing change to kNoMods lets go of the modifier.
    std::vector<TimedEvent> in{flagsChange(modKey, flags)};
    for (auto k : keys) {
      in.push_back(keyEvent(true, k, flags));
      in.push_back(keyEvent(false, k, flags));
    }
    in.push_back(flagsChange(modKey, kNoMods));
    passed = run(in);
  }
  // KeyBind at rest means no raw flags, key 0xFFFF, no key counted down, all modifiers up and
  // nothing locked. Tests check this after each full sequence to show that no state leaks into the
  // next recording.
  bool idle() {
    auto& kb = sharedKeyBind();
    return kb.raw.get() == 0 && kb.key.get() == 0xFFFF && kb.keyDownCount.get() == 0 && kb.modAllUp.get() &&
           !kb.modLocked.get();
  }
  std::string edited;
  std::vector<std::string> passed;
};

// Records Command-Shift-K into a highlighted button row, one phase at a time, and checks KeyBind
// after each phase.
TEST_F(KeyMonitorTest, CommandShiftKBecomesTheHotKeyOfAButtonRowAndEveryEventIsSwallowed) {
  putButton("", 3, settings::defaultBindAction());
  highlightButton(3);
  auto in = commandShiftK();
  // Command and Shift going down are swallowed. raw takes the combined flags and modAllUp turns
  // false.
  EXPECT_TRUE(run({in[0], in[1]}).empty());
  EXPECT_EQ(sharedKeyBind().raw.get(), kCmdShift);
  EXPECT_FALSE(sharedKeyBind().modAllUp.get());
  // K down locks the modifiers and counts one key down.
  run({in[2]});
  EXPECT_TRUE(sharedKeyBind().modLocked.get());
  EXPECT_EQ(sharedKeyBind().keyDownCount.get(), 1);
  // K up completes the combination. The button row becomes a hot key with K's code and the held
  // flags plus 0x100, with clickTh and clickThEn set and multiShot cleared.
  run({in[3]});
  const auto* b = btnAt("", 3);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->isHotkey);
  EXPECT_EQ(b->actionSel, *actions::actionId("Do Nothing"));
  EXPECT_EQ(b->hotkeyKey, 40);
  EXPECT_EQ(b->hotkeyMod, kCmdShift | 0x100);
  EXPECT_TRUE(b->clickTh);
  EXPECT_TRUE(b->clickThEn);
  EXPECT_FALSE(b->multiShot);
  EXPECT_EQ(sharedKeyBind().raw.get(), kCmdShift) << "frozen while the modifiers are held";
  // Letting go of both modifiers is swallowed as well, and only then is KeyBind idle again.
  EXPECT_TRUE(run({in[4], in[5]}).empty());
  EXPECT_TRUE(idle());
}

TEST_F(KeyMonitorTest, EveryChangeOfTheHeldKeysIsToldAlsoAcrossAFreshKeyBind) {
  std::uint64_t told = 0;
  // Counts every notification. The token is removed at the end so the lambda, which holds told by
  // reference, is not called after the test.
  const auto token = keyBindChanges().observe([&] { ++told; });
  putButton("", 3, settings::defaultBindAction());
  highlightButton(3);
  auto in = commandShiftK();
  run({in[0], in[1]});
  EXPECT_GT(told, 0u) << "the modifiers going down";
  const auto beforeStart = told;
  startKeyMonitor();  // a fresh KeyBind in place of the one observed so far
  EXPECT_GT(told, beforeStart) << "the replacement is told";
  // The highlight is put again after the restart. Replaying the first three events must then reach
  // the new KeyBind, shown by keyDownCount reaching 1.
  highlightButton(3);
  const auto before = told;
  run({in[0], in[1], in[2]});
  EXPECT_GT(told, before) << "the new instance is followed too";
  EXPECT_EQ(sharedKeyBind().keyDownCount.get(), 1);
  keyBindChanges().removeObserver(token);
  stopKeyMonitor();
}

TEST_F(KeyMonitorTest, KeyAndLogitechRowsGetTheHotKeyWithoutClickThrough) {
  // The key row must exist beforehand, because a place that is missing is not created.
  putKey("", 0, 0, fx::action("Sleep"));
  // The Logitech row sits at index 1, key 0xC3, modifier 0, which is the place CidHilited{1, 0xC3}
  // points at.
  settings::sharedLogiKeysOpt().k.modify([](std::vector<settings::LogiKeyOpt>& k) {
    k.resize(2);
    k[1].key[0xC3][0] = settings::defaultBindAction();
  });
  struct Case {
    const char* name;
    std::function<void()> highlight;
    std::function<const BindAction*()> written;
  };
  const Case cases[] = {
      {"key row", [this] { highlightKey(0, 0, false); }, [] { return keyAt("", 0, 0); }},
      {"logitech row", [] { settings::sharedLogiKeybHighlighted().h = CidHilited{1, 0xC3}; },
       [] { return &settings::sharedLogiKeysOpt().k.get()[1].key.at(0xC3).at(0); }},
  };
  // Each case records Command-Shift-K into its row. Unlike a button row, neither kind gets clickTh
  // or clickThEn.
  for (const auto& c : cases) {
    c.highlight();
    run(commandShiftK());
    const auto* b = c.written();
    ASSERT_TRUE(b) << c.name;
    EXPECT_TRUE(b->isHotkey) << c.name;
    EXPECT_EQ(b->hotkeyKey, 40) << c.name;
    EXPECT_EQ(b->hotkeyMod, kCmdShift | 0x100) << c.name;
    EXPECT_FALSE(b->clickTh) << c.name;
    EXPECT_FALSE(b->clickThEn) << c.name;
    // Clearing the highlights before the next case keeps the first row from being recorded again.
    settings::resetSharedHighlights();
  }
}

TEST_F(KeyMonitorTest, CombinationsOfSeveralKeysRepeatsAndStrayKeyUps) {
  putKey("", 0, 0, fx::action("Sleep"));
  highlightKey(0, 0, false);
  // A modifier alone writes nothing.
  run({flagsChange(55, kCmd), flagsChange(55, kNoMods)});
  // A Command press and release with no key leaves the row as it was, and keyAt must still find
  // it.
  EXPECT_FALSE(keyAt("", 0, 0)->isHotkey);
  EXPECT_TRUE(idle());
  // A down, B down, A up, B up: B with the flags frozen at A's down; Shift pressed late is left out.
  run({flagsChange(55, kCmd), keyEvent(true, 0, kCmd), keyEvent(true, 11, kCmd, false),
       keyEvent(true, 11, kCmd, true), flagsChange(56, kCmdShift), keyEvent(false, 0, kCmdShift)});
  // Key 0 is released while key 11 is still counted down, so nothing is written yet.
  EXPECT_FALSE(keyAt("", 0, 0)->isHotkey) << "a key is still held";
  run({keyEvent(false, 11, kCmdShift)});
  EXPECT_EQ(keyAt("", 0, 0)->hotkeyKey, 11);
  // kCmd | 0x100 is 0x100108. The Shift flag added by the later flags change is not part of it.
  EXPECT_EQ(keyAt("", 0, 0)->hotkeyMod, kCmd | 0x100);
  run({flagsChange(56, kCmd), flagsChange(55, kNoMods)});
  EXPECT_TRUE(idle());
  // A key-up with no counted down completes at once; F5 carries its own flags.
  run({keyEvent(false, 96, kNoMods)});
  EXPECT_EQ(keyAt("", 0, 0)->hotkeyKey, 96);
  // The event carried only kNoMods, so the 0x800100 in hotkeyMod comes from the monitor, not from
  // the event's flags.
  EXPECT_EQ(keyAt("", 0, 0)->hotkeyMod, 0x800100u);
  EXPECT_TRUE(idle());
  // Command held through K and J: two combinations, the second one stays.
  typeWith(kCmd, 55, {40, 38});
  EXPECT_EQ(keyAt("", 0, 0)->hotkeyKey, 38);
  EXPECT_EQ(keyAt("", 0, 0)->hotkeyMod, kCmd | 0x100);
  // Every event of the typed sequence was swallowed, so nothing reached the applications.
  EXPECT_TRUE(passed.empty());
  EXPECT_TRUE(idle());
}

TEST_F(KeyMonitorTest, AUrlRowLetsEveryKeyThroughAndThePanChooserRecordsNothing) {
  auto url = fx::action("Url");
  putButton("", 3, url);
  highlightButton(3);
  // A Url row lets all six events of the sequence through, keeps KeyBind idle and records no hot
  // key.
  auto out = run(commandShiftK());
  EXPECT_EQ(out.size(), 6u);
  EXPECT_TRUE(idle());
  EXPECT_FALSE(btnAt("", 3)->isHotkey);

  putButton("", 4, settings::defaultBindAction());
  // The highlight points at button 32 while the only new row sits at button 4. The events are
  // still swallowed, but no row gets the hot key.
  settings::sharedBtnHighlighted().h = BtnHilited{32, 0, ActGes::Click, ActDir::None};
  EXPECT_TRUE(run(commandShiftK()).empty());
  EXPECT_FALSE(btnAt("", 4)->isHotkey);
}

TEST_F(KeyMonitorTest, AMissingPlaceIsNotCreated) {
  highlightButton(7);
  highlightKey(5, 0, false);
  settings::sharedLogiKeybHighlighted().h = CidHilited{3, 0x10};
  // All three highlights point at places that were never put. The lookups stay nullptr and the
  // Logitech list stays empty, so nothing was inserted.
  run(commandShiftK());
  EXPECT_FALSE(btnAt("", 7));
  EXPECT_FALSE(keyAt("", 5, 0));
  EXPECT_TRUE(settings::sharedLogiKeysOpt().k.get().empty());
}

TEST_F(KeyMonitorTest, TheGlobalHotKeyIsCarriedToUnlockedExceptionsThatFollowedIt) {
  auto plain = settings::defaultBindAction();
  // "same" equals the global row, "other" has its own action, "none" is an exception without the
  // row, and "locked" has its button lock on.
  putButton("", 3, plain);
  putButton("same", 3, plain);
  putButton("other", 3, fx::action("Sleep"));
  exception("none");
  putButton("locked", 3, plain);
  exception("locked", true, false);
  highlightButton(3);
  run(commandShiftK());
  // Only "same" follows the global edit and takes the same modifiers.
  EXPECT_TRUE(btnAt("same", 3)->isHotkey);
  EXPECT_EQ(btnAt("same", 3)->hotkeyMod, kCmdShift | 0x100);
  EXPECT_FALSE(btnAt("other", 3)->isHotkey);
  // The exception without the row gets no row inserted.
  EXPECT_FALSE(btnAt("none", 3));
  EXPECT_FALSE(btnAt("locked", 3)->isHotkey);

  // An exception's own edit is carried nowhere.
  putButton("same", 5, plain);
  putButton("", 5, plain);
  // With "same" being edited, the hot key goes to its row only, and the equal global row at button
  // 5 stays unchanged.
  edited = "same";
  highlightButton(5);
  run(commandShiftK());
  EXPECT_TRUE(btnAt("same", 5)->isHotkey);
  EXPECT_FALSE(btnAt("", 5)->isHotkey);
}

TEST_F(KeyMonitorTest, KeyRowsCarryByTheirOwnLock) {
  putKey("", 0, 0, settings::defaultBindAction());
  putKey("follows", 0, 0, settings::defaultBindAction());
  putKey("locked", 0, 0, settings::defaultBindAction());
  // Only keyLock is set on "locked". Key rows obey that lock, so its row keeps its old content
  // while "follows" takes the hot key.
  exception("locked", false, true);
  highlightKey(0, 0, false);
  run(commandShiftK());
  EXPECT_TRUE(keyAt("follows", 0, 0)->isHotkey);
  EXPECT_FALSE(keyAt("locked", 0, 0)->isHotkey);
}

// ---- the key monitor's tap follows the highlights ----

TEST_F(KeyMonitorTest, TheRecordingTapSwitchesOnlyWhenAButtonHighlightAppearsOrGoes) {
  // Checks that only the presence of a button changes the tap, not changes to its other fields.
  auto& b = settings::sharedBtnHighlighted();
  // set({3}) builds a BtnHilited with button 3. The first present highlight switches the tap on.
  b.h.set({3});
  EXPECT_EQ(recordingSwitches(), V{"on"});
  b.h.set({4});
  EXPECT_EQ(recordingSwitches(), V{}) << "present to present";
  // A modifier change keeps the button present, so the tap is not switched.
  b.h.modify([](BtnHilited& h) { h.mod = 0x100000; });
  EXPECT_EQ(recordingSwitches(), V{});
  b.h.modify([](BtnHilited& h) { h.btn.reset(); });
  EXPECT_EQ(recordingSwitches(), V{"off"}) << "clearing one member goes through the observer too";
  b.h.set({});
  EXPECT_EQ(recordingSwitches(), V{}) << "absent to absent";
}

TEST_F(KeyMonitorTest, TheRecordingTapIsSharedByKeyboardHighlightsAndAPhysicalKeyBlocksThem) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<void()> change;
    V expected;
  };
  // Each case starts from fresh objects: always reach them through the shared accessors.
  auto key = [] { return &settings::sharedKeyHighlighted(); };
  auto cid = [] { return &settings::sharedLogiKeybHighlighted(); };
  auto phy = [] { return &settings::sharedPhyKeyHighlighted(); };
  // Each case runs its setup, drains the setup's switches and then makes the change, so expected
  // holds only what the change caused. With a physical key highlighted, keyboard highlights switch
  // nothing, but a button highlight still switches the tap on.
  const Case cases[] = {
      {"key appears", [] {}, [&] { key()->h.set({12}); }, {"on"}},
      {"cid appears", [] {}, [&] { cid()->h.set({0, 0x52}); }, {"on"}},
      {"cid appears while a key is highlighted", [&] { key()->h.set({12}); }, [&] { cid()->h.set({0, 0x52}); }, {}},
      {"cid goes while a key is highlighted",
       [&] {
         key()->h.set({12});
         cid()->h.set({0, 0x52});
       },
       [&] { cid()->h.set({0, std::nullopt}); },
       {}},
      {"key appears under a physical key", [&] { phy()->usage = 0x700000004ULL; }, [&] { key()->h.set({12}); }, {}},
      {"button appears under a physical key", [&] { phy()->usage = 0x700000004ULL; },
       [&] { settings::sharedBtnHighlighted().h.set({3}); }, {"on"}},
      {"physical key itself", [] {}, [&] { phy()->usage = 0x700000004ULL; }, {}},
      {"src and mod never switch", [&] { key()->h.set({12}); }, [&] { key()->h.modify([](KeyHilited& h) { h.src = true; h.mod = 4; }); }, {}},
  };
  for (const auto& c : cases) {
    // Resetting highlights, the monitor and the delivered-input state keeps one case from leaking
    // into the next.
    settings::resetSharedHighlights();
    resetKeyMonitor();
    resetDeliveredInput();
    c.setup();
    // Drops the switches the setup made.
    recordingSwitches();
    c.change();
    EXPECT_EQ(recordingSwitches(), c.expected) << c.name;
  }
}

TEST_F(KeyMonitorTest, TheRecordingTapIsOnExactlyWhileAHighlightWantsIt) {
  auto& btn = settings::sharedBtnHighlighted().h;
  auto& key = settings::sharedKeyHighlighted().h;
  auto& cid = settings::sharedLogiKeybHighlighted().h;
  auto& phy = settings::sharedPhyKeyHighlighted().usage;
  // switches counts every entry in tapSwitches since the test began, because it is never cleared
  // here.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool on;
    std::size_t switches;  // switches so far
  };
  // The tap goes off only when the last of the button, key and special-key highlights clears
  // (switch 2). With a physical key highlighted only the button counts: setting it gives switch 3
  // and clearing it gives switch 4. The physical key going away while the key row is still
  // highlighted turns the tap on again (switch 5).
  const Step steps[] = {
      {"button set", [&] { btn = BtnHilited{3}; }, true, 1},
      {"another button", [&] { btn = BtnHilited{4}; }, true, 1},
      {"key joins", [&] { key = KeyHilited{0, 0, false}; }, true, 1},
      // The button goes while the key row is still highlighted: the tap stays on.
      {"button cleared", [&] { btn.modify([](BtnHilited& b) { b.btn.reset(); }); }, true, 1},
      {"special key joins", [&] { cid = CidHilited{0, 0x10}; }, true, 1},
      {"key cleared", [&] { key.modify([](KeyHilited& k) { k.key.reset(); }); }, true, 1},
      {"special key cleared", [&] { cid.modify([](CidHilited& c) { c.cid.reset(); }); }, false, 2},
      {"clear again", [&] { cid.modify([](CidHilited& c) { c.cid.reset(); }); }, false, 2},
      {"physical key", [&] { phy = 0x700000004; }, false, 2},
      {"key under a physical key", [&] { key = KeyHilited{1, 0, false}; }, false, 2},
      {"button under a physical key", [&] { btn = BtnHilited{2}; }, true, 3},
      {"button cleared again", [&] { btn = BtnHilited{}; }, false, 4},
      {"physical key gone", [&] { phy = std::nullopt; }, true, 5},
  };
  for (const auto& s : steps) {
    s.change();
    EXPECT_EQ(keyMonitorTapOn(), s.on) << s.what;
    EXPECT_EQ(tapSwitches.size(), s.switches) << s.what;
    if (!tapSwitches.empty()) {
      // The last switch, when there is one, matches the current state.
      EXPECT_EQ(tapSwitches.back(), std::make_pair(EngineTap::keyMonitorTap, s.on)) << s.what;
    }
  }
}

TEST_F(KeyMonitorTest, StoppingTheKeyMonitorLeavesNoHighlightAndTheTapOff) {
  // The second start adds no switch: the key tap is switched off once.
  startKeyMonitor();
  startKeyMonitor();
  EXPECT_EQ(tapSwitches, (std::vector<std::pair<EngineTap, bool>>{{EngineTap::keyTap, false}}));
  settings::sharedLogiKeybHighlighted().h = CidHilited{0, 0x10};
  settings::sharedKeyHighlighted().h = KeyHilited{0, 0, false};
  tapSwitches.clear();
  // Both stops together switch the recording tap off and the key tap on, once each, and clear the
  // key and special-key highlights.
  stopKeyMonitor();
  stopKeyMonitor();
  EXPECT_FALSE(keyMonitorTapOn());
  EXPECT_FALSE(settings::sharedKeyHighlighted().h.get().key);
  EXPECT_FALSE(settings::sharedLogiKeybHighlighted().h.get().cid);
  EXPECT_EQ(tapSwitches, (std::vector<std::pair<EngineTap, bool>>{{EngineTap::keyMonitorTap, false},
                                                                  {EngineTap::keyTap, true}}));
}

TEST_F(KeyMonitorTest, APhysicalKeyHighlightedOverAKeyRowLeavesTheTapOffThroughTheStop) {
  startKeyMonitor();
  settings::sharedKeyHighlighted().h = KeyHilited{0, 0, false};
  ASSERT_TRUE(keyMonitorTapOn());
  // The keyboard watchers record the physical key's presses: the row's tap goes off at once.
  settings::sharedPhyKeyHighlighted().usage = 0x7000000E1ULL;
  EXPECT_FALSE(keyMonitorTapOn());
  tapSwitches.clear();
  // After the stop the physical-key highlight is cleared, and only the key tap is switched.
  stopKeyMonitor();
  EXPECT_FALSE(keyMonitorTapOn());
  EXPECT_FALSE(settings::sharedPhyKeyHighlighted().usage.get());
  EXPECT_EQ(tapSwitches, (std::vector<std::pair<EngineTap, bool>>{{EngineTap::keyTap, true}}))
      << "the stop switches the recording tap neither on nor off again";
}

// A key whose press the recording tap swallowed keeps the tap on while a monitor runs, after its
// row's highlight has gone and across a stop and a new start, until its release, which is
// swallowed too: with no tap on (the key tap is off while a monitor runs) the release would
// reach the applications alone. A release the live key tap saw is not awaited any more.
TEST_F(KeyMonitorTest, AKeyPressedWhileARowRecordedIsReleasedIntoTheMonitor) {
  // Both passes swallow the press of key 5 with a key row highlighted, remove the highlight and
  // stop. They differ in whether the release is reported as seen before the next start.
  for (bool betweenMonitors : {false, true}) {
    SCOPED_TRACE(betweenMonitors ? "released between two monitors" : "released on the tab");
    startKeyMonitor();
    highlightKey(0, 0, false);
    ASSERT_TRUE(keyMonitorTapOn());
    EXPECT_TRUE(run({keyEvent(true, 5, kNoMods)}).empty());
    settings::sharedKeyHighlighted().h = KeyHilited{};
    EXPECT_TRUE(keyMonitorTapOn()) << "key 5's release is still to come";
    stopKeyMonitor();
    EXPECT_FALSE(keyMonitorTapOn()) << "the key tap takes the release";
    // keyReleaseSeen(5) reports key 5's release as taken by the live key tap, so the next start
    // has nothing to wait for.
    if (betweenMonitors) keyReleaseSeen(5);
    startKeyMonitor();
    // Only the pass whose release is still outstanding turns the recording tap back on at the
    // start.
    EXPECT_EQ(keyMonitorTapOn(), !betweenMonitors);
    if (!betweenMonitors) {
      // That release is swallowed and, with nothing left to wait for, the tap goes off.
      EXPECT_TRUE(run({keyEvent(false, 5, kNoMods)}).empty());
      EXPECT_FALSE(keyMonitorTapOn());
    }
    stopKeyMonitor();
  }
}

// A key whose press the recording tap swallowed, and whose release went past it while the
// system had it off (a time-out) and so reached the applications: that release is not awaited
// any more, and the tap goes off with the highlight (left on, it would keep every key from the
// applications while the monitor runs).
TEST_F(KeyMonitorTest, AReleaseThatWentPastTheRecordingTapWhileItWasOffIsNotAwaited) {
  // The test needs delivered input watched and asserts this before going on.
  watchDeliveredInput();
  ASSERT_TRUE(deliveredInputWatched());
  startKeyMonitor();
  highlightKey(0, 0, false);
  ASSERT_TRUE(keyMonitorTapOn());
  EXPECT_TRUE(run({keyEvent(true, 5, kNoMods)}).empty());
  // The release of key 5 is sent while the tap is disabled, so it goes past the tap. The tap is
  // enabled again before the highlight is removed, so the outcome depends on that missed release
  // only.
  tap_->enable(false);
  run({keyEvent(false, 5, kNoMods)});
  tap_->enable(true);
  settings::sharedKeyHighlighted().h = KeyHilited{};
  EXPECT_FALSE(keyMonitorTapOn()) << "key 5's release reached the applications already";
  stopKeyMonitor();
  // Undoes the delivered-input watch started at the top.
  resetDeliveredInput();
}

TEST_F(KeyMonitorTest, ATimedOutRecordingTapComesBackOnlyWhileAHighlightWantsIt) {
  // With no highlight, a time-out is not followed by any switch.
  events::control::disableTapByTimeout(tap_);
  loop().runUntilIdle();
  EXPECT_TRUE(tapSwitches.empty());
  highlightButton(3);
  // Clearing after the highlight's own switch leaves only what the time-out caused.
  tapSwitches.clear();
  events::control::disableTapByTimeout(tap_);
  loop().runUntilIdle();
  EXPECT_EQ(tapSwitches, (std::vector<std::pair<EngineTap, bool>>{{EngineTap::keyMonitorTap, true}}));
  // Also while the highlighted row runs "Url" (its keys pass): the tap must be on when the
  // highlight moves to a row that records.
  putButton("", 4, fx::action("Url"));
  highlightButton(4);
  tapSwitches.clear();
  events::control::disableTapByTimeout(tap_);
  loop().runUntilIdle();
  EXPECT_EQ(tapSwitches, (std::vector<std::pair<EngineTap, bool>>{{EngineTap::keyMonitorTap, true}}));
}

TEST_F(KeyMonitorTest, AMonitorStartGivesAFreshKeyBind) {
  highlightKey(0, 0, false);
  // Command down leaves raw flags set. The start must drop them.
  run({flagsChange(55, kCmd)});
  EXPECT_FALSE(idle());
  startKeyMonitor();
  EXPECT_TRUE(idle());
}

// ---- key row trigger moves ----

class TriggerTest : public KeyMonitorTest {
 protected:
  // Types key with the flags held while the row at (key, mod) records its trigger.
  void retrigger(std::uint64_t rowKey, std::uint64_t rowMod, std::uint16_t key, std::uint64_t flags,
                 std::uint16_t modKey = 55) {
    // Marks the row as recording its trigger. With no modifier the key is typed bare; otherwise
    // typeWith wraps it in modKey's flag changes and stores what passed.
    highlightKey(rowKey, rowMod, true);
    if (flags == kNoMods) passed = run({keyEvent(true, key, flags), keyEvent(false, key, flags)});
    else typeWith(flags, modKey, {key});
  }
  KeyHilited highlighted() { return settings::sharedKeyHighlighted().h.get(); }
  // Tells whether any modifier rows remain under key. count inserts nothing, while at requires the
  // app entry to exist.
  bool hasLevel(const std::string& app, std::uint64_t key) {
    return settings::sharedApps().a.get().at(app).key.count(key) > 0;
  }
};

TEST_F(TriggerTest, ThePlaceholderRowTakesTheTypedKey) {
  // A row at key 0xFFFF, modifier 0, holding the default action.
  putKey("", 0xFFFF, 0, settings::defaultBindAction());
  retrigger(0xFFFF, 0, 96, 0x800100, 63);  // F5 with Fn: Fn does not count
  // The row moves to key 96 with mod 0, the whole 0xFFFF level is removed, and the highlight
  // follows with recording off.
  ASSERT_TRUE(keyAt("", 96, 0));
  EXPECT_FALSE(hasLevel("", 0xFFFF));
  EXPECT_EQ(highlighted(), (KeyHilited{96, 0, false}));
  // The tap stays on, so the next combination becomes the moved row's hot key.
  EXPECT_TRUE(keyMonitorTapOn());
  // The next combination is the row's hot key.
  run(commandShiftK());
  EXPECT_TRUE(keyAt("", 96, 0)->isHotkey);
}

TEST_F(TriggerTest, ModifierMasks) {
  struct Case {
    std::uint16_t key;
    std::uint64_t flags;
    std::uint64_t mask;
  };
  // Each case pairs the typed flags with the mask the row must land under, for example flags
  // 0x800100 on key 0 give mask 0x80.
  const Case cases[] = {{0, 0x800100, 0x80}, {0, 0xA0102, 0x0A}, {0, 0x30100, 0x02}, {96, 0x900108, 0x10}};
  for (const auto& c : cases) {
    // Clearing the highlights and the global key rows lets every case start from a single
    // placeholder row.
    settings::resetSharedHighlights();
    settings::sharedApps().a.modify([](AppMap& m) { m[""].key.clear(); });
    putKey("", 0xFFFF, 0, settings::defaultBindAction());
    // 56 is the key code sent in the flags-changed events around each typed key.
    retrigger(0xFFFF, 0, c.key, c.flags, 56);
    EXPECT_TRUE(keyAt("", c.key, c.mask)) << c.key << " " << std::hex << c.flags;
    EXPECT_EQ(highlighted(), (KeyHilited{c.key, c.mask, false}));
  }
}

TEST_F(TriggerTest, AnExceptionsNewRowTakesOverTheGlobalBindingOfItsKey) {
  putKey("", 96, 0, fx::action("Sleep"));
  edited = "app";
  putKey("app", 0xFFFF, 0, settings::defaultBindAction());
  // The edited app's default placeholder moves to key 96 and takes the global Sleep binding of
  // that key.
  retrigger(0xFFFF, 0, 96, kNoMods);
  EXPECT_EQ(keyAt("app", 96, 0)->actionSel, *actions::actionId("Sleep"));
  // Not when the moved row is a hot key or another action.
  for (auto moved : {fx::action("Logout"), [] {
         auto b = settings::defaultBindAction();
         b.isHotkey = true;
         b.hotkeyKey = 3;
         return b;
       }()}) {
    settings::sharedApps().a.modify([](AppMap& m) { m["app"].key.clear(); });
    putKey("app", 0xFFFF, 0, moved);
    retrigger(0xFFFF, 0, 96, kNoMods);
    EXPECT_TRUE(settings::bindActionEqual(*keyAt("app", 96, 0), moved));
  }
}

TEST_F(TriggerTest, AnOccupiedPlace) {
  auto sleep = fx::action("Sleep");
  putKey("", 96, 0, sleep);
  putKey("", 0xFFFF, 0, settings::defaultBindAction());
  // The same key under mod 2 is a separate row and survives the move.
  putKey("", 0xFFFF, 2, settings::defaultBindAction());
  putKey("follows", 0xFFFF, 0, settings::defaultBindAction());
  putKey("own", 0xFFFF, 0, fx::action("Logout"));
  // A placeholder gives way to the existing row, and so do the equal placeholders of exceptions.
  retrigger(0xFFFF, 0, 96, kNoMods);
  EXPECT_FALSE(keyAt("", 0xFFFF, 0));
  EXPECT_TRUE(keyAt("", 0xFFFF, 2));
  EXPECT_TRUE(settings::bindActionEqual(*keyAt("", 96, 0), sleep));
  // The "follows" placeholder equals the global one, so its whole level goes. "own" holds Logout
  // and keeps its row.
  EXPECT_FALSE(hasLevel("follows", 0xFFFF));
  EXPECT_TRUE(keyAt("own", 0xFFFF, 0));
  EXPECT_EQ(highlighted(), (KeyHilited{96, 0, false}));
  // A normal row keeps its place; the highlight moves to the other row.
  putKey("", 0, 0, fx::action("Logout"));
  // The Logout row at key 0 retriggered onto the occupied key 96 keeps its place and its action,
  // while the highlight moves to 96.
  retrigger(0, 0, 96, kNoMods);
  EXPECT_EQ(keyAt("", 0, 0)->actionSel, *actions::actionId("Logout"));
  EXPECT_TRUE(settings::bindActionEqual(*keyAt("", 96, 0), sleep));
  EXPECT_EQ(highlighted(), (KeyHilited{96, 0, false}));
  // Its own key again changes only the highlight's recording flag.
  retrigger(0, 0, 0, kNoMods);
  EXPECT_EQ(highlighted(), (KeyHilited{0, 0, false}));
  EXPECT_EQ(keyAt("", 0, 0)->actionSel, *actions::actionId("Logout"));
}

TEST_F(TriggerTest, GlobalMovesAreCarriedToExceptionsThatFollow) {
  auto sleep = fx::action("Sleep");
  putKey("", 1, 0, sleep);
  putKey("follows", 1, 0, sleep);
  putKey("own", 1, 0, fx::action("Logout"));
  putKey("locked", 1, 0, sleep);
  exception("locked", false, true);
  putKey("busy", 1, 0, sleep);
  putKey("busy", 2, 0, fx::action("Logout"));
  // Global key 1 moves to 2. Rows equal to it follow, "own" differs, "locked" has keyLock, and
  // "busy" already has key 2 taken.
  retrigger(1, 0, 2, kNoMods);
  EXPECT_TRUE(keyAt("", 2, 0));
  EXPECT_FALSE(hasLevel("", 1));
  EXPECT_TRUE(keyAt("follows", 2, 0));
  EXPECT_FALSE(keyAt("follows", 1, 0));
  EXPECT_TRUE(keyAt("own", 1, 0));
  EXPECT_FALSE(keyAt("own", 2, 0));
  EXPECT_TRUE(keyAt("locked", 1, 0));
  EXPECT_TRUE(keyAt("busy", 1, 0)) << "its destination is taken";

  // Occupied in the global entry, free in an exception that follows: only the exception moves.
  putKey("", 4, 0, sleep);
  putKey("", 5, 0, fx::action("Logout"));
  putKey("follows", 4, 0, sleep);
  retrigger(4, 0, 5, kNoMods);
  // Global key 5 holds Logout, so the global row stays at 4.
  EXPECT_TRUE(keyAt("", 4, 0));
  EXPECT_FALSE(keyAt("follows", 4, 0));
  EXPECT_TRUE(settings::bindActionEqual(*keyAt("follows", 5, 0), sleep));
}

TEST_F(TriggerTest, AMissingRowOrEntryIsLeftAlone) {
  edited = "gone";
  highlightKey(0xFFFF, 0, true);
  // The edited app has no entry. The highlight keeps recording and no "gone" entry is created.
  run({keyEvent(true, 3, kNoMods), keyEvent(false, 3, kNoMods)});
  EXPECT_EQ(highlighted(), (KeyHilited{0xFFFF, 0, true}));
  EXPECT_EQ(settings::sharedApps().a.get().count("gone"), 0u);
}

}  // namespace
}  // namespace nv::engine::test
