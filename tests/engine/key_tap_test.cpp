/*
 * Runs the key-binding tap over scripted key sequences and compares the recorded stream with what
 * is expected. The golden cases each set up bindings or options, read a .events file of input and
 * expected output, and require run() to reproduce that output line for line. The other tests check
 * choosing the entry by current app, how key-ups are handled, skipped bad actions, the Caps Lock
 * notice, recovery after a tap time-out and the end of a zoom latch.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_state.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "key_stream.h"
#include "settings_fixtures.h"

namespace nv::engine::test {
namespace {

namespace events = platform::events;
using settings::BindAction;
namespace fx = settings::fixtures;

// The default binding turned into a hot key that sends key with the flags word mods.
BindAction hotkey(std::uint16_t key, std::uint64_t mods) {
  BindAction b = settings::defaultBindAction();
  b.isHotkey = true;
  b.hotkeyKey = key;
  b.hotkeyMod = mods;
  return b;
}

// Creates or overwrites the row at app, key and mod.
void bind(const std::string& app, std::uint64_t key, std::uint64_t mod, const BindAction& b) {
  settings::sharedApps().a.modify([&](settings::AppMap& m) { m[app].key[key][mod] = b; });
}

class KeyTapTest : public KeyStreamTest {
 protected:
  void SetUp() override {
    tap_ = addTap(0x1C00, keyBindingTap);
    ASSERT_TRUE(tap_);
  }
  // The golden files sit beside the fixtures directory, one per case name.
  std::filesystem::path goldenDir() { return nv::test::fixturesDir().parent_path() / "engine/golden/key_tap"; }
  events::EventTapRef tap_;
};

struct GoldenCase {
  const char* file;
  std::function<void()> setup;
};

class KeyTapGolden : public KeyTapTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(KeyTapGolden, Stream) {
  GetParam().setup();
  // golden.in feeds run and golden.out is the full list of expected lines.
  auto golden = readGoldenStream(goldenDir() / (std::string(GetParam().file) + ".events"));
  EXPECT_EQ(run(golden.in), golden.out);
}

// The setup for each case. The file name must match a .events file under goldenDir.
const GoldenCase kGoldenCases[] = {
    {"exact_hotkey",
     [] {
       bind("", 40, 0x10, hotkey(11, 0x40100));
       bind("", 40, 0, hotkey(8, 0x40100));
     }},
    {"loose_hotkey", [] { bind("", 0, 0, hotkey(1, 0x100100)); }},
    {"hotkey_autorepeat", [] { bind("", 40, 0, hotkey(11, 0x100100)); }},
    {"mod_clicks", [] { bind("", 3, 0, fx::modClick(0x100000, 1)); }},
    {"fn_keys",
     [] {
       auto url = fx::action("Url");
       // A Url row carries its target in appName.
       url.appName = "https://example.org";
       bind("", 96, 0, fx::action("Sleep"));
       bind("", 0, 0, url);
     }},
    {"own_modifiers", [] { bind("", 0, 0x10, fx::action("Sleep")); }},
    {"gain_switch",
     [] {
       settings::sharedOptions().optCsr.modify([](settings::OptCsr& c) { c.en = true; });
       settings::sharedApps().a.modify([](settings::AppMap& m) {
         m[""].cursorMod = 0x100000;
         m[""].cursorGain = 2.0;
       });
       // After the cursor option and the global modifier and gain are set, the acceleration
       // override is started.
       startAccelerationOverride();
     }},
    {"caps_lock", [] { test::fakeProgram().on.capslockNotif = [] { return true; }; }},
};

// The case's file name also serves as the test name.
INSTANTIATE_TEST_SUITE_P(KeyTap, KeyTapGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& info) { return std::string(info.param.file); });

// The default flags 0x100 are the flags printed in the expected lines for an unmodified key.
TimedEvent key(double t, bool down, std::uint16_t code, std::uint64_t flags = 0x100) {
  auto e = events::Event(down ? events::type::kKeyDown : events::type::kKeyUp);
  e.setIntegerValueField(events::field::kKeyboardKeycode, code);
  e.setFlags(flags);
  return {t, e};
}
TimedEvent flagsEvent(double t, std::uint16_t code, std::uint64_t flags) {
  auto e = events::Event(events::type::kFlagsChanged);
  e.setIntegerValueField(events::field::kKeyboardKeycode, code);
  e.setFlags(flags);
  return {t, e};
}

TEST_F(KeyTapTest, TheCurrentApplicationsEntryDecidesAndAGoneEntryFallsBackToTheGlobalOne) {
  bind("", 0, 0, fx::action("Sleep"));
  bind("com.example.editor", 0, 0, fx::action("Logout"));
  actions::curApp().appKey = "com.example.editor";
  // The current app's row wins over the global one. Only the action line appears, so both key
  // events were swallowed.
  auto out = run({key(0, true, 0), key(0.1, false, 0)});
  EXPECT_EQ(out, (std::vector<std::string>{"0.000 action name=Logout flags=0x0 phase=0 raise=0 text="}));
  // With the app entry erased, the same keys fall back to the global Sleep binding.
  settings::sharedApps().a.modify([](settings::AppMap& m) { m.erase("com.example.editor"); });
  out = run({key(0.2, true, 0), key(0.3, false, 0)});
  EXPECT_EQ(out, (std::vector<std::string>{"0.200 action name=Sleep flags=0x0 phase=0 raise=0 text="}));
}

TEST_F(KeyTapTest, AKeyUpWhoseDownWasNotConsumedPassesAndAConsumedOneIsSwallowedLater) {
  auto out = run({key(0, true, 0)});
  EXPECT_EQ(out, (std::vector<std::string>{"0.000 down key=0 flags=0x100"}));
  // The binding is added after a down that passed, and it does not catch the matching up.
  bind("", 0, 0, fx::action("Sleep"));
  out = run({key(0.1, false, 0)});
  EXPECT_EQ(out, (std::vector<std::string>{"0.100 up key=0 flags=0x100"}));
  // The binding goes away between down and up: the pending entry still takes the up.
  run({key(0.2, true, 0)});
  settings::sharedApps().a.modify([](settings::AppMap& m) { m[""].key.clear(); });
  out = run({key(0.3, false, 0)});
  EXPECT_TRUE(out.empty());
  // The swallowed up used up its pending entry, so none remains.
  EXPECT_TRUE(pendingKeyUps().empty());
}

TEST_F(KeyTapTest, BindingsWithActionsOutsideTheTableAreSkipped) {
  auto bad = fx::action("Sleep");
  // actionSel values 999 and -1 fall outside the action table. Both keys pass untouched and leave
  // no pending key-ups.
  bad.actionSel = 999;
  bind("", 0, 0, bad);
  bad.actionSel = -1;
  bind("", 1, 0, bad);
  auto out = run({key(0, true, 0), key(0.1, false, 0), key(0.2, true, 1)});
  EXPECT_EQ(out, (std::vector<std::string>{"0.000 down key=0 flags=0x100", "0.100 up key=0 flags=0x100",
                                           "0.200 down key=1 flags=0x100"}));
  EXPECT_TRUE(pendingKeyUps().empty());
}

TEST_F(KeyTapTest, CapsLockWithTheNoticeOffShowsNothing) {
  test::fakeProgram().on.capslockNotif = [] { return false; };
  // With the notice hook returning false, the flags change of key 57 passes and no notice line is
  // logged.
  auto out = run({flagsEvent(0, 57, 0x10100)});
  EXPECT_EQ(out, (std::vector<std::string>{"0.000 flags key=57 flags=0x10100"}));
}

TEST_F(KeyTapTest, ATimeOutSwitchesTheTapOnAgainAndForgetsTheHeldModifiersUntilTheNextChange) {
  run({flagsEvent(0, 55, 0x100108)});
  EXPECT_EQ(curModFlags(), 0x100108u);
  // A time-out forgets the current modifier flags but keeps the physical ones, and reports the key
  // tap as switched on.
  events::control::disableTapByTimeout(tap_);
  loop().runUntilIdle();
  EXPECT_EQ(curModFlags(), 0u);
  EXPECT_EQ(physModFlags(), 0x100108u);
  ASSERT_EQ(tapSwitches.size(), 1u);
  EXPECT_EQ(tapSwitches[0], std::make_pair(EngineTap::keyTap, true));
  // The fake hook only records the switch, so the test enables the tap itself before the next
  // change is sent.
  tap_->enable(true);
  run({flagsEvent(0.1, 56, 0x120108)});
  EXPECT_EQ(curModFlags(), 0x120108u);
}

TEST_F(KeyTapTest, ReleasingTheZoomModifierEndsAZoomLatch) {
  // A modifier's zoom with its magnify open.
  setZoomLatch(-1);
  setZoomLatchMod(0x40000);
  postMagnifyGesture(false, 0.1);
  // Pressing the latch modifier and then Shift keeps the latch. Flags 0x20100 lack 0x40000, so
  // releasing the latch modifier ends both the latch and the magnify.
  run({flagsEvent(0, 59, 0x40100), flagsEvent(0.1, 56, 0x60100)});
  EXPECT_EQ(zoomLatch(), -1);
  EXPECT_EQ(magnifyState(), 1);
  run({flagsEvent(0.2, 59, 0x20100)});
  EXPECT_EQ(zoomLatch(), 0);
  EXPECT_EQ(magnifyState(), 0) << "the magnify ended with the latch";
  // A latch held by a button is not the key tap's to end.
  setZoomLatch(4);
  postMagnifyGesture(false, 0.1);
  run({flagsEvent(0.3, 59, 0x40100), flagsEvent(0.4, 59, 0x100)});
  EXPECT_EQ(zoomLatch(), 4);
  EXPECT_EQ(magnifyState(), 1);
  // A latch held by button 4 ends only through releaseZoomOfButton(4).
  releaseZoomOfButton(4);
  EXPECT_EQ(zoomLatch(), 0);
  EXPECT_EQ(magnifyState(), 0);
}

}  // namespace
}  // namespace nv::engine::test
