// Input the program lets through or posts is never left held: each case drives the program's own
// wiring (engine, actions, taps, the input script and the session record) with stored bindings,
// ends with a release, a tap time-out, a sleep or a quit, and checks the session record.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "actions/clicks.h"
#include "actions/shell_state.h"
#include "vocabulary/action_table.h"
#include "app/action_wiring.h"
#include "app/app_delegate.h"
#include "app/engine_wiring.h"
#include "app/event_taps.h"
#include "app/lifecycle.h"
#include "app/shell_window_rules.h"
#include "app/shell_windows.h"
#include "engine/delivered_input.h"
#include "engine/display_timing.h"
#include "engine/engine.h"
#include "engine/held_buttons.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/key_tap.h"
#include "engine/program.h"
#include "platform/accessibility/ax.h"
#include "platform/display/displays.h"
#include "platform/events/harness.h"
#include "platform/machine_file.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/ui_highlights.h"
#include "support/session_checker.h"
#include "support/binding_builders.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

namespace ev = platform::events;
using settings::ActDir;
using settings::ActGes;
using settings::BindAction;

constexpr std::uint64_t kCmd = 0x100000, kAlt = 0x80000, kShift = 0x20000;

// One scripted input event.
struct In {
  double t;
  // Tab: the settings panel shows tab a (its monitor starts); Close: the panel closes on tab a;
  // Call: only the call below.
  enum Kind { Down, Up, Key, KeyUp, Flags, Wheel, Tilt, FixedWheel, Drag, DragX, TapTimeout, Tab, Close, Call } kind;
  std::int64_t a = 0;
  std::uint64_t flags = 0;
  double v = 0;
  // Run at t on the main loop instead of an input (Tab and Close make their own).
  std::function<void()> call = nullptr;
};

std::string entry(const In& in) {
  std::int64_t type = 0;
  std::vector<std::pair<int, std::string>> fields;
  auto num = [](auto v) {
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
  };
  auto integer = [&](int f, std::int64_t v) { fields.push_back({f, "<integer>" + num(v) + "</integer>"}); };
  auto real = [&](int f, double v) { fields.push_back({f, "<real>" + num(v) + "</real>"}); };
  if (in.kind == In::Tab || in.kind == In::Close || in.kind == In::Call) return "";
  if (in.kind == In::TapTimeout)
    return "<dict><key>time</key><real>" + num(in.t) + "</real><key>system</key><string>tapTimeout</string></dict>\n";
  switch (in.kind) {
    case In::TapTimeout: case In::Tab: case In::Close: case In::Call: break;
    case In::Down: type = in.a == 0 ? 1 : in.a == 1 ? 3 : 25; integer(3, in.a); break;
    case In::Up: type = in.a == 0 ? 2 : in.a == 1 ? 4 : 26; integer(3, in.a); break;
    case In::Key: type = 10; integer(9, in.a); break;
    case In::KeyUp: type = 11; integer(9, in.a); break;
    case In::Flags: type = 12; integer(9, in.a); break;
    case In::Wheel: type = 22; integer(11, in.a); real(93, static_cast<double>(in.a)); integer(96, in.a * 10);
      integer(87, 4242); break;
    case In::FixedWheel: type = 22; integer(11, 1); real(93, in.v); integer(96, 10); integer(87, 4242); break;
    case In::Drag: type = in.a == 0 ? 6 : in.a == 1 ? 7 : 27; integer(3, in.a); integer(4, static_cast<std::int64_t>(in.v));
      integer(5, static_cast<std::int64_t>(in.v)); break;
    case In::DragX: type = in.a == 0 ? 6 : in.a == 1 ? 7 : 27; integer(3, in.a);
      integer(4, static_cast<std::int64_t>(in.v)); break;
    case In::Tilt: type = 22; integer(12, in.a); real(94, static_cast<double>(in.a)); integer(97, in.a * 10);
      integer(87, 4242); break;
  }
  std::string out = "<dict><key>time</key><real>" + num(in.t) + "</real><key>type</key><integer>" +
                    std::to_string(type) + "</integer><key>location</key><array><real>300</real><real>200</real>" +
                    "</array><key>flags</key><integer>" + std::to_string(in.flags) + "</integer><key>fields</key><dict>";
  for (const auto& [f, v] : fields) out += "<key>" + std::to_string(f) + "</key>" + v;
  return out + "</dict></dict>\n";
}


// QuitBegun: a call in the script began the quit; the loop then runs until the program's would end.
enum class End { Release, Timeout, Sleep, Quit, QuitBegun };

class HeldInputTest : public HomeTest {
 protected:
  void TearDown() override {
    ev::stopHarness();
    engine::resetEngine();
    actions::resetClicks();
    app::resetEventTaps();
    actions::resetShellState();
    loop().runUntilIdle();
  }

  settings::AnApp& app() { return apps_[""]; }

  // Runs the script through the program's wiring and ends it; the session record's events.
  std::vector<SessionEvent> run(const std::vector<In>& script, End end, double settle = 0.6,
                                const std::string& machine = "", const std::function<void()>& wired = nullptr) {
    {
      std::ofstream out(home_.path() / "script.plist");
      out << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)" << "\n";
      for (const auto& in : script) out << entry(in);
      out << "</array></plist>\n";
    }
    writeMachineDescription("<key>InputScript</key><string>script.plist</string>" + machine);
    platform::ax::control::reset();
    platform::display::control::reset();
    engine::resetEngine();
    actions::resetShellState();
    actions::resetClicks();
    settings::setSharedApps(std::make_shared<settings::Apps>());
    settings::sharedApps().a.modify([&](settings::AppMap& m) { m = apps_; });
    settings::sharedOptions().longPressPeriod.set(0.5);
    settings::sharedOptions().longPressRepeatInterval.set(0.03);

