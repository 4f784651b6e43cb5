// Golden event streams: a script of input events posted at the HID level with times, run through
// the program's own taps on the manual loop, and the session record compared line by line with the
// expected stream kept beside it (tests/engine/golden/<case>.expected.jsonl).
//
// The held-button cases (held_*) also store bindings and options, and the record of each must leave
// nothing held; what a posted event cannot show (taps switched back off) is checked directly.
//
// NV_UPDATE_GOLDEN=1 rewrites the expected files from what the program does now; review the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
#include "app/shell_windows.h"
#include "engine/display_timing.h"
#include "engine/engine.h"
#include "engine/button_monitor.h"
#include "engine/delivered_input.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/synthetic_gestures.h"
#include "platform/accessibility/ax.h"
#include "platform/display/displays.h"
#include "platform/events/harness.h"
#include "platform/machine_file.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "support/session_checker.h"
#include "support/binding_builders.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

namespace ev = platform::events;
namespace ph = engine::phase;
using settings::ActDir;
using settings::ActGes;
using settings::AnApp;
using settings::BindAction;

std::filesystem::path goldenDir() { return std::filesystem::path(NV_GOLDEN_DIR); }

struct GoldenCase {
  const char* name;
  double seconds;
  std::function<void(settings::OptScl&)> options;
  // Extra work scheduled on the loop (things the script cannot post), given the start time.
  std::function<void(platform::ManualLoop&)> during;
  // Stored bindings and options of the default entry; set: the record must leave nothing held.
  std::function<void(AnApp&, settings::Options&)> stored = nullptr;
  // More of the simulated machine (machine.plist keys).
  const char* machine = "";
  // What the record cannot show (a window raised, a tap switched back on), checked afterwards.
  std::function<void()> check = nullptr;
  // The program quits after `seconds`, as it does for the menu or SIGTERM.
  bool quit = false;
};

void defaults(settings::OptScl&) {}
void noOptions(AnApp&, settings::Options&) {}

// Button 3 moved right runs the binding.
std::function<void(AnApp&, settings::Options&)> moveRight(BindAction b) {
  return [b](AnApp& a, settings::Options&) { a.btn[3][0][ActGes::Move][ActDir::Right] = b; };
}
void longPressHalfSecond(settings::Options& o) { o.longPressPeriod.set(0.5); }
std::function<void(platform::ManualLoop&)> at(double t, std::function<void()> f) {
  return [t, f](platform::ManualLoop& loop) { loop.postAfter(t, f); };
}
// Finder's window under the pointer, behind its focused one elsewhere: a raise brings it forward.
constexpr const char* kFinderBehind =
    "<key>RunningApplications</key><array><dict><key>pid</key><integer>300</integer><key>bundleIdentifier</key>"
    "<string>com.apple.finder</string><key>localizedName</key><string>Finder</string></dict></array>"
    "<key>Windows</key><array>"
    "<dict><key>number</key><integer>31</integer><key>pid</key><integer>300</integer><key>ownerName</key>"
    "<string>Finder</string><key>x</key><integer>500</integer><key>y</key><integer>0</integer><key>width</key>"
    "<integer>200</integer><key>height</key><integer>200</integer></dict>"
    "<dict><key>number</key><integer>30</integer><key>pid</key><integer>300</integer><key>ownerName</key>"
    "<string>Finder</string><key>x</key><integer>0</integer><key>y</key><integer>0</integer><key>width</key>"
    "<integer>400</integer><key>height</key><integer>400</integer></dict></array>"
    "<key>Accessibility</key><array><dict><key>pid</key><integer>300</integer><key>focusedWindow</key>"
    "<integer>31</integer><key>elements</key><array>"
    "<dict><key>role</key><string>AXWindow</string><key>window</key><integer>31</integer></dict>"
    "<dict><key>role</key><string>AXWindow</string><key>window</key><integer>30</integer></dict>"
    "</array></dict></array>";

