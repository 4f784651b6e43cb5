/*
 * Checks keyboard synthesis by posting key combinations, held keys and symbolic hot keys, running
 * the fixture's loop, and comparing (type, key code, flags) tuples built by keys(). A modifier
 * key, picked by modifierKeyCode, brackets each key press and release with flags-changed events.
 * Hot keys are looked up in the machine description, and a disabled one is switched on only while
 * its events arrive. The last test covers the own-event marker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "actions/keystrokes.h"
#include "platform/hotkeys/symbolic_hotkeys.h"
#include "platform/machine_file.h"
#include "synthesis_fixture.h"

namespace nv::actions {
namespace {

namespace ev = platform::events;
namespace hk = platform::hotkeys;

// (type, key code, flags) of a posted key event.
using Key = std::tuple<std::int64_t, std::int64_t, std::uint64_t>;

std::vector<Key> keys(const std::vector<test::Arrival>& arrivals) {
  std::vector<Key> out;
  for (const auto& a : arrivals)
    out.emplace_back(a.event.type(), a.event.integerValueField(ev::field::kKeyboardKeycode), a.event.flags());
  return out;
}

constexpr std::uint64_t kCmd = 0x100000, kShift = 0x20000, kCtrl = 0x40000, kOpt = 0x80000, kFn = 0x800000,
                        kCaps = 0x10000;

class KeystrokeTest : public test::SynthesisTest {};

TEST_F(KeystrokeTest, ModifierKeyCodeTakesTheFirstModifierInPrecedenceOrder) {
  struct Case {
    std::uint64_t flags;
    std::uint16_t key;
  } cases[] = {{kCtrl | kCmd, 59}, {kShift | kCmd, 56}, {kCmd | kOpt, 55}, {kOpt | kFn, 58},
               {kFn | kCaps, 63},  {kCaps, 57},         {0, 55},           {0x100, 55}};
  // Precedence is Control, Shift, Command, Option, Fn, Caps Lock: kCmd | kOpt gives Command's 55,
  // and kFn | kCaps gives 63. With no modifier bit, as for 0 or 0x100, the result is 55.
  for (const auto& c : cases) EXPECT_EQ(modifierKeyCode(c.flags), c.key) << std::hex << c.flags;
}

TEST_F(KeystrokeTest, CombinationsPostModifierDownKeyDownKeyUpModifierUp) {
  struct Case {
    const char* name;
    std::uint64_t mods, extra;
    std::uint16_t key;
    std::vector<Key> expected;
  } cases[] = {
      {"plain K", 0, 0, 40, {{10, 40, 0}, {11, 40, 0}}},
      {"Command+Shift+K", kCmd | kShift, 0, 40,
       {{12, 56, kCmd | kShift}, {10, 40, kCmd | kShift}, {11, 40, kCmd | kShift}, {12, 56, 0x100}}},
      {"held modifiers join the flags", kCmd, kOpt, 1,
       {{12, 55, kCmd | kOpt}, {10, 1, kCmd | kOpt}, {11, 1, kCmd | kOpt}, {12, 55, 0x100}}},
      {"Fn only in extraFlags posts no modifier key", 0, kFn, 122, {{10, 122, kFn}, {11, 122, kFn}}},
      {"Control wins over Command", kCmd | kCtrl, 0, 2,
       {{12, 59, kCmd | kCtrl}, {10, 2, kCmd | kCtrl}, {11, 2, kCmd | kCtrl}, {12, 59, 0x100}}},
  };
  for (const auto& c : cases) {
    postKeyCombo(c.mods, c.extra, c.key, false);
    auto got = runFor(0);
    // A flags-changed pair is posted only when mods is nonzero, so Fn given only in extra travels
    // in the flags without a modifier key. Clicks differ: they post key 55 even with no modifiers.
    EXPECT_EQ(keys(got), c.expected) << c.name;
    for (const auto& a : got) EXPECT_EQ(a.event.source(), ev::SourceState::HidSystem) << c.name;
  }
}

TEST_F(KeystrokeTest, TwoCombinationsKeepTheirOwnOrderAndDoNotInterleave) {
  postKeyCombo(kCmd, 0, 8, false);    // Command-C
  postKeyCombo(kShift, 0, 9, false);  // Shift-V
  auto got = keys(runFor(0));
  ASSERT_EQ(got.size(), 8u);
  auto indexOf = [&](Key k) { return std::find(got.begin(), got.end(), k) - got.begin(); };
  // Order is checked by position rather than as one full list, so only the order within each
  // combination and the boundary checked below are fixed.
  EXPECT_LT(indexOf({12, 55, kCmd}), indexOf({10, 8, kCmd}));
  EXPECT_LT(indexOf({10, 8, kCmd}), indexOf({11, 8, kCmd}));
  EXPECT_LT(indexOf({11, 8, kCmd}), indexOf({12, 55, 0x100}));
  EXPECT_LT(indexOf({12, 56, kShift}), indexOf({10, 9, kShift}));
  EXPECT_LT(indexOf({10, 9, kShift}), indexOf({11, 9, kShift}));
  EXPECT_LT(indexOf({11, 9, kShift}), indexOf({12, 56, 0x100}));
  // The first combination is whole before the second begins: no key is down twice at once.
  EXPECT_LT(indexOf({12, 55, 0x100}), indexOf({12, 56, kShift}));
}

TEST_F(KeystrokeTest, HeldKeysPressAndReleaseApart) {
  struct Case {
    const char* name;
    std::uint64_t mods, extra;
    std::vector<Key> down, up;
  } cases[] = {
      {"plain", 0, 0, {{10, 40, 0}}, {{11, 40, 0}}},
      {"Command", kCmd, 0, {{12, 55, kCmd}, {10, 40, kCmd}}, {{11, 40, kCmd}, {12, 55, 0x100}}},
      // The release key comes from mods alone: Caps Lock, although Fn travels in the flags.
      {"Caps Lock with Fn extra", kCaps, kFn, {{12, 63, kCaps | kFn}, {10, 40, kCaps | kFn}},
       {{11, 40, kCaps | kFn}, {12, 57, 0x100}}},
  };
  for (const auto& c : cases) {
    // The down call posts the modifier press and the key down, and leaves both held until the up
    // call with the same arguments.
    postKeyDown(c.mods, c.extra, 40, false);
    EXPECT_EQ(keys(runFor(0)), c.down) << c.name;
    postKeyUp(c.mods, c.extra, 40);
    EXPECT_EQ(keys(runFor(0)), c.up) << c.name;
  }
}

TEST_F(KeystrokeTest, RepostAsKeyUpRewritesTypeAndFlags) {
  auto e = ev::Event::keyboard(ev::SourceState::HidSystem, 12, true);
  // The type becomes 11 while key code 12 stays, and mods and extra are ORed into the flags.
  repostAsKeyUp(e, kCmd, kFn);
  EXPECT_EQ(keys(runFor(0)), (std::vector<Key>{{11, 12, kCmd | kFn}}));
}

TEST_F(KeystrokeTest, SymbolicHotKeyPostsItsCombination) {
  // Look Up is Control-Command-D on a machine that was not told otherwise.
  postSymbolicHotKey(70, false);
  EXPECT_EQ(keys(runFor(0)), (std::vector<Key>{{12, 59, kCtrl | kCmd},
                                               {10, 2, kCtrl | kCmd},
                                               {11, 2, kCtrl | kCmd},
                                               {12, 59, 0x100}}));
  // Hot key 70 is on by default, so posting it switches nothing on or off.
  EXPECT_TRUE(hk::control::enableChanges().empty());
}

TEST_F(KeystrokeTest, ASwitchedOffHotKeyIsOnWhileItsKeysArriveAndOffAfterTheLast) {
  hk::control::setHotKey(70, {'d', 2, kCtrl | kCmd}, false);
  std::vector<bool> enabledAtArrival;
  auto watcher = ev::createTap(ev::TapLocation::AnnotatedSession, ev::TapPlacement::TailAppend, ev::TapOptions::ListenOnly,
                               ev::kMaskAllEvents, [&](ev::TapProxy, ev::EventType, ev::Event&) {
                                 // Records, as each posted event reaches the listen-only tail tap,
                                 // whether hot key 70 is enabled at that moment.
                                 enabledAtArrival.push_back(hk::isSymbolicHotKeyEnabled(70));
                                 return ev::TapResult::pass();
                               });
  watcher->runLoopSource()->addToMainLoop();
  postSymbolicHotKey(70, false);
  EXPECT_EQ(runFor(0).size(), 4u);
  EXPECT_EQ(enabledAtArrival, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(hk::isSymbolicHotKeyEnabled(70));
  // The hot key is switched on once before the first event and off once after the fourth, not once
  // per event.
  EXPECT_EQ(hk::control::enableChanges(), (std::vector<std::pair<std::int32_t, bool>>{{70, true}, {70, false}}));
}

TEST_F(KeystrokeTest, UnknownHotKeyPostsNothing) {
  postSymbolicHotKey(9999, false);
  EXPECT_TRUE(runFor(0.1).empty());
}

TEST_F(KeystrokeTest, HotKeysComeFromTheMachineDescription) {
  // Hot key 70 gets key code 5, modifiers 1048576 (that is 0x100000, or kCmd), and is disabled.
  test::writeMachineDescription(
      "<key>SymbolicHotKeys</key><dict><key>70</key><dict><key>keyCode</key><integer>5</integer>"
      "<key>modifiers</key><integer>1048576</integer><key>enabled</key><false/></dict>"
      "<key>x1</key><dict><key>keyCode</key><integer>1</integer></dict></dict>");
  hk::control::reset();
  // With no character given, the value's first field is 0xFFFF; 71 is absent from the description
  // and yields no value.
  EXPECT_EQ(hk::symbolicHotKeyValue(70), (hk::HotKeyValue{0xFFFF, 5, kCmd}));
  EXPECT_FALSE(hk::isSymbolicHotKeyEnabled(70));
  EXPECT_FALSE(hk::symbolicHotKeyValue(71));
}

TEST_F(KeystrokeTest, ModifierReleasesAndKeysAreMarkedAsTheProgramsOwn) {
  // Shift comes before Command in precedence, so the release posts one flags-changed event for key
  // 56 with flags 0x100, first in the run.
  releaseModifiers(kCmd | kShift);
  postKeyCombo(kCmd, 0, 8, false);
  auto got = runFor(0.01);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(keys(got).front(), (Key{12, 56, 0x100}));
  for (const auto& a : got) EXPECT_TRUE(isOwnEvent(a.event)) << a.event.type();
  // A scroll event keeps its sender: there the marker means a diverted device control.
  auto scroll = ev::Event::scrollWheel(ev::SourceState::HidSystem, ev::ScrollUnit::Pixel, 1, 3, 0);
  markOwnEvent(scroll);
  EXPECT_FALSE(isOwnEvent(scroll));
}

}  // namespace
}  // namespace nv::actions