    app::resetEventTaps();
    // No monitor of the settings window runs and no row is highlighted at the start.
    engine::resetButtonMonitor();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    engine::resetKeyTap();
    settings::sharedBtnHighlighted().h = settings::BtnHilited{};
    settings::sharedKeyHighlighted().h = settings::KeyHilited{};
    loop().clearQuitRequest();
    app::installEngine();
    app::installActions();
    engine::watchDeliveredInput();
    if (wired) wired();
    for (auto id : {app::TapId::scrollTap, app::TapId::keyTap, app::TapId::otherBtnTap, app::TapId::leftTap,
                    app::TapId::rightTap})
      app::updateEventTap(id);
    ev::startHarness();
    // The settings panel's tabs, as the panel starts and stops their monitors.
    for (const auto& in : script) {
      if (in.kind == In::Tab) loop().postAfter(in.t, [tab = in.a] { app::startTabMonitor(tab); });
      if (in.kind == In::Close) loop().postAfter(in.t, [tab = in.a] { app::stopTabMonitors(tab); });
      if (in.call) loop().postAfter(in.t, in.call);
    }
    engine::refreshDisplayTiming();
    double last = 0;
    for (const auto& in : script) last = std::max(last, in.t);
    loop().advance(last + 0.05);
    switch (end) {
      case End::Release: break;
      case End::Timeout:
        for (auto id : {app::TapId::otherBtnTap, app::TapId::keyTap, app::TapId::leftTap, app::TapId::rightTap})
          ev::control::disableTapByTimeout(app::tapPair(id).tap);
        break;
      case End::Sleep: app::onSystemSleep(); break;
      case End::Quit:
        app::quitApplication();
        [[fallthrough]];
      case End::QuitBegun:
        // The loop ends where the program's would: nothing after that is recorded.
        EXPECT_TRUE(runUntilQuit());
        ev::stopHarness();
        break;
    }
    if (end != End::Quit && end != End::QuitBegun) loop().advance(settle);
    inputStopped_ = loop().now();
    loop().advance(1.0);
    ev::stopHarness();
    return readSession(platform::home() / "run" / "session.jsonl");
  }

  // The record is sound, and nothing arrived after the input stopped and the program settled.
  void expectSound(const std::vector<SessionEvent>& events, const std::string& what) {
    CheckOptions o;
    o.quietAfter = -1;
    auto faults = checkSession(events, o);
    if (std::getenv("NV_DUMP_SESSION"))
      for (const auto& e : events) {
        std::string f;
        for (const auto& [k, v] : e.fields) f += " " + std::to_string(k) + "=" + std::to_string(v);
        std::fprintf(stderr, "%s %.3f type=%u flags=0x%llx%s\n", what.c_str(), e.time, e.type,
                     static_cast<unsigned long long>(e.flags), f.c_str());
      }
    for (const auto& f : faults) ADD_FAILURE() << what << ": " << f;
    for (const auto& e : events)
      if (e.time > inputStopped_ - startTime() + 1e-6) {
        ADD_FAILURE() << what << ": event of type " << e.type << " at " << e.time << " after the input stopped";
        break;
      }
  }
  double startTime() const { return 0; }

  settings::AppMap apps_;
  double inputStopped_ = 0;
};

std::size_t count(const std::vector<SessionEvent>& events, std::uint32_t type, int field = -1, double value = 0) {
  std::size_t n = 0;
  for (const auto& e : events)
    if (e.type == type && (field < 0 || e.field(field) == value)) ++n;
  return n;
}

// A release that came while a long press repeated synthetic clicks of another button ends the
// repeat; every click the repeat posted is whole.
TEST_F(HeldInputTest, ALongPressRepeatingModClicksStopsAtTheRelease) {
  auto lp = modClick(0, 3);
  lp.multiShot = true;
  app().btn[7][0][ActGes::LongPress][ActDir::None] = lp;
  for (double release : {0.99, 1.0, 1.01, 1.013, 1.02}) {
    auto events = run({{0.0, In::Down, 7}, {release, In::Up, 7}}, End::Release);
    expectSound(events, "release at " + std::to_string(release));
    EXPECT_GT(count(events, 25, 3, 2), 5u) << "the repeat clicked";
    EXPECT_EQ(engine::heldButtons().size(), 0u);
  }
}

// A click binding fired at the press holds its key (or its click) until the release; a time-out,
// a sleep or a quit before it releases it instead.
TEST_F(HeldInputTest, WhatAClickBindingHoldsIsReleasedAtTimeOutSleepAndQuit) {
  app().btn[2][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 8);
  app().btn[4][0][ActGes::Click][ActDir::None] = modClick(kAlt, 1);
  for (End end : {End::Timeout, End::Sleep, End::Quit}) {
    for (std::int64_t b : {2, 4}) {
      // Button 6 (unbound) is held around it: its press reached the applications.
      auto events = run({{0.0, In::Down, 6}, {0.1, In::Down, b}}, end);
      const std::string what = "button " + std::to_string(b) + " end " + std::to_string(static_cast<int>(end));
      expectSound(events, what);
      // The key, or the click, went down once.
      EXPECT_EQ(b == 2 ? count(events, 10, 9, 8) : count(events, 1), 1u) << what;
    }
  }
}

// The program's own keys are not bound again: a button bound to Command-33 posts Command-33
// even when that combination is bound to another key, and nothing stays down.
TEST_F(HeldInputTest, BindingsDoNotApplyToTheProgramsOwnKeys) {
  app().btn[3][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 33);
  app().key[33][kCmd >> 16] = hotkey(kCmd | kAlt, 27);
  auto events = run({{0.0, In::Down, 3}, {0.1, In::Down, 4}, {0.2, In::Up, 4}, {0.3, In::Up, 3}}, End::Release);
  expectSound(events, "own keys");
  EXPECT_EQ(count(events, 10, 9, 33), 1u);
  EXPECT_EQ(count(events, 10, 9, 27), 0u);
  // The user's own Command-33 still takes the binding.
  events = run({{0.0, In::Key, 33, kCmd}, {0.1, In::KeyUp, 33, kCmd}}, End::Release);
  expectSound(events, "user key");
  EXPECT_EQ(count(events, 10, 9, 27), 1u);
}

// A key bound to a "Mod Clicks" click, pressed with Shift held: the click goes down with the key
// and up with it, once; the user's Shift stays theirs.
TEST_F(HeldInputTest, AModClicksKeyWithAnExtraModifierHoldsItsClickWithTheKey) {
  app().key[40][0] = modClick(kCmd, 1);
  auto events = run({{0.0, In::Flags, 56, kShift},
                     {0.1, In::Key, 40, kShift},
                     {0.2, In::KeyUp, 40, kShift},
                     {0.3, In::Flags, 56, 0}},
                    End::Release);
  expectSound(events, "mod clicks key");
  EXPECT_EQ(count(events, 1), 1u);
  EXPECT_EQ(count(events, 2), 1u);
  for (End end : {End::Timeout, End::Sleep, End::Quit}) {
    events = run({{0.0, In::Key, 40}}, end);
    expectSound(events, "mod clicks key held, end " + std::to_string(static_cast<int>(end)));
  }
}