std::size_t raises() {
  std::size_t n = 0;
  for (const auto& a : platform::ax::control::actions())
    if (a.rfind("raise ", 0) == 0) ++n;
  return n;
}
void expectRaises(std::size_t n) { EXPECT_EQ(raises(), n) << "windows raised"; }
void expectTapOn(app::TapId id) {
  const auto& tap = app::tapPair(id).tap;
  EXPECT_TRUE(tap && tap->isEnabled()) << app::tapName(id) << " was not switched back on";
}

std::function<void(platform::ManualLoop&)> timeoutOf(double t, app::TapId id) {
  return at(t, [id] { ev::control::disableTapByTimeout(app::tapPair(id).tap); });
}

const GoldenCase kCases[] = {
    {"notch_smooth_60hz", 1.5, defaults, nullptr},
    {"notch_train", 2.0, defaults, nullptr},
    {"modifier_shift", 1.5, defaults, nullptr},
    {"modifier_command", 1.5, defaults, nullptr},
    {"modifier_control", 1.5, defaults, nullptr},
    {"marked_thumb_wheel", 1.0, [](settings::OptScl& o) { o.smoothEn = false; }, nullptr},
    {"trackpad_and_continuous_pass", 0.5, defaults, nullptr},
    {"magnify_steps", 1.2, [](settings::OptScl& o) { o.smoothEn = false; }, nullptr},
    {"tap_timeout", 1.0, [](settings::OptScl& o) { o.smoothEn = false; },
     [](platform::ManualLoop& loop) {
       loop.postAfter(0.05, [] { ev::control::disableTapByTimeout(app::tapPair(app::TapId::scrollTap).tap); });
     }},
    {"gesture_momentum", 2.0, defaults,
     [](platform::ManualLoop& loop) {
       // A button press saves its tap's proxy, as the held-button engine does; then a scroll
       // gesture made by a held button: may-begin, began, three changes, ended.
       app::setTapHandler(app::TapId::otherBtnTap, [](ev::TapProxy proxy, ev::EventType type, ev::Event&) {
         if (type == ev::type::kOtherMouseDown) engine::setBtnTapProxy(proxy);
         return ev::TapResult::pass();
       });
       auto post = [](std::int64_t x, std::int64_t y, std::uint32_t phase) {
         return [=] { engine::postScrollWheelEvent(x, y, phase, 0, engine::btnTapProxy()); };
       };
       loop.postAfter(0.10, post(0, 0, ph::kMayBegin));
       loop.postAfter(0.11, post(0, -10, ph::kBegan));
       loop.postAfter(0.12, post(0, -10, ph::kChanged));
       loop.postAfter(0.13, post(0, -12, ph::kChanged));
       loop.postAfter(0.14, post(0, -14, ph::kChanged));
       loop.postAfter(0.15, post(0, 0, ph::kEnded));
     }},

    // Held buttons. Button 3 held and moved right past 40 points begins its gesture; later motion,
    // paced once per frame, continues it; the release ends it.
    {"held_gesture_zoom", 0.25, defaults, nullptr, moveRight(action("Zoom In"))},
    {"held_gesture_app_switch", 0.25, defaults, nullptr, moveRight(action("App Switch", true))},
    {"held_gesture_horizontal_scroll", 0.25, defaults, nullptr, moveRight(action("Scroll Left"))},
    {"held_gesture_pan", 0.25, defaults, nullptr, moveRight(action("Pan"))},
    {"held_gesture_stepped_hotkey", 0.25, defaults, nullptr, moveRight(hotkey(0x100000, 48, true))},
    {"held_gesture_swipe", 0.5, defaults, nullptr, moveRight(action("3 Finger Swipe L"))},
    {"held_gesture_two_finger_scroll", 2.0, defaults, nullptr, moveRight(action("2 Finger Scroll"))},
    // Hold 3, press 4 whose map names 3 as its first button: 3 becomes the chord's base, 4 fires
    // its chord binding at the press; releasing either afterwards fires nothing.
    {"held_chord", 0.8, defaults, nullptr,
     [](AnApp& a, settings::Options& o) {
       longPressHalfSecond(o);
       a.btn[3][0][ActGes::LongPress][ActDir::None] = action("Volume Up");
       a.btn[4][0x8300][ActGes::Click][ActDir::None] = action("Volume Down");
     }},
    // A button with only click bindings fires at the press: an action at once; a hotkey holds its
    // key from the press to the release. Both press and release are swallowed. Command + Shift
    // held: the Command binding matches, Shift goes along as extra flags.
    {"held_click_bound_at_press", 0.4, defaults, nullptr,
     [](AnApp& a, settings::Options&) {
       a.btn[3][0][ActGes::Click][ActDir::None] = action("Volume Mute");
       a.btn[4][0x10][ActGes::Click][ActDir::None] = hotkey(0x40000, 12);
     }},
    // Left click-through into a system application: the window is raised, the press waits
    // 0.015 s, and a release that came in the wait makes the application receive the whole click
    // afterwards. With Option held nothing is raised.
    {"held_click_through", 0.2, defaults, nullptr, [](AnApp& a, settings::Options&) { a.leftCTEn = true; },
     kFinderBehind,
     [] { expectRaises(1); }},
    // A diverted button whose device goes away while held is released as if let go: a running
    // zoom gesture ends; an unbound button's press reached the applications, so its release does too.
    {"held_gone_device", 0.2, defaults,
     [](platform::ManualLoop& loop) {
       at(0.05, [] { engine::releaseButtonOfGoneDevice(3); })(loop);
       at(0.15, [] { engine::releaseButtonOfGoneDevice(5); })(loop);
     },
     moveRight(action("Zoom In"))},
    // A long press fires its binding once after the period; the release fires nothing more. A
    // short press fires the click binding on release instead.
    {"held_long_press", 1.3, defaults, nullptr,
     [](AnApp& a, settings::Options& o) {
       longPressHalfSecond(o);
       a.btn[3][0][ActGes::LongPress][ActDir::None] = action("Volume Up");
       a.btn[3][0][ActGes::Click][ActDir::None] = action("Volume Mute");
     }},
    // A repeating hotkey long press: a key down and up at the period, then every repeat interval
    // while held; the release stops it and releases Command. Held with Shift beyond the binding's
    // Command, the keys carry Shift too.
    {"held_long_press_repeat", 0.9, defaults, nullptr,
     [](AnApp& a, settings::Options& o) {
       longPressHalfSecond(o);
       o.longPressRepeatInterval.set(0.1);
       a.btn[3][0x10][ActGes::LongPress][ActDir::None] = hotkey(0x100000, 48, true);
     }},
    // While the Button tab's monitor runs, left-button events go to the monitor and pass; a
    // time-out of the left tap switches the tap back on all the same.
    {"held_monitor_timeout", 0.2, defaults,
     [](platform::ManualLoop& loop) {
       engine::startButtonMonitor();
       timeoutOf(0.05, app::TapId::leftTap)(loop);
     },
     noOptions, "", [] { expectTapOn(app::TapId::leftTap); }},
    // The Button tab's monitor captures button 4 and the right button, and the system switches
    // every tap off before each release: the monitor's taps come back on and swallow the
    // releases, so neither press nor release reaches the applications. Button 4's click is
    // captured all the same; a later button 5 is still the monitor's, a left click still passes.
    {"monitor_buttons_tap_timeout", 0.6, defaults, [](platform::ManualLoop&) { engine::startButtonMonitor(); },
     noOptions, "",
     [] {
       expectTapOn(app::TapId::otherBtnMonitorTap);
       expectTapOn(app::TapId::rightBtnMonitorTap);
       const auto& btn = settings::sharedApps().a.get().at("").btn;
       for (std::uint64_t b : {4u, 5u})
         EXPECT_TRUE(btn.count(b) && btn.at(b).count(0) && btn.at(b).at(0).count(ActGes::Click))
             << "button " << b << "'s click was not captured";
     }},
    // The right button pans by default: motion scrolls at the press point; released while moving,
    // the pan glides. A second pan released 0.05 s after its last motion does not glide.
    {"held_pan_momentum", 0.4, defaults, nullptr, noOptions},
    // Wheel notches while button 3 is held run its Scroll bindings (App Switch both ways,
    // swallowed); the release ends the switcher. A tilt while 3 is held looks up the chord binding
    // of 29 on 3.
    {"held_scroll_with_held_button", 0.4, defaults, nullptr,
     [](AnApp& a, settings::Options&) {
       a.btn[3][0][ActGes::Scroll][ActDir::Up] = action("App Switch");
       a.btn[3][0][ActGes::Scroll][ActDir::Down] = action("App Switch");
       a.btn[29][0x8300][ActGes::Click][ActDir::None] = action("Volume Up");
     }},
    // A button with only a move gesture swallows its press; released without motion, the click
    // comes back as a down at once and an up 0.02 s later. The right button (the pan button by
    // default) raises the window under the pointer.
    {"held_swallowed_click_replayed", 0.5, defaults, nullptr, moveRight(action("Volume Up")), kFinderBehind,
     [] { expectRaises(1); }},
    // A left-button click binding used while another button (6, unbound) is held: the key it
    // holds from the press goes up at the left button's release; both clicks reach the
    // applications whole.
    {"held_left_click_binding_while_held", 0.5, defaults, nullptr,
     [](AnApp& a, settings::Options&) { a.btn[0][0][ActGes::Click][ActDir::None] = hotkey(0x100000, 8); }},
    // Button 3's wheel bindings used while it is held (App Switch one step): its release ends the
    // switcher and its click does not come back.
    {"held_wheel_binding_takes_the_click", 0.5, defaults, nullptr,
     [](AnApp& a, settings::Options&) {
       a.btn[3][0][ActGes::Scroll][ActDir::Up] = action("App Switch");
       a.btn[3][0][ActGes::Scroll][ActDir::Down] = action("App Switch");
     }},
    // Click bindings whose press callbacks run past the tap time-out: the system lets each
    // press go on to the applications as it came and switches the tap off. The key or click the
    // binding holds is released with the button the applications got, once, and the real
    // releases that follow are not released again.
    {"held_timeout_slow_click_bindings", 0.6, defaults,
     [](platform::ManualLoop& loop) {
       // Each press takes the other-button tap's callback 2 ms.
       app::setTapHandler(app::TapId::otherBtnTap,
                          [&loop](ev::TapProxy proxy, ev::EventType type, ev::Event& event) {
                            auto result = engine::handleOtherMouseEvent(proxy, type, event);
                            if (type == ev::type::kOtherMouseDown) loop.advance(0.002);
                            return result;
                          });
     },
     [](AnApp& a, settings::Options&) {
       a.btn[2][0][ActGes::Click][ActDir::None] = hotkey(0x100000, 8);
       a.btn[4][0][ActGes::Click][ActDir::None] = modClick(0x100000, 1);
     },
     "<key>EventTapTimeout</key><real>0.001</real>"},
    // The user holds Shift, key 7 (bound to nothing) and button 5 (unbound) when the program
    // quits: the applications get the releases of all three.
    {"held_keys_at_quit", 0.3, defaults, nullptr, noOptions, "", nullptr, true},
    // A press of button 4 whose release was lost (down, down): the program's release of the old
    // press reaches the applications before the new press, the user's release after it; the
    // second release finds the button up at the applications and goes nowhere.
    {"held_lost_release", 0.6, defaults, nullptr, noOptions},
    // The same for the left button pressed twice while button 6 is held.
    {"held_lost_release_left_in_chord", 0.5, defaults, nullptr, noOptions},
    // A time-out of the other-button tap while the left button and button 3 are held: the left
    // button, whose press reached the applications, gets its release at once (no Command
    // release: neither holds one); button 3's press was swallowed, so it gets none. The real
    // releases that come later are swallowed, one release per press.
    {"held_timeout_two_held", 1.0, defaults, timeoutOf(0.1, app::TapId::otherBtnTap),
     [](AnApp& a, settings::Options& o) {
       longPressHalfSecond(o);
       a.btn[3][0][ActGes::LongPress][ActDir::None] = action("Volume Up");
     },
     "", [] { expectTapOn(app::TapId::otherBtnTap); }},
};

