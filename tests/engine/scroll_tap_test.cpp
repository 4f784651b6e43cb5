/*
 * Drives the scroll tap end to end: SetUp loads a desk with a Dock strip and an editor's two
 * windows, installs a tap that hands each injected wheel event to handleScrollEvent, and take()
 * collects what was posted. The tests check the point arithmetic for a notch, inversion,
 * modifier-driven axis swaps and gains, hi-res and own-marker scaling, pass-through of trackpad
 * phases, per-application options chosen by the window under the pointer, control zoom gestures
 * with an end timer, scroll-through focus, re-enabling after a timeout, and held-button bindings
 * that take or turn notches. Tests that hook the fake program reset it before returning.
 */
#include <cmath>
#include <functional>

#include "vocabulary/action_table.h"
#include "engine/button_monitor.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/own_event.h"
#include "fake_program.h"
#include "engine/scroll_tap.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "engine_fixture.h"

namespace nv::test {
namespace {

// Modifier masks handed to setCurModFlags: shift turns a notch horizontal, control makes it zoom,
// command applies cmdSclGain.
constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kCommand = 0x100000;

// Two applications with windows: the Dock (bottom strip) and an editor with two windows.
const char* kDesk = R"(
<key>RunningApplications</key><array>
  <dict><key>pid</key><integer>40</integer><key>bundleIdentifier</key><string>com.apple.dock</string></dict>
  <dict><key>pid</key><integer>41</integer><key>bundleIdentifier</key><string>org.example.Editor</string></dict>
</array>
<key>Windows</key><array>
  <dict><key>number</key><integer>7</integer><key>pid</key><integer>40</integer><key>x</key><real>0</real><key>y</key><real>850</real><key>width</key><real>1440</real><key>height</key><real>50</real></dict>
  <dict><key>number</key><integer>8</integer><key>pid</key><integer>41</integer><key>x</key><real>100</real><key>y</key><real>100</real><key>width</key><real>600</real><key>height</key><real>500</real></dict>
  <dict><key>number</key><integer>9</integer><key>pid</key><integer>41</integer><key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>1440</real><key>height</key><real>850</real></dict>
</array>
<key>FrontmostApplication</key><integer>41</integer>
<key>Accessibility</key><array>
  <dict><key>pid</key><integer>41</integer><key>focusedWindow</key><integer>9</integer><key>elements</key><array>
    <dict><key>role</key><string>AXWindow</string><key>window</key><integer>8</integer><key>x</key><real>100</real><key>y</key><real>100</real><key>width</key><real>600</real><key>height</key><real>500</real></dict>
    <dict><key>role</key><string>AXWindow</string><key>window</key><integer>9</integer><key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>1440</real><key>height</key><real>850</real></dict>
  </array></dict>
</array>
)";

// Each test gets a fresh desk and tap from SetUp, so windows a test adds or removes do not carry
// over to the next test.
class ScrollTapTest : public EngineTest {
 protected:
  // The desk is loaded before display timing is refreshed and the tap installed, so the first
  // notch already finds windows under the pointer.
  void SetUp() override {
    EngineTest::SetUp();
    machine(kDesk);
    engine::refreshDisplayTiming();
    // seen_ counts every event the tap is handed, including ones the handler then drops; the
    // handler's return value is the tap's verdict on the event.
    scrollTap_ = tap([this](ev::TapProxy p, ev::EventType t, ev::Event& e) {
      ++seen_;
      return engine::handleScrollEvent(p, t, e);
    });
    auto& o = global();
    // Smoothing and scroll-through are off so a notch posts exactly one event at once; speed {3,
    // 25} with acc {1.0, 0.889} gives the 332-point baseline the tests expect (320 from the notch
    // plus 3 × 4).
    o.smoothEn = false;
    o.sclThrough = false;
    o.vertInvEn = false;
    o.speed = {3, 25};
    o.acc = {1.0, 0.889};
  }
  // Kept so the timeout test can disable this tap and check that it is enabled again.
  ev::EventTapRef scrollTap_;
  int seen_ = 0;
};

// Each case feeds one notch and checks the vertical and horizontal point deltas and the line delta
// of the single posted event.
TEST_F(ScrollTapTest, WheelNotchesBecomeAcceleratedScrolls) {
  struct Case {
    const char* name;
    ev::Event in;
    std::function<void(settings::OptScl&)> options;
    std::uint64_t modifiers;
    // Stored into hiResFactor; 8 divides a device's notch, so (4 × 10 + 12) / 8 = 6.5 rounds
    // half-to-even to 6, while a notch with sender 0 ignores it and stays at 332.
    double hiRes;
    std::int64_t vertical, horizontal, lines;
  };
  auto none = [](settings::OptScl&) {};
  const Case cases[] = {
      {"direct: (32 × 1 × 10 + 3 × 4) = 332 points, 33 lines", notch(1, 1.0, 10), none, 0, 1, 332, 0, 33},
      {"downwards", notch(-1, -1.0, -10), none, 0, 1, -332, 0, -33},
      {"hi-res wheel: (4 × 10 + 12) / 8 = 6.5, halves to even", notch(1, 1.0, 10, 1234), none, 0, 8, 6, 0, 1},
      {"hi-res factor ignored for software events (sender 0)", notch(1, 1.0, 10, 0), none, 0, 8, 332, 0, 33},
      {"own marker divides by 100", notch(1, 1.0, 10, engine::ownEventMarker), none, 0, 1, 3, 0, 1},
      {"inverted", notch(1, 1.0, 10), [](auto& o) { o.vertInvEn = true; }, 0, 1, -332, 0, -33},
      {"command gain", notch(1, 1.0, 10), [](auto& o) { o.cmdSclGain = 2.0; }, kCommand, 1, 664, 0, 66},
      {"shift turns it horizontal", notch(1, 1.0, 10), none, kShift, 1, 0, 332, 0},
      {"shift inverted", notch(1, 1.0, 10), [](auto& o) { o.shiftSclInv = true; }, kShift, 1, 0, -332, 0},
      {"shift as No Mod, nothing held", notch(1, 1.0, 10), [](auto& o) { o.shiftSclMod = 0xFFFFFFFF; }, 0, 1, 0, 332, 0},
      {"zero delta posts zero", notch(0, 0.0, 0), none, 0, 1, 0, 0, 0},
  };
  // SetUp ran once for the whole test, so every case rebuilds the global options from defaults;
  // otherwise one case's options lambda, such as inversion, would leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    global() = settings::OptScl{};
    auto& o = global();
    o.smoothEn = false;
    o.sclThrough = false;
    o.vertInvEn = false;
    o.speed = {3, 25};
    o.acc = {1.0, 0.889};
    c.options(o);
    // Modifiers, horizontal factor and hi-res factor are engine-wide state, so each is set again
    // per case rather than left from the previous one.
    engine::setCurModFlags(c.modifiers);
    engine::setHorizontalFactor(0);
    actions::sharedSclAccPara().hiResFactor = c.hiRes;
    ev::control::injectHidEvent(c.in);
    auto out = take();
    ASSERT_EQ(out.size(), 1u);
    const auto& e = out[0];
    EXPECT_EQ(e.type(), ev::type::kScrollWheel);
    EXPECT_EQ(e.integerValueField(ev::field::kScrollPointDeltaAxis1), c.vertical);
    EXPECT_EQ(e.integerValueField(ev::field::kScrollPointDeltaAxis2), c.horizontal);
    EXPECT_EQ(e.integerValueField(ev::field::kScrollDeltaAxis1), c.lines);
    // The fixed-point delta is the point delta over ten, e.g. 332 gives 33.2 and 6 gives 0.6.
    EXPECT_EQ(e.doubleValueField(ev::field::kScrollFixedPtDeltaAxis1), static_cast<double>(c.vertical) / 10);
    EXPECT_EQ(e.integerValueField(ev::field::kScrollIsContinuous), 0);
    EXPECT_EQ(e.location(), (ev::Point{500, 400}));
    EXPECT_EQ(e.integerValueField(ev::field::kSender), 0) << "posted events carry no sender";
  }
}