// Presses the applications saw get their release, whatever the engine made of the button since.
TEST_F(HeldInputTest, APressThatReachedTheApplicationsGetsItsRelease) {
  // A tilt while an unbound button is held.
  app().btn[3][0][ActGes::Click][ActDir::None] = action("Volume Up");
  auto events = run({{0.0, In::Down, 5}, {0.1, In::Tilt, 1}, {0.2, In::Up, 5}}, End::Release);
  expectSound(events, "tilt");
  // A chord press with no binding under the held modifiers.
  const std::uint64_t chord = engine::kChordBit | (3u << 8);
  app().btn[4][chord][ActGes::Click][ActDir::None] = action("Volume Down");
  events = run({{0.0, In::Down, 3}, {0.1, In::Down, 4, kShift}, {0.2, In::Up, 4, kShift}, {0.3, In::Up, 3}},
               End::Release);
  expectSound(events, "chord under Shift");
  // Held buttons at a time-out, sleep and quit.
  for (End end : {End::Timeout, End::Sleep, End::Quit}) {
    events = run({{0.0, In::Down, 5}, {0.05, In::Down, 0}, {0.1, In::Down, 1}}, end);
    expectSound(events, "plain buttons end " + std::to_string(static_cast<int>(end)));
  }
}

// A quit that begins while the script's next press is already due: the press's turn comes between
// the quit's release of what the applications hold and the loop's end. The script is the user's
// hand, and its release of that press would come after the program ended; what it would do once
// the quit began is not played, so no press is left without its release.
TEST_F(HeldInputTest, APressDueAsTheQuitBeginsIsNotLeftHeld) {
  auto events = run({{0.0, In::Down, 5},
                     {0.2, In::Call, 0, 0, 0, [] { app::quitApplication(); }},
                     {0.2, In::Down, 3}},
                    End::QuitBegun);
  expectSound(events, "press due at the quit");
  EXPECT_EQ(count(events, 25, 3, 5), 1u);
  EXPECT_EQ(count(events, 26, 3, 5), 1u);
}

// A time-out that comes right behind a release, in the same turn of the loop, takes effect after
// the release went through the taps: the release of a swallowed press is swallowed, and a press
// the applications saw gets one release, not two.
TEST_F(HeldInputTest, ATimeOutRightBehindAReleaseComesAfterIt) {
  app().btn[22][0][ActGes::Click][ActDir::None] = action("Double Click");
  for (std::int64_t b : {22, 28}) {
    auto events = run({{0.0, In::Down, b}, {0.1, In::Up, b}, {0.1, In::TapTimeout}}, End::Release);
    expectSound(events, "button " + std::to_string(b));
    EXPECT_TRUE(engine::heldButtons().empty());
  }
}