std::vector<std::string> lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

class GoldenStreamTest : public HomeTest, public testing::WithParamInterface<GoldenCase> {
 protected:
  void TearDown() override {
    ev::stopHarness();
    engine::resetEngine();
    engine::resetButtonMonitor();
    actions::resetClicks();
    app::resetEventTaps();
    actions::resetShellState();
    loop().runUntilIdle();
  }
};

TEST_P(GoldenStreamTest, SessionStreamMatches) {
  const auto& c = GetParam();
  auto input = goldenDir() / (std::string(c.name) + ".input.plist");
  auto expectedPath = goldenDir() / (std::string(c.name) + ".expected.jsonl");
  writeMachineDescription("<key>InputScript</key><string>" + input.string() + "</string>" + c.machine);
  platform::ax::control::reset();
  platform::display::control::reset();
  engine::resetEngine();
  actions::resetShellState();
  actions::resetClicks();
  settings::setSharedApps(std::make_shared<settings::Apps>());
  settings::setSharedOptions(std::make_shared<settings::Options>());
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    m[""] = settings::AnApp{};
    c.options(m[""].scl);
    if (c.stored) c.stored(m[""], settings::sharedOptions());
  });

  // As the program starts: handlers in place, live taps on, the harness, then display timing.
  app::resetEventTaps();
  app::installEngine();
  app::installActions();
  engine::watchDeliveredInput();
  for (auto id : {app::TapId::scrollTap, app::TapId::keyTap, app::TapId::otherBtnTap, app::TapId::leftTap,
                  app::TapId::rightTap})
    app::updateEventTap(id);
  ev::startHarness();
  engine::refreshDisplayTiming();
  if (c.during) c.during(loop());
  loop().advance(c.seconds);
  if (c.quit) {
    app::quitApplication();
    // The loop ends where the program's would: nothing after that is recorded.
    EXPECT_TRUE(runUntilQuit()) << "the quit did not end the program";
    ev::stopHarness();
  }
  loop().runUntilIdle();
  ev::stopHarness();

  if (c.stored) {
    // Nothing held: no record left, every drag and move tap back off, and the record is sound.
    EXPECT_TRUE(engine::heldButtons().empty()) << "a held record stayed";
    for (auto id : {app::TapId::leftDragTap, app::TapId::rightDragTap, app::TapId::otherDragTap, app::TapId::moveTap}) {
      const auto& tap = app::tapPair(id).tap;
      EXPECT_FALSE(tap && tap->isEnabled()) << "a drag or move tap stayed on";
    }
    for (const auto& f : checkSession(readSession(platform::home() / "run" / "session.jsonl"))) ADD_FAILURE() << f;
  }
  if (c.check) c.check();

  auto actual = lines(platform::home() / "run" / "session.jsonl");
  if (std::getenv("NV_UPDATE_GOLDEN")) {
    std::ofstream out(expectedPath, std::ios::trunc);
    for (const auto& l : actual) out << l << "\n";
  }
  auto expected = lines(expectedPath);
  ASSERT_FALSE(expected.empty()) << "no expected stream at " << expectedPath;
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    EXPECT_EQ(i < actual.size() ? actual[i] : "<missing>", i < expected.size() ? expected[i] : "<extra>")
        << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenStreamTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