// horiSpeed 1.5 scales the horizontal points and rounds halves away from zero: 3 gives 4.5 and so
// 5 (not the even 4), -3 gives -5, 2 gives 3, 0 stays 0.
TEST_F(ScrollTapTest, HorizontalNotchRoundsAwayFromZero) {
  global().horiSpeed = 1.5;
  const std::pair<std::int64_t, std::int64_t> cases[] = {{3, 5}, {-3, -5}, {2, 3}, {0, 0}};
  for (auto [points, expected] : cases) {
    ev::Event e(ev::type::kScrollWheel);
    e.setLocation({500, 400});
    // The line delta takes the sign of the points; a zero-point notch still carries a line delta
    // of 1, and its point delta must stay 0.
    e.setIntegerValueField(ev::field::kScrollDeltaAxis2, points == 0 ? 1 : (points > 0 ? 1 : -1));
    e.setIntegerValueField(ev::field::kScrollPointDeltaAxis2, points);
    ev::control::injectHidEvent(e);
    auto out = take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].integerValueField(ev::field::kScrollPointDeltaAxis2), expected) << points;
    EXPECT_EQ(out[0].integerValueField(ev::field::kScrollPointDeltaAxis1), 0);
    // otherAxisPoints holds the horizontal points just posted, the same rounded value.
    EXPECT_EQ(engine::otherAxisPoints(), expected);
  }
}

