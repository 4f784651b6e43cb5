/*
 * Performs named actions through the executor on a simulated loop and checks what they leave
 * behind: events that reach applications, system Apple events, shell commands, launches, opened
 * URLs, input-source selection, microphone state and accessibility actions. ExecutorTest resets
 * the display link, synthetic gestures, Dock swipe and shell state both when it is built and when
 * it is destroyed, and parks the cursor at (500, 400). Its run helper performs one action, runs
 * the loop for a given time and turns each arrival into a line through describe, timed from the
 * moment the action was performed. Most tests compare those lines, or the platform's recorded
 * calls, with expected lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/dock_observer.h"
#include "actions/keystrokes.h"
#include "actions/open_actions.h"
#include "actions/shell_state.h"
#include "actions/system_actions.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/synthetic_gestures.h"
#include "executor/dock_swipe.h"
#include "executor/executor.h"
#include "platform/accessibility/ax.h"
#include "platform/audio/audio_hardware.h"
#include "platform/events/system_defined.h"
#include "platform/home/home.h"
#include "platform/inputsources/input_sources.h"
#include "platform/launchservices/launch_services.h"
#include "platform/machine/machine.h"
#include "platform/machine_file.h"
#include "platform/system/system_requests.h"
#include "support/fake_shell.h"
#include "support/process.h"
#include "actions/synthesis_fixture.h"

namespace nv::actions {
namespace {

namespace ev = platform::events;
namespace fs = std::filesystem;

// One line per event that reached the applications: the time in milliseconds since the action,
// then its type and the fields that matter for that type.
std::string describe(const test::Arrival& a, double start) {
  const auto& e = a.event;
  char buf[256];
  // Rounds to the nearest millisecond, so an arrival 0.0299 s after start reads as 30 and one at
  // exactly start reads as 0.
  const int ms = static_cast<int>(std::lround((a.time - start) * 1000));
  // Key, key-up and flags events print keycode and flags; system-defined events print data1 and
  // flags; scroll events print several numbered fields and flags; gestures print three numbered
  // fields; every other type is printed as a mouse event with button and click state.
  switch (e.type()) {
    case ev::type::kKeyDown:
    case ev::type::kKeyUp:
    case ev::type::kFlagsChanged:
      std::snprintf(buf, sizeof buf, "%d key%u %lld %#llx", ms, e.type(),
                    static_cast<long long>(e.integerValueField(ev::field::kKeyboardKeycode)),
                    static_cast<unsigned long long>(e.flags()));
      break;
    case ev::type::kSystemDefined:
      std::snprintf(buf, sizeof buf, "%d sys %#llx %#llx", ms,
                    static_cast<long long>(e.integerValueField(ev::field::kSystemDefinedData1)),
                    static_cast<unsigned long long>(e.flags()));
      break;
    case ev::type::kScrollWheel:
      std::snprintf(buf, sizeof buf, "%d scroll v%lld/%lld/%g h%lld/%lld/%g cont%lld %#llx", ms,
                    static_cast<long long>(e.integerValueField(11)), static_cast<long long>(e.integerValueField(96)),
                    e.doubleValueField(93), static_cast<long long>(e.integerValueField(12)),
                    static_cast<long long>(e.integerValueField(97)), e.doubleValueField(94),
                    static_cast<long long>(e.integerValueField(88)), static_cast<unsigned long long>(e.flags()));
      break;
    case ev::type::kGesture:
      std::snprintf(buf, sizeof buf, "%d gesture hid%lld phase%lld dir%lld", ms,
                    static_cast<long long>(e.integerValueField(110)), static_cast<long long>(e.integerValueField(132)),
                    static_cast<long long>(e.integerValueField(115)));
      break;
    default:
      std::snprintf(buf, sizeof buf, "%d mouse%u b%lld click%lld", ms, e.type(),
                    static_cast<long long>(e.integerValueField(ev::field::kButtonNumber)),
                    static_cast<long long>(e.integerValueField(ev::field::kClickState)));
  }
  // snprintf truncates anything past 255 characters, and the returned string copies the buffer up
  // to its terminator.
  return buf;
}

// gtest builds a new fixture for each test, so the constructor and destructor resets bracket every
// test and nothing one test leaves reaches the next.
class ExecutorTest : public test::SynthesisTest {
 protected:
  ExecutorTest() {
    engine::resetDisplayLink();
    engine::resetSyntheticGestures();
    resetDockSwipe();
    resetShellState();
    // A known pointer position matters to actions that act on the window under the pointer.
    ev::warpCursor({500, 400});
  }
  ~ExecutorTest() override {
    engine::resetDisplayLink();
    engine::resetSyntheticGestures();
    resetDockSwipe();
    resetShellState();
  }

  // The argument order here is phase then flags, while performNamedAction takes flags then phase.
  // The result of actionId is dereferenced without a check, so action must be a name it knows.
  std::vector<std::string> run(const char* action, std::int64_t phase = 0, std::uint64_t flags = 0,
                               std::optional<std::string> text = std::nullopt, double seconds = 0.1) {
    // Taken before the action runs, so events posted synchronously by the action read as 0 ms.
    const double start = loop().now();
    performNamedAction(*actionId(action), false, flags, phase, text);
    std::vector<std::string> out;
    // The default 0.1 s window covers the latest expected arrival in the table, Triple Click's
    // last pair at 66 ms.
    for (const auto& a : runFor(seconds)) out.push_back(describe(a, start));
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(ExecutorTest, ActionsPostTheirEvents) {
  struct Case {
    const char* action;
    std::int64_t phase;
    std::uint64_t flags;
    Lines expected;
  } cases[] = {
      {"Double Click", 0, 0, {"0 mouse1 b0 click0", "0 mouse2 b0 click0", "30 mouse1 b0 click2", "30 mouse2 b0 click2"}},
      {"Triple Click", 0, 0,
       {"0 mouse1 b0 click0", "0 mouse2 b0 click0", "16 mouse1 b0 click2", "16 mouse2 b0 click2", "66 mouse1 b0 click3",
        "66 mouse2 b0 click3"}},
      {"Look Up", 0, 0, {"0 key12 59 0x140000", "0 key10 2 0x140000", "0 key11 2 0x140000", "0 key12 59 0x100"}},
      {"Smart Zoom", 0, 0, {"0 gesture hid22 phase0 dir0"}},
      {"Swipe Back", 0, 0, {"0 gesture hid16 phase1 dir4", "10 gesture hid16 phase4 dir0"}},
      {"Swipe Forward", 0, 0, {"0 gesture hid16 phase1 dir8", "10 gesture hid16 phase4 dir0"}},
      {"Scroll Left", 0, 0x100000, {"0 scroll v0/0/0 h1/2/0.2 cont0 0x100000"}},
      {"Scroll Right", 0, 0, {"0 scroll v0/0/0 h-1/-2/-0.2 cont0 0"}},
      {"Media Previous", 0, 0, {"0 sys 0x120a00 0x100", "0 sys 0x120b00 0x100"}},
      {"Media Next", 0, 0, {"0 sys 0x110a00 0x100", "0 sys 0x110b00 0x100"}},
      {"Media Play/Pause", 0, 0, {"0 sys 0x100a00 0x100", "0 sys 0x100b00 0x100"}},
      {"Volume Mute", 0, 0, {"0 sys 0x70a00 0x100", "0 sys 0x70b00 0x100"}},
      {"Volume Up", 0, 0, {"0 sys 0xa00 0x100", "0 sys 0xb00 0x100"}},
      {"Volume Down", 0, 0, {"0 sys 0x10a00 0x100", "0 sys 0x10b00 0x100"}},
      {"Backlight Up", 0, 0, {"0 sys 0x20a00 0x100", "0 sys 0x20b00 0x100"}},
      {"Backlight Down", 0, 0, {"0 sys 0x30a00 0x100", "0 sys 0x30b00 0x100"}},
      {"Volume Up Continuous", 0, 0, {"0 sys 0xa00 0xa0122", "0 sys 0xb00 0xa0122"}},
      {"Volume Down Continuous", 0, 0, {"0 sys 0x10a00 0xa0122", "0 sys 0x10b00 0xa0122"}},
      {"Backlight Up Continuous", 0, 0, {"0 sys 0x20a00 0xa0122", "0 sys 0x20b00 0xa0122"}},
      {"Backlight Down Continuous", 0, 0, {"0 sys 0x30a00 0xa0122", "0 sys 0x30b00 0xa0122"}},
      {"App Switch", 0, 0, {"0 key10 48 0x100108", "0 key11 48 0x100108"}},
      {"App Switch", 1, 0, {"0 key10 48 0x12010a", "0 key11 48 0x12010a"}},
      {"App Switch", 2, 0, {"0 key12 55 0x100"}},
      {"App Switch", 3, 0, {"0 key12 55 0x100108"}},
      {"App Switch", 4, 0, {"0 key12 55 0x12010a"}},
      {"App Switch", 5, 0, {}},
      {"App Switch", -1, 0, {}},
      {"Do Nothing", 0, 0, {}},
      {"3 Finger Swipe L", 0, 0, {}},
      {"2 Finger Scroll", 0, 0, {}},
      {"Pan", 0, 0, {}},
      {"Mod Clicks", 0, 0, {}},
      {"Cmd Click", 0, 0, {}},
      {"Extra Keys", 0, 0, {}},
  };
  // The phase is streamed with the name because App Switch appears seven times with phases 0 to 5
  // and -1.
  for (const auto& c : cases) EXPECT_EQ(run(c.action, c.phase, c.flags), c.expected) << c.action << " " << c.phase;
}

TEST_F(ExecutorTest, DoubleClickPostsTheProgramsOwnClicksWithoutSwitchingTheLeftTapOff) {
  // Called directly rather than through run so the tap state can be checked before the loop
  // delivers anything.
  performNamedAction(*actionId("Double Click"), false, 0, 0, std::nullopt);
  EXPECT_TRUE(tap().isEnabled());
  auto got = runFor(0.1);
  // Four arrivals, the down and up of each click, as in the table's Double Click row.
  ASSERT_EQ(got.size(), 4u);
  // Each arrival must be recognised as the program's own event.
  for (const auto& a : got) EXPECT_TRUE(isOwnEvent(a.event)) << a.event.type();
  EXPECT_TRUE(tap().isEnabled());
}

TEST_F(ExecutorTest, UnknownIdsDoNothing) {
  // These three ids are treated as unknown here; even with the second argument true and text
  // given, nothing arrives within 0.1 s.
  for (ActionId id : {-1, 58, 1000}) performNamedAction(id, true, 0, 0, std::string("x"));
  EXPECT_TRUE(runFor(0.1).empty());
}

TEST_F(ExecutorTest, ActionsThatReachTheSystemLeaveItsRecords) {
  namespace sys = platform::system;
  run("Sleep");
  run("Logout");
  // The records keep call order, Sleep before Logout.
  EXPECT_EQ(sys::control::appleEvents(),
            (std::vector<sys::AppleEvent>{{sys::fourCharCode("aevt"), sys::fourCharCode("slep")},
                                          {sys::fourCharCode("aevt"), sys::fourCharCode("rlgo")}}));

  auto log = platform::home() / "zsh.log";
  fs::create_directories(platform::home() / "Root/bin");
  // A script under the simulated root appends its arguments to zsh.log, so the test can read the
  // command that Screen Off passes to the shell.
  std::ofstream(platform::home() / "Root/bin/zsh") << "#!/bin/sh\necho \"$*\" >> \"" << log.string() << "\"\n";
  // owner_all makes the script executable; without the execute bit the command could not run and
  // the log would stay empty.
  fs::permissions(platform::home() / "Root/bin/zsh", fs::perms::owner_all);
  run("Screen Off");
  std::ifstream in(log);
  std::string line;
  // Only the first line is read, so exactly one shell invocation is checked.
  std::getline(in, line);
  EXPECT_EQ(line, "-c pmset displaysleepnow");

  auto lib = platform::home() / "Root/System/Library/PrivateFrameworks/login.framework/Versions/Current/login";
  fs::create_directories(lib.parent_path());
  // The library is put at the path under the simulated root that Lock Screen uses; the test only
  // checks that a screen-locked file appears in home afterwards.
  fs::copy_file(NV_LOGIN_STANDIN, lib);
  run("Lock Screen");
  EXPECT_TRUE(fs::exists(platform::home() / "screen-locked"));

  setAppList({{"file:///Applications/Notes.app", "Notes", "com.apple.Notes"}});
  run("App Launch", 0, 0, std::string("Notes"));
  run("App Launch", 0, 0, std::string("Nope"));
  run("App Launch");
  // Only the name matching the list entry launches; an unknown name and a missing text both launch
  // nothing, leaving one URL.
  EXPECT_EQ(platform::launchservices::control::launchedApplications(),
            std::vector<std::string>{"file:///Applications/Notes.app"});
  // Emptied so the app list does not leak into later actions in this test.
  setAppList({});

  run("Url", 0, 0, std::string("https://example.com"));
  run("Url");
  // Url without text opens nothing, so only the one URL is recorded.
  EXPECT_EQ(platform::launchservices::control::openedURLs(), std::vector<std::string>{"https://example.com"});
}

TEST_F(ExecutorTest, InputSourceSwitchSelectsTheNextSourceRoundTheList) {
  namespace is = platform::inputsources;
  is::control::setInputSources({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  // Lets the loop take in the new sources before the list is built from them.
  loop().runUntilIdle();
  inputSources() = is::createInputSourceList(is::Filter{.selectCapable = true}, false);
  struct Case {
    std::int64_t index;
    const char* selected;
  } cases[] = {{0, "b"}, {2, "a"}, {-1, "a"}, {1, "c"}};
  for (const auto& c : cases) {
    // Traced cases: index 0 selects b, 2 (the last) wraps to a, -1 selects a as if before the
    // first, and 1 selects c.
    currentInputSourceIndex() = c.index;
    run("IM Switch");
    EXPECT_EQ(is::currentKeyboardInputSource()->id, c.selected) << c.index;
  }
  inputSources().clear();
  run("IM Switch");
  // With the cached list empty, the switch leaves the selection where the last case put it, c.
  EXPECT_EQ(is::currentKeyboardInputSource()->id, "c");
}

TEST_F(ExecutorTest, MuteMicOnlyFromSystem15On) {
  std::vector<bool> shown;
  nv::test::fakeShell().on.setMicItemVisible = [&](bool v) { shown.push_back(v); };
  // On 14.6 the recorded control value is false and the menu item is never shown; on 15.0 it is
  // true and shown once.
  platform::Machine::current().setOsVersion("14.6");
  run("Mute Mic");
  // The global queue is drained before the loop runs, because the mute work is queued there and
  // its display result comes back to the main loop.
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_EQ(platform::audio::control::controlValues(), std::vector<bool>{false});
  platform::Machine::current().setOsVersion("15.0");
  run("Mute Mic");
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_EQ(platform::audio::control::controlValues(), std::vector<bool>{true});
  EXPECT_EQ(shown, std::vector<bool>{true});
}

}  // namespace
}  // namespace nv::actions

namespace nv::actions {
namespace {

TEST_F(ExecutorTest, ZoomStepsMagnifyAndEndAfterTheLastStep) {
  std::vector<std::string> seen;
  const double start = loop().now();
  performNamedAction(*actionId("Zoom In"), false, 0, 0, std::nullopt);
  // Advances 0.1 s so the Zoom Out step lands at 100 ms.
  loop().advance(0.1);
  performNamedAction(*actionId("Zoom Out"), false, 0, 0, std::nullopt);
  for (const auto& a : runFor(0.5)) {
    // Only gesture events whose field 110 equals 8 are kept; other events from the two actions are
    // ignored.
    if (a.event.type() != ev::type::kGesture || a.event.integerValueField(110) != 8) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld phase%lld %+.2f", std::lround((a.time - start) * 1000),
                  static_cast<long long>(a.event.integerValueField(132)), a.event.doubleValueField(113));
    seen.push_back(buf);
  }
  ASSERT_FALSE(seen.empty());
  // The last step at 100 ms plus 0.3 s puts the end at 400 ms, with the value back at zero.
  EXPECT_EQ(seen.back(), "400 phase4 +0.00") << "the gesture ends 0.3 s after the last step";
  // The Zoom Out step shows up at 100 ms in phase 2 with -0.05.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "100 phase2 -0.05"), seen.end());
}

TEST_F(ExecutorTest, FullscreenWindowFlipsTheWindowUnderThePointer) {
  // One application, pid 500, with window 7 at the origin 1000 by 800 and not full screen, so the
  // parked pointer at (500, 400) is inside it.
  test::writeMachineDescription(
      "<key>RunningApplications</key><array><dict><key>pid</key><integer>500</integer>"
      "<key>bundleIdentifier</key><string>com.example.editor</string></dict></array>"
      "<key>Windows</key><array><dict><key>number</key><integer>7</integer><key>pid</key><integer>500</integer>"
      "<key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>1000</real>"
      "<key>height</key><real>800</real></dict></array>"
      "<key>Accessibility</key><array><dict><key>pid</key><integer>500</integer><key>elements</key><array>"
      "<dict><key>role</key><string>AXWindow</string><key>window</key><integer>7</integer>"
      "<key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>1000</real>"
      "<key>height</key><real>800</real><key>fullScreen</key><false/></dict></array></dict></array>");
  // Clears earlier recorded accessibility actions so only this test's calls are compared.
  platform::ax::control::reset();
  ev::warpCursor({500, 400});
  run("Fullscreen Window");
  run("Zoom Window");  // the window has no full-screen button to zoom with
  // One fullScreen action on window 7 with value 1 is recorded, and Zoom Window adds none.
  EXPECT_EQ(platform::ax::control::actions(), std::vector<std::string>{"fullScreen 7 1"});
}

TEST_F(ExecutorTest, ZoomWindowPressesTheFullScreenButtonOfTheWindowUnderThePointer) {
  // Builds an accessibility window 400 by 400 at x with y 0, with the given button keys appended.
  auto window = [](int number, double x, const char* buttons) {
    return "<dict><key>role</key><string>AXWindow</string><key>window</key><integer>" + std::to_string(number) +
           "</integer><key>x</key><real>" + std::to_string(x) +
           "</real><key>y</key><real>0</real><key>width</key><real>400</real><key>height</key><real>400</real>" +
           buttons + "</dict>";
  };
  // Builds the matching window-list entry owned by pid 500.
  auto listed = [](int number, double x) {
    return "<dict><key>number</key><integer>" + std::to_string(number) + "</integer><key>pid</key><integer>500</integer>"
           "<key>x</key><real>" + std::to_string(x) + "</real><key>y</key><real>0</real><key>width</key><real>400</real>"
           "<key>height</key><real>400</real></dict>";
  };
  test::writeMachineDescription(
      "<key>RunningApplications</key><array><dict><key>pid</key><integer>500</integer>"
      "<key>bundleIdentifier</key><string>com.example.editor</string></dict></array>"
      "<key>Windows</key><array>" + listed(7, 0) + listed(8, 500) + "</array>"
      "<key>Accessibility</key><array><dict><key>pid</key><integer>500</integer><key>elements</key><array>" +
      window(7, 0, "<key>fullScreenButton</key><true/>") + window(8, 500, "<key>zoomButton</key><true/>") +
      "</array></dict></array>");
  platform::ax::control::reset();
  // (200, 200) lies inside window 7, which spans x 0 to 400.
  ev::warpCursor({200, 200});
  run("Zoom Window");
  // The two presses record value 1 then 0 for window 7.
  run("Zoom Window");
  // Window 8 declares only a zoom button: "Zoom Window" uses the full-screen button alone.
  ev::warpCursor({700, 200});
  // (700, 200) lies inside window 8, which spans x 500 to 900, and adds nothing to the record.
  run("Zoom Window");
  EXPECT_EQ(platform::ax::control::actions(), (std::vector<std::string>{"zoom 7 1", "zoom 7 0"}));
}

}  // namespace
}  // namespace nv::actions