// A pan button's press is swallowed, so its release is too, even when another button's pan
// gesture took the pan over or ended it meanwhile.
TEST_F(HeldInputTest, APanButtonsReleaseIsSwallowedWhateverBecameOfItsPan) {
  app().panBtn = 9;
  for (auto d : {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right})
    app().btn[12][0][ActGes::Move][d] = action("Pan");
  // Drags a frame apart, so that each is tracked on its own.
  auto drags = [](double from, int n, double v) {
    std::vector<In> moves;
    for (int i = 0; i < n; ++i) moves.push_back({from + 0.02 * i, In::Drag, 12, 0, v});
    return moves;
  };
  auto join = [](std::initializer_list<std::vector<In>> parts) {
    std::vector<In> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const struct {
    const char* what;
    std::vector<In> script;
  } cases[] = {
      // Button 12's pan gesture begins while the pan button's own pan has not started: it takes
      // the pan over, and its end ends it.
      {"its pan taken over",
       join({{{0.0, In::Down, 12}}, drags(0.1, 2, 15), {{0.2, In::Down, 9}}, drags(0.3, 1, 15),
             {{0.4, In::Up, 12}, {0.5, In::Up, 9}}})},
      // The pan button pressed while button 12 pans.
      {"pressed while another button pans",
       join({{{0.0, In::Down, 12}}, drags(0.1, 5, 15), {{0.3, In::Down, 9}, {0.4, In::Up, 12}, {0.5, In::Up, 9}}})},
  };
  for (const auto& c : cases) {
    auto events = run(c.script, End::Release);
    expectSound(events, c.what);
  }
}

// A press of a button the engine still holds (its release never came) ends the old record.
TEST_F(HeldInputTest, APressOfAButtonStillHeldDropsTheStaleRecord) {
  auto lp = modClick(0, 3);
  lp.multiShot = true;
  app().btn[7][0][ActGes::LongPress][ActDir::None] = lp;
  auto events = run({{0.0, In::Down, 7}, {0.7, In::Down, 7}, {0.75, In::Up, 7}}, End::Release);
  expectSound(events, "stale record");
  EXPECT_TRUE(engine::heldButtons().empty());
}

// A two-finger scroll ended while another button pans glides no further: no momentum while the
// pan runs. Once the pan is over, the same scroll does glide (the check reads the pan's owner).
TEST_F(HeldInputTest, NoGestureScrollMomentumWhileAPanRuns) {
  app().btn[3][0][ActGes::Move][ActDir::Left] = action("2 Finger Scroll");
  for (auto d : {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right})
    app().btn[1][0][ActGes::Move][d] = action("Pan");
  auto momentumSteps = [](const std::vector<SessionEvent>& events) {
    std::size_t n = 0;
    for (const auto& e : events)
      if (e.type == 22 && e.field(123) != 0) ++n;
    return n;
  };
  // The pointer moves left with the right button held (its drags stand for both buttons); the
  // right button's pan starts first.
  std::vector<In> script{{0.0, In::Down, 1}};
  for (int i = 1; i <= 10; ++i) script.push_back({0.01 * i, In::DragX, 1, 0, -8.0});
  script.push_back({0.2, In::Down, 3});
  for (int i = 1; i <= 20; ++i) script.push_back({0.2 + 0.01 * i, In::DragX, 1, 0, -12.0});
  script.push_back({0.41, In::Up, 3});
  script.push_back({1.5, In::Up, 1});
  auto events = run(script, End::Release, 1.5);
  expectSound(events, "scroll during a pan");
  std::size_t scrolls = 0;
  for (const auto& e : events)
    if (e.type == 22 && e.field(99) == 2) ++scrolls;
  EXPECT_GT(scrolls, 0u) << "the two-finger scroll did not run";
  for (const auto& e : events)
    if (e.type == 22 && e.field(123) != 0 && e.time < 1.5)
      ADD_FAILURE() << "momentum at " << e.time << " while the pan ran";
  // Without the pan the same scroll glides.
  std::vector<In> alone{{0.2, In::Down, 3}};
  for (int i = 1; i <= 20; ++i) alone.push_back({0.2 + 0.01 * i, In::DragX, 3, 0, -12.0});
  alone.push_back({0.41, In::Up, 3});
  events = run(alone, End::Release, 1.5);
  expectSound(events, "scroll alone");
  EXPECT_GT(momentumSteps(events), 0u) << "the scroll without a pan did not glide";
}

// Using the wheel with a held button bound on its scroll directions does not replay the click.
TEST_F(HeldInputTest, AWheelBindingOfAHeldButtonTakesTheClick) {
  for (const char* name : {"Volume Up", "App Switch", "Zoom In", "Scroll Left"}) {
    apps_.clear();
    app().btn[5][0][ActGes::Scroll][ActDir::Up] = action(name);
    app().btn[5][0][ActGes::Scroll][ActDir::Down] = action(name);
    auto events = run({{0.0, In::Down, 5}, {0.1, In::Wheel, 1}, {0.2, In::Wheel, -1}, {0.5, In::Up, 5}},
                      End::Release, 1.5);
    expectSound(events, name);
    EXPECT_EQ(count(events, 25), 0u) << name << ": the click came back";
  }
}

// Huge deltas are bounded before they enter the stroke; the next stroke scrolls normally.
TEST_F(HeldInputTest, OutOfRangeWheelDeltasLeaveLaterStrokesWorking) {
  auto events = run({{0.0, In::FixedWheel, 0, 0, 5e305}, {0.01, In::FixedWheel, 0, 0, 5e305},
                     {3.0, In::Wheel, 1}},
                    End::Release, 1.5);
  expectSound(events, "huge deltas");
  double after = 0;
  for (const auto& e : events)
    if (e.type == 22 && e.time > 3.0) after += std::abs(e.field(96));
  EXPECT_GT(after, 0) << "the stroke after the huge ones scrolled nothing";
}

// After a zoom made with a wheel binding of a held button, the rest of the stroke does not scroll.
TEST_F(HeldInputTest, AZoomEndedByItsButtonTakesTheRestOfTheStroke) {
  app().btn[18][0][ActGes::Scroll][ActDir::Up] = action("Zoom In");
  app().btn[18][0][ActGes::Scroll][ActDir::Down] = action("Zoom In");
  auto events = run({{0.0, In::Down, 18}, {0.1, In::Wheel, 3}, {0.15, In::Up, 18}}, End::Release, 1.5);
  expectSound(events, "zoom");
  EXPECT_GT(count(events, 29, 110, 8), 0u) << "no zoom";
  for (const auto& e : events)
    if (e.type == 22 && e.time > 0.15) ADD_FAILURE() << "the page scrolled at " << e.time;
}

// A left-button chord's release posts no magnify end (0 is no latched button); a wheel binding
// used while the button's gesture runs ends the gesture.
TEST_F(HeldInputTest, ChordAndWheelReleasesLeaveNoGesturePhaseOpenOrStray) {
  app().btn[3][0][ActGes::Click][ActDir::None] = action("Volume Up");
  app().btn[0][engine::kChordBit | (3u << 8)][ActGes::Click][ActDir::None] = action("Volume Down");
  auto events = run({{0.0, In::Down, 3}, {0.1, In::Down, 0}, {0.2, In::Up, 0}, {0.3, In::Up, 3}}, End::Release);
  expectSound(events, "left chord");
  apps_.clear();
  for (auto d : {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right}) {
    app().btn[11][0][ActGes::Move][d] = action("2 Finger Scroll");
    app().btn[13][0][ActGes::Move][d] = action("Zoom In");
  }
  for (std::int64_t b : {11, 13}) {
    app().btn[b][0][ActGes::Scroll][ActDir::Up] = hotkey(kCmd, 24);
    app().btn[b][0][ActGes::Scroll][ActDir::Down] = hotkey(kCmd, 27);
    std::vector<In> script{{0.0, In::Down, b}};
    for (int i = 1; i <= 20; ++i) script.push_back({0.01 * i, In::Drag, b, 0, 6.0});
    script.push_back({0.3, In::Wheel, 1});
    script.push_back({0.5, In::Up, b});
    events = run(script, End::Release, 1.5);
    expectSound(events, "wheel during the gesture of " + std::to_string(b));
  }
}

// A button's Dock swipe ends at its release, a time-out, a sleep and a quit; a swipe begun
// while the last one still animates to its end ends too.
TEST_F(HeldInputTest, AButtonsDockSwipeEndsWhateverEndsTheButton) {
  for (auto d : {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right})
    app().btn[10][0][ActGes::Move][d] = action(d == ActDir::Left ? "3 Finger Swipe L" : "3 Finger Swipe R");
  std::vector<In> script{{0.0, In::Down, 10}};
  for (int i = 1; i <= 20; ++i) script.push_back({0.01 * i, In::DragX, 10, 0, 20.0});
  for (End end : {End::Timeout, End::Sleep, End::Quit}) {
    auto events = run(script, end, 1.0);
    expectSound(events, "swipe end " + std::to_string(static_cast<int>(end)));
    EXPECT_GT(count(events, 30), 0u) << "no swipe";
  }
  script.push_back({0.25, In::Up, 10});
  expectSound(run(script, End::Release, 1.0), "swipe released");
  script.push_back({0.26, In::Down, 10});
  for (int i = 1; i <= 10; ++i) script.push_back({0.26 + 0.01 * i, In::DragX, 10, 0, -20.0});
  script.push_back({0.4, In::Up, 10});
  expectSound(run(script, End::Release, 1.0), "a swipe begun as the last ends");
}

// The program's side of the engine as installed, each action taking 2 ms of the loop's clock.
class SlowActions final : public engine::Program {
 public:
  SlowActions(engine::Program& inner, platform::ManualLoop& loop) : inner_(inner), loop_(loop) {}
  void runAction(std::int64_t id, bool raise, std::uint64_t flags, std::int64_t phase, const std::string& text) override {
    loop_.advance(0.002);
    inner_.runAction(id, raise, flags, phase, text);
  }
  void beginButtonSwipe(std::size_t index) override { inner_.beginButtonSwipe(index); }
  void updateButtonSwipe(std::size_t index) override { inner_.updateButtonSwipe(index); }
  void endButtonSwipe() override { inner_.endButtonSwipe(); }
  void showNotification(const std::string& symbol) override { inner_.showNotification(symbol); }
  void switchTap(engine::EngineTap tap, bool on) override { inner_.switchTap(tap, on); }
  std::string editedAppId() override { return inner_.editedAppId(); }
  bool capslockNotif() override { return inner_.capslockNotif(); }

 private:
  engine::Program& inner_;
  platform::ManualLoop& loop_;
};

// A bound key or button whose callback runs past the tap time-out: the system lets its key-down
// or press through as it came and switches the tap off. Its release reaches the applications as
// well (once), what the binding began ends, and a quit while the key is held releases it.
TEST_F(HeldInputTest, WhatASlowCallbackLetThroughGetsItsRelease) {
  app().key[40][0] = action("Volume Mute");
  app().btn[3][0][ActGes::Click][ActDir::None] = action("Volume Up");
  const std::string slowTaps = "<key>EventTapTimeout</key><real>0.001</real>";
  // The bound action takes longer than the system waits.
  auto slowActions = [this] {
    static std::unique_ptr<SlowActions> slow;
    slow = std::make_unique<SlowActions>(engine::program(), loop());
    engine::installProgram(slow.get());
  };
  const struct {
    const char* what;
    std::vector<In> script;
    End end;
  } cases[] = {
      {"key released", {{0.0, In::Key, 40}, {0.1, In::KeyUp, 40}}, End::Release},
      {"key held at the quit", {{0.0, In::Key, 40}}, End::Quit},
      {"button released", {{0.0, In::Down, 3}, {0.1, In::Up, 3}}, End::Release},
      {"button held at the quit", {{0.0, In::Down, 3}}, End::Quit},
  };
  for (const auto& c : cases) {
    auto events = run(c.script, c.end, 0.6, slowTaps, slowActions);
    expectSound(events, c.what);
    // The real key-down or press went through.
    EXPECT_EQ(c.script[0].kind == In::Key ? count(events, 10, 9, 40) : count(events, 25, 3, 3), 1u) << c.what;
  }
}

// Without a display there is no link to pace a stroke: a notch scrolls at once.
TEST_F(HeldInputTest, WithoutADisplayANotchScrollsAtOnce) {
  auto events = run({{0.1, In::Wheel, 2}}, End::Release, 0.5, "<key>Displays</key><array/>");
  double points = 0, last = 0;
  for (const auto& e : events)
    if (e.type == 22) {
      points += std::abs(e.field(96));
      last = e.time;
    }
  EXPECT_GT(points, 0);
  EXPECT_LT(last, 0.11);
}


// Flags-changed events that reach the applications with no modifier held: the releases of
// modifiers.
std::size_t modifierReleases(const std::vector<SessionEvent>& events) {
  std::size_t n = 0;
  for (const auto& e : events)
    if (e.type == 12 && (e.flags & 0x9E0000) == 0) ++n;
  return n;
}

// The settings panel shows a tab while the user holds a button its monitor captured, an unbound
// key, a key bound to "Mod Clicks", Command, a button bound to a Command hot key and the left
// button; the button's long press highlights its row, so the key monitor records. The quit
// releases everything the applications got, whatever monitor runs, and each once.
TEST_F(HeldInputTest, AQuitWithATabsMonitorRunningReleasesWhatTheApplicationsHold) {
  app().btn[2][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 8);
  app().key[0][0] = modClick(kCmd, 3);
  for (std::int64_t tab : {0, 1, 2, 3, 4, 5}) {
    const std::string what = "tab " + std::to_string(tab);
    auto events = run({{0.0, In::Tab, tab},
                       {0.05, In::Down, 6},
                       {0.07, In::Key, 4},
                       {0.09, In::Flags, 55, kCmd},
                       {0.11, In::Key, 0, kCmd},
                       {0.13, In::Down, 2, kCmd},
                       {0.15, In::Down, 0, kCmd},
                       // After the long press of button 6 (0.5 s).
                       {0.8, In::Tab, tab}},
                      End::Quit);
    expectSound(events, what);
    EXPECT_EQ(count(events, 11, 9, 4), 1u) << what << ": key 4 released once";
    if (tab == 2) {
      EXPECT_EQ(count(events, 25, 3, 6), 0u) << what << ": the captured button reaches no application";
      EXPECT_TRUE(settings::sharedBtnHighlighted().h.get().btn.has_value()) << what << ": a row records keys";
    }
  }
}

// Presses and keys a monitor swallowed, released after the panel closed, reach the applications
// neither as ups without downs nor at all; a press the applications got before the monitor
// started gets its release through the monitor, and a key a button's binding held goes up when
// the monitor starts.
TEST_F(HeldInputTest, ReleasesOfWhatAMonitorSwallowedAreSwallowedAfterItStops) {
  const auto highlightKeyRow = [] { settings::sharedKeyHighlighted().h = settings::KeyHilited{40, 0, false}; };
  app().key[40][0] = action("Volume Up");
  // Holds Command-8 from its press to its release.
  app().btn[2][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 8);
  app().key[41][0] = hotkey(kCmd, 9);
  struct Case {
    const char* name;
    std::vector<In> script;
  };
  const std::vector<Case> cases{
      {"Buttons tab: buttons captured, a key recorded",
       {{0.0, In::Tab, 2},
        {0.05, In::Down, 6},
        {0.07, In::Down, 2},
        {0.09, In::Down, 1},
        {0.7, In::Key, 5},
        {0.8, In::Close, 2},
        {0.9, In::Up, 6},
        {0.95, In::Up, 2},
        {0.97, In::Up, 1},
        {1.0, In::KeyUp, 5}}},
      {"Keys tab: keys and a modifier recorded",
       {{0.0, In::Tab, 3},
        {0.01, In::Tab, 3, 0, 0, highlightKeyRow},
        {0.05, In::Flags, 56, kShift},
        {0.07, In::Key, 5, kShift},
        {0.8, In::Close, 3},
        {0.9, In::KeyUp, 5, kShift},
        {1.0, In::Flags, 56, 0}}},
      {"a press and a key the applications got before the monitor, released during it",
       {{0.0, In::Down, 7},
        {0.01, In::Down, 2},
        {0.02, In::Down, 1},
        {0.04, In::Key, 5},
        {0.06, In::Flags, 58, kAlt},
        {0.1, In::Tab, 2},
        // The long press of button 6 highlights its row: the key monitor records.
        {0.12, In::Down, 6},
        {0.8, In::Up, 7},
        {0.81, In::Up, 2},
        {0.82, In::Up, 1},
        {0.84, In::KeyUp, 5, kAlt},
        {0.86, In::Flags, 58, 0},
        {0.9, In::Up, 6},
        {1.0, In::Close, 2}}},
      {"a bound key held when the Keys tab opens",
       {{0.0, In::Key, 41}, {0.1, In::Tab, 3}, {0.3, In::KeyUp, 41}, {0.4, In::Key, 5}, {0.45, In::KeyUp, 5},
        {0.5, In::Close, 3}}},
      {"a bound key held when the Buttons tab opens",
       {{0.0, In::Key, 41}, {0.1, In::Tab, 2}, {0.3, In::KeyUp, 41}, {0.5, In::Close, 2}, {0.6, In::Key, 41},
        {0.7, In::KeyUp, 41}}},
  };
  for (const auto& c : cases) {
    auto events = run(c.script, End::Release);
    expectSound(events, c.name);
  }
}

// A press of a button whose release was lost: the program's release of the old press reaches the
// applications before the new press, and the user's release after it; a second release of a
// button the applications hold no longer goes nowhere.
TEST_F(HeldInputTest, APressOfAButtonWhoseReleaseWasLostComesAfterTheOldPresssRelease) {
  // (type, user's event): what reached the applications of the button.
  using Seen = std::vector<std::pair<std::uint32_t, bool>>;
  const auto of = [](const std::vector<SessionEvent>& events, std::int64_t b) {
    Seen out;
    for (const auto& e : events) {
      const bool left = e.type == 1 || e.type == 2;
      if (b == 0 ? left : (e.type == 25 || e.type == 26) && e.field(3) == static_cast<double>(b))
        out.push_back({e.type, e.field(87) < 1e18});
    }
    return out;
  };
  auto events = run({{0.1, In::Down, 4}, {0.2, In::Down, 4}, {0.4, In::Up, 4}}, End::Release);
  expectSound(events, "button 4");
  EXPECT_EQ(of(events, 4), (Seen{{25, true}, {26, false}, {25, true}, {26, true}}));
  events = run({{0.0, In::Down, 6}, {0.1, In::Down, 0}, {0.2, In::Down, 0}, {0.3, In::Up, 0}, {0.4, In::Up, 6}},
               End::Release);
  expectSound(events, "left button inside a chord");
  EXPECT_EQ(of(events, 0), (Seen{{1, true}, {2, false}, {1, true}, {2, true}}));
  events = run({{0.1, In::Down, 4}, {0.2, In::Down, 4}, {0.3, In::Up, 4}, {0.4, In::Up, 4}}, End::Release);
  expectSound(events, "down, down, up, up");
  EXPECT_EQ(of(events, 4), (Seen{{25, true}, {26, false}, {25, true}, {26, true}}));
  // On a loaded machine the new press and its release come together, the release queued before
  // the program's: it still comes last.
  events = run({{0.1, In::Down, 4}, {0.2, In::Down, 4}, {0.2, In::Up, 4}}, End::Release);
  expectSound(events, "button 4, press and release together");
  EXPECT_EQ(of(events, 4), (Seen{{25, true}, {26, false}, {25, true}, {26, true}}));
  events = run({{0.0, In::Down, 6}, {0.1, In::Down, 0}, {0.2, In::Down, 0}, {0.2, In::Up, 0}, {0.2, In::Up, 6}},
               End::Release);
  expectSound(events, "left button inside a chord, press and release together");
  EXPECT_EQ(of(events, 0), (Seen{{1, true}, {2, false}, {1, true}, {2, true}}));
  events = run({{0.1, In::Down, 4}, {0.2, In::Down, 4}, {0.2, In::Down, 4}, {0.2, In::Up, 4}}, End::Release);
  expectSound(events, "button 4 pressed three times, the last two together");
}

// A button bound to a modifier-only "Mod Clicks" holds Command at the applications; a quit while
// it is held releases Command once, also with the user's own Command held beside it. With a key
// bound to a Command hot key held too, each of the two lets go of its own Command.
TEST_F(HeldInputTest, AModifierOnlyBindingHeldAtTheQuitIsReleasedOnce) {
  app().btn[5][0][ActGes::Click][ActDir::None] = modClick(kCmd, 0);
  app().key[40][0] = hotkey(kCmd, 8);
  for (int variant = 0; variant < 3; ++variant) {
    const std::string what = variant == 0 ? "the binding alone" : variant == 1 ? "the user's Command held" : "a bound key held";
    std::vector<In> script{{0.1, In::Down, 5}};
    if (variant == 1) script.insert(script.begin(), In{0.0, In::Flags, 55, kCmd});
    if (variant == 2) script.push_back(In{0.15, In::Key, 40});
    auto events = run(script, End::Quit);
    expectSound(events, what);
    EXPECT_EQ(modifierReleases(events), variant == 2 ? 2u : 1u) << what;
  }
}


// Seeded storms around the settings window's monitors: buttons (bound and not, a modifier-only
// "Mod Clicks" among them), keys (bound and not) and modifiers pressed and released while the
// panel opens on a tab, switches tabs, has a row highlighted and closes, waits for long presses
// now and then, with tap time-outs (among them between a press the Buttons tab's monitor took
// and its release), and ends with everything released or with a quit while things are held. The
// record leaves nothing down, no release without its press, no modifier set.
TEST_F(HeldInputTest, SeededStormsAroundTheMonitorsLeaveNothingHeld) {
  app().btn[2][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 8);
  app().btn[3][0][ActGes::LongPress][ActDir::None] = action("Volume Up");
  app().btn[3][0][ActGes::Click][ActDir::None] = action("Volume Mute");
  app().btn[5][0][ActGes::Click][ActDir::None] = modClick(kCmd, 0);
  app().btn[7][0][ActGes::Click][ActDir::None] = modClick(kAlt, 3);
  app().key[0][0] = modClick(kCmd, 4);
  app().key[41][0] = hotkey(kCmd, 9);
  const auto highlightKeyRow = [] { settings::sharedKeyHighlighted().h = settings::KeyHilited{41, 0, false}; };
  const std::int64_t buttons[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::int64_t keys[] = {0, 4, 5, 41};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<In> script;
    std::set<std::int64_t> down, typed;
    std::uint64_t flags = 0;
    std::int64_t tab = -1;  // the panel closed
    double t = 0;
    for (int i = 0; i < 120; ++i) {
      t += 0.01 + 0.01 * pick(3);
      if (pick(25) == 0) t += 0.6;  // long enough for a long press
      switch (pick(9)) {
        case 0: case 1: case 2: {
          const std::int64_t b = buttons[pick(8)];
          script.push_back({t, down.count(b) ? In::Up : In::Down, b, flags});
          if (!down.erase(b)) down.insert(b);
          break;
        }
        case 3: case 4: {
          const std::int64_t k = keys[pick(4)];
          script.push_back({t, typed.count(k) ? In::KeyUp : In::Key, k, flags});
          if (!typed.erase(k)) typed.insert(k);
          break;
        }
        case 5: {
          const std::uint64_t choices[] = {0, kCmd, kShift, kCmd | kShift};
          flags = choices[pick(4)];
          script.push_back({t, In::Flags, flags & kShift ? 56 : 55, flags});
          break;
        }
        case 6: case 7: {
          if (tab < 0) {
            tab = pick(6);
            script.push_back({t, In::Tab, tab});
          } else if (pick(2)) {
            // Another tab: the shown one's monitor stops, the new one's starts.
            script.push_back({t, In::Close, tab});
            tab = pick(6);
            script.push_back({t + 0.001, In::Tab, tab});
          } else {
            script.push_back({t, In::Close, tab});
            tab = -1;
          }
          break;
        }
        case 8:
          if (tab == 3) script.push_back({t, In::Tab, 3, 0, 0, highlightKeyRow});
          if (tab == 2) {
            // The Buttons tab's monitor takes a press, the taps time out (or the machine sleeps
            // and wakes), the button is let go.
            const std::int64_t b = buttons[1 + pick(7)];
            if (down.count(b)) break;
            script.push_back({t, In::Down, b, flags});
            if (pick(3) == 0) script.push_back({t + 0.002, In::Tab, 2, 0, 0, [] { app::onSystemSleep(); }});
            else script.push_back({t + 0.002, In::TapTimeout});
            script.push_back({t += 0.005, In::Up, b, flags});
          }
          break;
      }
      // The system switches the taps off now and then, whatever is held and shown.
      if (i % 15 == 7) script.push_back({t + 0.001, In::TapTimeout});
    }
    const bool quit = seed % 2 == 0;
    if (!quit) {
      t += 0.02;
      for (auto b : down) script.push_back({t += 0.01, In::Up, b});
      for (auto k : typed) script.push_back({t += 0.01, In::KeyUp, k});
      if (flags != 0) script.push_back({t += 0.01, In::Flags, 55, 0});
      if (tab >= 0) script.push_back({t += 0.01, In::Close, tab});
    }
    if (std::getenv("NV_DUMP_SESSION"))
      for (const auto& in : script)
        std::fprintf(stderr, "seed %u script %.3f kind=%d a=%lld flags=0x%llx%s\n", seed, in.t, static_cast<int>(in.kind),
                     static_cast<long long>(in.a), static_cast<unsigned long long>(in.flags), in.call ? " call" : "");
    auto events = run(script, quit ? End::Quit : End::Release);
    expectSound(events, "seed " + std::to_string(seed) + (quit ? ", quit" : ""));
  }
}


// A swallowed click replayed at its release comes back where the release was: on a loaded
// machine the next press of the button, a notch its wheel binding takes and its release may be
// queued right behind that release, and the replayed click must not come after them, as if the
// press the wheel used had clicked.
TEST_F(HeldInputTest, AReplayedClickIsNotOvertakenByInputQueuedBehindItsRelease) {
  for (auto d : {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right})
    app().btn[11][0][ActGes::Move][d] = action("2 Finger Scroll");
  app().btn[11][0][ActGes::Scroll][ActDir::Up] = hotkey(kAlt, 126);
  app().btn[11][0][ActGes::Scroll][ActDir::Down] = hotkey(kAlt, 125);
  auto events = run({{0.1, In::Down, 11}, {0.2, In::Up, 11}, {0.2, In::Down, 11}, {0.2, In::Wheel, 1}, {0.2, In::Up, 11}},
                    End::Release);
  expectSound(events, "replay and a wheel-used press together");
  std::vector<std::string> order;
  for (const auto& e : events) {
    if (e.type == 25 && e.field(3) == 11) order.push_back("click down");
    if (e.type == 26 && e.field(3) == 11) order.push_back("click up");
    if (e.type == 10 && (e.field(9) == 126 || e.field(9) == 125)) order.push_back("wheel key");
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "click down") << "the first release's click comes before the wheel's key";
  EXPECT_EQ(count(events, 25, 3, 11), 1u) << "one click, for the press nothing used";
}

// The program's release of a press the applications hold (at a tap's time-out) is queued behind
// input already in the stream: a new press of that button queued before it reaches the
// applications after it, not between the old press and its release; and when the user's own
// release got there first (past a tap the system had switched off), the program's is dropped.
TEST_F(HeldInputTest, TheProgramsReleaseOfAHeldPressIsNotOvertakenByQueuedInput) {
  namespace type = ev::type;
  const auto button = [](ev::EventType t, std::int64_t b) {
    return ev::Event::mouse(ev::SourceState::HidSystem, t, {300, 200}, b);
  };
  const auto timeOut = [](app::TapId id) { ev::control::disableTapByTimeout(app::tapPair(id).tap); };
  // Another tap's time-out releases the held button; the user's release, a new press and its
  // release are queued before that release.
  const auto releasedAndPressedAgain = [&](std::int64_t b, app::TapId other) {
    return [&, b, other] {
      timeOut(other);
      const bool left = b == 0;
      for (auto t : {left ? type::kLeftMouseUp : type::kOtherMouseUp, left ? type::kLeftMouseDown : type::kOtherMouseDown,
                     left ? type::kLeftMouseUp : type::kOtherMouseUp})
        ev::control::injectHidEvent(button(t, b));
    };
  };
  const struct {
    const char* what;
    std::int64_t button;
    // Run on the main loop while the button is held.
    std::function<void()> meanwhile;
    // The user's presses of the button that reach the applications.
    std::size_t presses;
  } cases[] = {
      {"button 5 released and pressed again behind another tap's time-out", 5,
       releasedAndPressedAgain(5, app::TapId::leftTap), 2},
      {"left button released and pressed again behind another tap's time-out", 0,
       releasedAndPressedAgain(0, app::TapId::otherBtnTap), 2},
      {"the user's release past the button's tap while it is off", 5,
       [&] {
         timeOut(app::TapId::leftTap);
         ev::control::injectHidEvent(button(type::kOtherMouseUp, 5));
         timeOut(app::TapId::otherBtnTap);
       },
       1},
      {"the user's release got there first and the program's passes the button's tap while it is off", 5,
       [&] {
         // Another tap's time-out releases the button; then the system stops waiting for the
         // button's tap, whose notice comes behind that release: the user's release goes on as
         // it came, and so does the program's.
         timeOut(app::TapId::leftTap);
         platform::mainLoop().post([&] { timeOut(app::TapId::otherBtnTap); });
         ev::control::injectHidEvent(button(type::kOtherMouseUp, 5));
       },
       1},
  };
  for (const auto& c : cases) {
    auto events = run({{0.0, In::Down, c.button}, {0.1, In::Call, 0, 0, 0, c.meanwhile}}, End::Release);
    expectSound(events, c.what);
    const std::uint32_t down = c.button == 0 ? 1 : c.button == 1 ? 3 : 25;
    std::size_t userPresses = 0;
    for (const auto& e : events)
      if (e.type == down && e.field(3) == static_cast<double>(c.button) && e.field(87) < 1e18) ++userPresses;
    EXPECT_EQ(userPresses, c.presses) << c.what;
    EXPECT_TRUE(engine::heldButtons().empty()) << c.what;
  }
}

// The program releases a press the applications hold (a time-out, a sleep, the quit); the user's
// own release that follows is one too many, and so is a second one of the program's, however the
// taps were switched meanwhile. A release that passes a tap the system switched off is made here
// by switching the tap off without running it, its notice following the release.
TEST_F(HeldInputTest, APressTheProgramReleasedGetsNoSecondRelease) {
  namespace type = ev::type;
  app().btn[3][0][ActGes::Click][ActDir::None] = action("Volume Up");
  const auto button = [](ev::EventType t, std::int64_t b) {
    return ev::Event::mouse(ev::SourceState::HidSystem, t, {300, 200}, b);
  };
  // The user's release goes past the tap as if its callback had run past the time-out.
  const auto releasePastTap = [&](app::TapId id, ev::EventType t, std::int64_t b) {
    return [&, id, t, b] {
      auto tap = app::tapPair(id).tap;
      tap->enable(false);
      ev::control::injectHidEvent(button(t, b));
      loop().post([tap] { ev::control::disableTapByTimeout(tap); });
    };
  };
  const std::string slowTaps = "<key>EventTapTimeout</key><real>0.001</real>";
  auto slowActions = [this] {
    static std::unique_ptr<SlowActions> slow;
    slow = std::make_unique<SlowActions>(engine::program(), loop());
    engine::installProgram(slow.get());
  };
  const struct {
    const char* what;
    std::vector<In> script;
    End end;
    std::string machine;
    std::function<void()> wired;
  } cases[] = {
      // The bound action runs past the time-out: the press goes on as it came and the program
      // releases it; the user's release then passes the tap, off again.
      {"a time-out at the press and at the release",
       {{0.1, In::Down, 3}, {0.3, In::Call, 0, 0, 0, releasePastTap(app::TapId::otherBtnTap, type::kOtherMouseUp, 3)}},
       End::Release, slowTaps, slowActions},
      // The sleep releases the left button; the user's release is still queued when the quit
      // switches the taps off.
      {"a quit between the program's release and the user's",
       {{0.1, In::Down, 0},
        {0.12, In::Call, 0, 0, 0, [] { app::onSystemSleep(); }},
        {0.13, In::Call, 0, 0, 0,
         [&] {
           ev::control::injectHidEvent(button(type::kLeftMouseUp, 0));
           app::quitApplication();
         }}},
       End::QuitBegun, "", nullptr},
      // The quit's release passes while a time-out has every tap off, the watch of what reaches
      // the applications among them.
      {"the quit's release past every tap",
       {{0.1, In::Down, 5},
        {0.2, In::Call, 0, 0, 0,
         [] {
           app::quitApplication();
           ev::control::timeOutEnabledTaps();
         }}},
       End::QuitBegun, "", nullptr},
      // The user's release passes every tap while a time-out has them off; the program's release
      // of the press follows it.
      {"the program's release after the user's, past every tap",
       {{0.1, In::Down, 5},
        {0.2, In::Call, 0, 0, 0,
         [&] {
           ev::control::injectHidEvent(button(type::kOtherMouseUp, 5));
           ev::control::timeOutEnabledTaps();
         }}},
       End::Release, "", nullptr},
      // Still held when every tap was off for a while: one release, the user's or the quit's.
      {"a press held while every tap was off",
       {{0.1, In::Down, 5}, {0.2, In::Call, 0, 0, 0, [] { ev::control::timeOutEnabledTaps(); }}, {0.4, In::Up, 5}},
       End::Release, "", nullptr},
      {"a press held while every tap was off, then the quit",
       {{0.1, In::Down, 5}, {0.2, In::Call, 0, 0, 0, [] { ev::control::timeOutEnabledTaps(); }}},
       End::Quit, "", nullptr},
  };
  for (const auto& c : cases) {
    auto events = run(c.script, c.end, 0.6, c.machine, c.wired);
    expectSound(events, c.what);
    EXPECT_TRUE(engine::heldButtons().empty()) << c.what;
  }
}

}  // namespace
}  // namespace nv::test