// Each of the three fields marks a notch as trackpad or continuous; such a notch must come out
// unchanged and must not stop the pan momentum started just before it.
TEST_F(ScrollTapTest, TrackpadMomentumAndContinuousEventsPassUntouched) {
  for (auto field : {ev::field::kScrollPhase, ev::field::kScrollMomentumPhase, ev::field::kScrollIsContinuous}) {
    engine::startPanMomentum(5, 5, 100, 0, 0);
    auto e = notch(1, 1.0, 10);
    e.setIntegerValueField(field, 1);
    ev::control::injectHidEvent(e);
    auto out = take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], e) << field;
    EXPECT_TRUE(engine::sharedDLinkPara().panLinkEn.load()) << "pan momentum keeps running";
  }
  // Only after the loop does an unmarked notch arrive, and that one stops the momentum.
  ev::control::injectHidEvent(notch(1, 1.0, 10));
  take();
  EXPECT_FALSE(engine::sharedDLinkPara().panLinkEn.load()) << "a plain notch stops pan momentum";
}

// (700, 870) lies inside the Dock's strip (y from 850 to 900), so even with smoothing on the notch
// is posted at once as one non-continuous 332-point event and the scroll link never starts.
TEST_F(ScrollTapTest, OverTheDockSmoothScrollingUsesTheDirectPath) {
  global().smoothEn = true;
  global().speed = {3, 25};
  global().acc = {1.0, 0.2};
  ev::control::injectHidEvent(notch(1, 1.0, 10, 0, {700, 870}));
  auto out = take();
  EXPECT_EQ(actions::curApp().appId, "com.apple.dock");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kScrollPointDeltaAxis1), 332);
  EXPECT_EQ(out[0].integerValueField(ev::field::kScrollIsContinuous), 0);
  EXPECT_FALSE(engine::sharedDLinkPara().scrollLinkEn.load());
}

// (300, 300) is inside the editor's window 8; its entry copies the global options with speed 13,
// giving 320 + 13 × 4 = 372 points.
TEST_F(ScrollTapTest, PerApplicationScrollOptionsApplyUnderThePointer) {
  auto& editor = entry("org.example.Editor");
  editor.scl = global();
  editor.scl.speed = {13, 25};
  ev::control::injectHidEvent(notch(1, 1.0, 10, 0, {300, 300}));
  auto out = take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kScrollPointDeltaAxis1), 320 + 13 * 4);
  // Scroll options off for the entry: the global ones apply.
  entry("org.example.Editor").sclEn = false;
  ev::control::injectHidEvent(notch(1, 1.0, 10, 0, {300, 300}));
  out = take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kScrollPointDeltaAxis1), 332);
}

// The application under a still pointer changes between notches; each notch scrolls with the
// settings of the one under it then.
TEST_F(ScrollTapTest, EachNotchUsesTheSettingsOfTheApplicationUnderThePointerThen) {
  auto& editor = entry("org.example.Editor");
  editor.scl = global();
  editor.scl.speed = {13, 25};
  // Yields -1 when a notch does not post exactly one event, so a dropped or doubled notch fails
  // the comparison.
  auto notchAt = [&](double x, double y) {
    ev::control::injectHidEvent(notch(1, 1.0, 10, 0, {x, y}));
    auto out = take();
    return out.size() == 1 ? out[0].integerValueField(ev::field::kScrollPointDeltaAxis1) : -1;
  };
  const std::int64_t editorPoints = 320 + 13 * 4, globalPoints = 332;
  EXPECT_EQ(notchAt(300, 300), editorPoints);
  EXPECT_EQ(notchAt(310, 300), editorPoints);
  // The Dock's window comes over the pointer, then goes.
  platform::workspace::control::addWindow({7, 40, "", {{0, 0}, 1440, 900}, 0});
  EXPECT_EQ(notchAt(310, 300), globalPoints);
  platform::workspace::control::addWindow({7, 40, "", {{0, 850}, 1440, 50}, 0});
  EXPECT_EQ(notchAt(310, 300), editorPoints);
  // The editor's window under the pointer closes: its other window is under it now.
  platform::workspace::control::removeWindow(8);
  EXPECT_EQ(notchAt(310, 300), editorPoints);
  EXPECT_EQ(actions::curApp().windowId, 9u);
  // The editor quits: nothing is under the pointer, and the global settings apply.
  ASSERT_TRUE(platform::workspace::control::quitApplication(41));
  EXPECT_EQ(notchAt(310, 300), globalPoints);
  EXPECT_EQ(actions::curApp().appId, "");
}

// Two control notches 0.1 s apart give a begin (phase 1), a change (phase 2) whose magnification
// is 332 / 80 = 4.15, and another change; the end (phase 4) comes only between 0.29 and 0.31 s
// after the last notch.
TEST_F(ScrollTapTest, ControlZoomsStepWiseUntilTheEndTimer) {
  engine::setCurModFlags(kControl);
  ev::control::injectHidEvent(notch(1, 1.0, 10));
  loop().runUntilIdle();
  loop().advance(0.1);
  ev::control::injectHidEvent(notch(1, 1.0, 10));
  auto out = take();
  for (const auto& e : out) EXPECT_EQ(e.type(), ev::type::kGesture) << "no scroll event while zooming";
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kGesturePhase), 1);
  EXPECT_EQ(out[1].integerValueField(ev::field::kGesturePhase), 2);
  EXPECT_DOUBLE_EQ(out[1].doubleValueField(ev::field::kGestureMagnification), 332.0 / 80);
  EXPECT_EQ(engine::zoomLatch(), -1);
  loop().advance(0.29);
  EXPECT_TRUE(take().empty());
  loop().advance(0.02);
  out = take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kGesturePhase), 4);
  EXPECT_EQ(engine::zoomLatch(), 0);
  EXPECT_EQ(engine::magnifyState(), 0);
}

// While the button monitor runs, the notch over window 8 leaves focus on window 9; once the
// monitor stops, the same notch focuses window 8.
TEST_F(ScrollTapTest, ScrollThroughRaisesTheWindowUnderThePointerUnlessTheBindingEditorShows) {
  global().sclThrough = true;
  engine::startButtonMonitor();
  ev::control::injectHidEvent(notch(1, 1.0, 10, 0, {300, 300}));
  take();
  EXPECT_EQ(platform::ax::control::focusedWindow(41), 9u);
  engine::stopButtonMonitor();
  ev::control::injectHidEvent(notch(1, 1.0, 10, 0, {300, 300}));
  take();
  EXPECT_EQ(platform::ax::control::focusedWindow(41), 8u);
}

// The switchTap hook does what the program's wiring would: it re-enables the tap, after checking
// the request names the scroll tap and asks for on.
TEST_F(ScrollTapTest, TimedOutTapReenablesItselfAndPassesTheNotice) {
  int reenabled = 0;
  engine::test::fakeProgram().on.switchTap = [&](engine::EngineTap tap, bool on) {
    EXPECT_EQ(tap, engine::EngineTap::scrollTap);
    EXPECT_TRUE(on);
    ++reenabled;
    scrollTap_->enable(true);
  };
  ev::control::disableTapByTimeout(scrollTap_);
  loop().runUntilIdle();
  EXPECT_EQ(reenabled, 1);
  EXPECT_TRUE(scrollTap_->isEnabled());
  ev::control::injectHidEvent(notch(1, 1.0, 10));
  EXPECT_EQ(take().size(), 1u);
  // Reset so the hook, which captures this test's locals, is not called after they are gone.
  engine::test::resetFakeProgram();
}

// The wheel with a held button reaches the held-button engine itself: a stepping binding takes a
// device's notch, "Scroll Left" turns it sideways, and a tilt (a horizontal notch from a device)
// runs the tilt button's click binding.
TEST_F(ScrollTapTest, HeldButtonBindingsTakeOrTurnNotches) {
  std::vector<std::string> ran;
  engine::test::fakeProgram().on.runAction = [&](std::int64_t id, bool, std::uint64_t, std::int64_t,
                                                 const std::string&) {
    ran.push_back(std::string(actions::actionName(id).value_or("?")));
  };
  // Writes a binding into the entry for the empty application id, under button, gesture and
  // direction.
  auto bind = [&](std::uint64_t button, settings::ActGes ges, settings::ActDir dir, const char* name) {
    settings::BindAction a;
    a.actionSel = actions::actionId(name).value();
    entry("").btn[button][0][ges][dir] = a;
  };
  bind(3, settings::ActGes::Scroll, settings::ActDir::Down, "Volume Up");
  bind(3, settings::ActGes::Scroll, settings::ActDir::Up, "Scroll Left");
  bind(29, settings::ActGes::Click, settings::ActDir::None, "Volume Mute");
  constexpr std::int64_t kDevice = 4242;

  // Button 3 is held for the next three notches: notches from device 4242 are taken or turned by
  // its bindings, one with sender 0 is scrolled unchanged.
  auto press = ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kOtherMouseDown, {500, 400}, 3);
  engine::buttonDown(press, ev::TapProxy());
  ev::control::injectHidEvent(notch(1, 1.0, 10, kDevice));
  EXPECT_TRUE(take().empty()) << "the held button's binding took the notch";
  EXPECT_EQ(ran, (std::vector<std::string>{"Volume Down"}));
  ev::control::injectHidEvent(notch(1, 1.0, 10));
  EXPECT_EQ(take().size(), 1u) << "a notch no device sent is scrolled as it is";
  // A downward device notch is turned sideways: no vertical points and negative horizontal points.
  ev::control::injectHidEvent(notch(-1, -1.0, -10, kDevice));
  auto out = take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kScrollPointDeltaAxis1), 0);
  EXPECT_LT(out[0].integerValueField(ev::field::kScrollPointDeltaAxis2), 0) << "turned sideways";
  auto release = ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kOtherMouseUp, {500, 400}, 3);
  engine::buttonUp(release, ev::TapProxy());
  // Drains whatever releasing button 3 posted so the tilt checks below start from an empty queue.
  take();
  ran.clear();

  // Horizontal notches go to the tilt binding only when a device sent them.
  ev::Event h(ev::type::kScrollWheel);
  h.setIntegerValueField(ev::field::kScrollDeltaAxis2, 1);
  h.setIntegerValueField(ev::field::kScrollPointDeltaAxis2, 1);
  // With no sender the horizontal notch is scrolled as is; with sender 77 it is taken and runs
  // button 29's click binding.
  ev::control::injectHidEvent(h);
  EXPECT_EQ(take().size(), 1u);
  h.setIntegerValueField(ev::field::kSender, 77);
  ev::control::injectHidEvent(h);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(ran, (std::vector<std::string>{"Volume Mute"}));
  engine::test::resetFakeProgram();
}

}  // namespace
}  // namespace nv::test
