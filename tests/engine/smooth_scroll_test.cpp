/*
 * Drives smooth scrolling frame by frame on a simulated display and checks the stroke that each
 * wheel notch becomes. It covers the frame counts and divisor, the steps posted each frame, how a
 * notch during a stroke folds in the distance left, the low-pass filter tail, independence from
 * the refresh rate, and the pinch and other-axis variants. useDisplay must run before a stroke so
 * that display timing is refreshed and events leave through a captured tap proxy. runStroke then
 * advances the loop in 1 ms ticks until the scroll link flag drops.
 */
#include <cmath>
#include <numeric>

#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "engine_fixture.h"

namespace nv::test {
namespace {

std::string displayAt(double rate) {
  return "<key>Displays</key><array><dict><key>id</key><integer>1</integer><key>uuid</key><string>U</string>"
         "<key>width</key><real>1440</real><key>height</key><real>900</real><key>refreshRate</key><real>" +
         std::to_string(rate) + "</real></dict></array>";
}

// A posted event together with its time in seconds since runStroke began.
struct Posted {
  double time;
  ev::Event event;
};

class SmoothScrollTest : public EngineTest {
 protected:
  void useDisplay(double rate) {
    machine(displayAt(rate));
    engine::refreshDisplayTiming();
    // The proxy of a tap at the end of the session taps, as the scroll tap's would be.
    auto t = tap([this](ev::TapProxy p, ev::EventType, ev::Event&) {
      proxy_ = p;
      return ev::TapResult::pass();
    });
    ev::post(ev::TapLocation::Session, ev::Event(ev::type::kScrollWheel));
    take();
    // Smooth scroll posts its events through this proxy.
    engine::setSclTapProxy(proxy_);
  }
  static settings::OptScl options(std::int64_t duration, std::int64_t brake, std::int64_t lpf = 0,
                                  std::int64_t lpfDura = 0) {
    settings::OptScl o;
    o.duration = duration;
    o.brake = brake;
    o.panelLpf = lpf;
    o.lpfDura = lpfDura;
    return o;
  }
  // Runs frames until the scroll client is off, collecting what reached the applications.
  std::vector<Posted> runStroke(double maxSeconds = 5) {
    std::vector<Posted> out;
    double start = loop().now();
    // A 1 ms tick is finer than a 60 or 120 Hz frame, so each recorded time is within a
    // millisecond of the frame that posted it. maxSeconds bounds a stroke that never ends.
    while (loop().now() - start < maxSeconds) {
      loop().advance(0.001);
      for (auto& e : take()) out.push_back({loop().now() - start, e});
      if (!engine::sharedDLinkPara().scrollLinkEn.load()) break;
    }
    return out;
  }
  static std::vector<std::int64_t> vertical(const std::vector<Posted>& p) {
    std::vector<std::int64_t> v;
    for (const auto& x : p) v.push_back(x.event.integerValueField(ev::field::kScrollPointDeltaAxis1));
    return v;
  }
  ev::TapProxy proxy_;
};

TEST_F(SmoothScrollTest, StrokeShapeFromDurationBrakeAndRefreshFactor) {
  struct Case {
    double rate;
    std::int64_t duration, brake;
    std::int64_t n, p, u, divisor;
  };
  // The rows fit N = duration × rate/60 (at least 2), P = brake × rate/60 − 1 held within 0..N−1,
  // U = N − P, and divisor = P·U + U(U+1)/2. That divisor is the sum of P flat steps of U followed
  // by a ramp U..1. For the first row: N = 20, P = 9, U = 11, and divisor = 99 + 66 = 165. Passing
  // the divisor as the distance makes the step unit exactly 1.
  const Case cases[] = {
      {60, 20, 10, 20, 9, 11, 165},     // the worked example
      {120, 20, 10, 40, 19, 21, 630},   // twice the frames at 120 Hz
      {60, 1, 1, 2, 0, 2, 3},           // a stroke has at least two frames
      {60, 2, 1, 2, 0, 2, 3},
      {60, 10, 10, 10, 9, 1, 10},       // brake equal to duration: ordinary
      {60, 5, 10, 5, 4, 1, 5},          // brake longer than duration: flat part clamped to N - 1
      {60, 10, 0, 10, 0, 10, 55},       // no brake setting: no flat part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, duration " << c.duration << ", brake " << c.brake);
    // resetAll clears the previous row's stroke, so each shape is built fresh rather than as a
    // second notch.
    resetAll();
    machine(displayAt(c.rate));
    engine::refreshDisplayTiming();
    engine::startSmoothScrollWith(static_cast<double>(c.divisor), options(c.duration, c.brake));
    auto s = engine::strokeView();
    EXPECT_EQ(s.strokeFrames, c.n);
    EXPECT_EQ(s.flatFrames, c.p);
    EXPECT_EQ(s.rampFrames, c.u);
    EXPECT_EQ(s.divisor, c.divisor);
    EXPECT_DOUBLE_EQ(s.stepUnit, 1.0);
  }
}

// A notch mostly repeats the last one's options and refresh rate; one that does not gets a stroke
// shaped by its own, the same as a first notch with them would.
TEST_F(SmoothScrollTest, NotchWithOtherOptionsOrRefreshRateShapesTheStrokeByThem) {
  struct Case {
    const char* what;
    double rate;
    settings::OptScl next;
  };
  const Case cases[] = {
      {"same", 60, options(20, 10, 2, 30)},
      {"duration", 60, options(12, 10, 2, 30)},
      {"brake", 60, options(20, 4, 2, 30)},
      {"filter strength", 60, options(20, 10, 4, 30)},
      {"filter length", 60, options(20, 10, 2, 45)},
      {"refresh rate", 120, options(20, 10, 2, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetAll();
    machine(displayAt(c.rate));
    engine::refreshDisplayTiming();
    engine::startSmoothScrollWith(100, c.next);
    // The reference shape comes from the same options and rate applied as a first notch.
    const auto expected = engine::strokeView();

    resetAll();
    machine(displayAt(60));
    engine::refreshDisplayTiming();
    engine::startSmoothScrollWith(100, options(20, 10, 2, 30));
    // Only the refresh-rate row changes the display between the two notches; the other rows differ
    // only in options.
    if (c.rate != 60) {
      machine(displayAt(c.rate));
      engine::refreshDisplayTiming();
    }
    engine::startSmoothScrollWith(100, c.next);
    const auto s = engine::strokeView();
    EXPECT_EQ(s.strokeFrames, expected.strokeFrames);
    EXPECT_EQ(s.flatFrames, expected.flatFrames);
    EXPECT_EQ(s.rampFrames, expected.rampFrames);
    EXPECT_EQ(s.divisor, expected.divisor);
    EXPECT_EQ(s.filterFrames, expected.filterFrames);
    EXPECT_EQ(s.alpha, expected.alpha);
    // No frame ran between the two notches, so both distances of 100 are still pending.
    EXPECT_DOUBLE_EQ(s.pendingDistance, 200);
  }
}

TEST_F(SmoothScrollTest, UnfilteredStepsFollowTheProfileAndAddUpToTheDistance) {
  useDisplay(60);
  engine::setSavedCursorPoint({11, 22});
  engine::startSmoothScrollWith(165, options(20, 10));
  auto posted = runStroke();
  // The nine flat frames and the first ramp frame all step 11, then the ramp falls from 10 to 1.
  // That gives ten 11s and then 10..1, which total 165.
  std::vector<std::int64_t> expected(10, 11);
  for (int k = 10; k >= 1; --k) expected.push_back(k);
  EXPECT_EQ(vertical(posted), expected);
  for (const auto& p : posted) {
    EXPECT_EQ(p.event.integerValueField(ev::field::kScrollIsContinuous), 1);
    EXPECT_EQ(p.event.location(), (ev::Point{11, 22}));
  }
  // Twenty frames at 60 Hz end about a third of a second in, within one frame.
  EXPECT_NEAR(posted.back().time, 20.0 / 60, 1.0 / 60);
}

TEST_F(SmoothScrollTest, StaleOrZeroFilterLengthStillRunsTheWholeStroke) {
  useDisplay(60);
  // At filter strength 0, a filter length of 0, or of 3 (shorter than the 20-frame stroke), must
  // not cut the stroke short. All 330 points must arrive.
  for (std::int64_t lpfDura : {0, 3}) {
    engine::startSmoothScrollWith(330, options(20, 10, 0, lpfDura));
    auto v = vertical(runStroke());
    EXPECT_EQ(std::accumulate(v.begin(), v.end(), std::int64_t{0}), 330) << lpfDura;
  }
}

TEST_F(SmoothScrollTest, FractionalStepsCarryAndNegativeStrokesTruncateTowardZero) {
  useDisplay(60);
  // A distance of −50 over a divisor of 165 gives fractional steps. The fractions carry from frame
  // to frame and whole points truncate toward zero, so no frame posts zero or a positive value.
  engine::startSmoothScrollWith(-50, options(20, 10));
  auto v = vertical(runStroke());
  for (auto s : v) EXPECT_LT(s, 0);
  EXPECT_NEAR(std::accumulate(v.begin(), v.end(), std::int64_t{0}), -50, 1) << "up to a fraction left in the carry";
}

TEST_F(SmoothScrollTest, NotchDuringAStrokeRestartsTheProfileWithTheRest) {
  useDisplay(60);
  engine::startSmoothScrollWith(165, options(20, 10));
  // Just past ten frames, ten steps of 11 have sent 110, leaving 55 of the 165.
  loop().advance(10.0 / 60 + 1e-6);
  auto early = take();
  std::int64_t sent = 0;
  for (const auto& e : early) sent += e.integerValueField(ev::field::kScrollPointDeltaAxis1);
  EXPECT_EQ(sent, 110);
  // The second notch restarts at frame 0 with 55 + 165 = 220 pending. The divisor stays 165, so
  // the unit grows to 220/165.
  engine::startSmoothScrollWith(165, options(20, 10));
  auto s = engine::strokeView();
  EXPECT_EQ(s.strokeFrame, 0);
  EXPECT_DOUBLE_EQ(s.pendingDistance, 55 + 165);
  EXPECT_DOUBLE_EQ(s.stepUnit, 220.0 / 165);
  auto v = vertical(runStroke());
  EXPECT_NEAR(sent + std::accumulate(v.begin(), v.end(), std::int64_t{0}), 330, 1);
  // A notch the other way reduces what is left; the unit changes sign.
  engine::startSmoothScrollWith(165, options(20, 10));
  // Two frames of the new stroke send 22 and leave 143. Adding −400 makes the pending distance
  // negative, and the unit takes the same sign.
  loop().advance(2.0 / 60 + 1e-6);
  take();
  engine::startSmoothScrollWith(-400, options(20, 10));
  EXPECT_LT(engine::strokeView().stepUnit, 0);
}

TEST_F(SmoothScrollTest, FilterTailDecaysUntilItsLengthThenDrops) {
  useDisplay(60);
  const double alpha = 0.2512;  // strength 3
  // 1650 over a divisor of 165 gives a unit of 10, so the first raw step is 110. A filter starting
  // from zero then outputs alpha × 110.
  engine::startSmoothScrollWith(1650, options(20, 10, 3, 30));
  std::vector<double> filtered;
  std::int64_t total = 0;
  // Frame 0 always runs; later frames run only while the scroll link is on, up to 40 frames.
  for (int frame = 0; frame < 40 && (frame == 0 || engine::sharedDLinkPara().scrollLinkEn.load()); ++frame) {
    loop().advance(1.0 / 60);
    filtered.push_back(engine::strokeView().filteredStep);
    for (const auto& e : take()) total += e.integerValueField(ev::field::kScrollPointDeltaAxis1);
  }
  ASSERT_GE(filtered.size(), 30u);
  EXPECT_DOUBLE_EQ(filtered[0], alpha * 110);
  // From frame 20 the stroke's 20 raw steps are spent, so the filter input is zero. Each output is
  // then the previous one times (1 − alpha), up to frame 29.
  for (std::size_t k = 20; k < 30; ++k) EXPECT_NEAR(filtered[k], filtered[k - 1] * (1 - alpha), 1e-9) << k;
  EXPECT_EQ(filtered[30], 0.0) << "at its length the stroke ends and the filter is emptied";
  EXPECT_LT(total, 1650) << "what the filter still held is dropped";
  EXPECT_GT(total, 1600);
}

TEST_F(SmoothScrollTest, SameNotchTravelsTheSameDistanceAndTimeAt60And120Hz) {
  struct Run {
    std::int64_t total;
    double last;
  };
  auto runAt = [&](double rate) {
    resetAll();
    useDisplay(rate);
    // At 120 Hz the same duration spans twice as many frames with smaller steps. resetAll inside
    // runAt keeps the 60 Hz run from leaving anything pending for the 120 Hz run.
    engine::startSmoothScrollWith(332, options(16, 8));
    auto posted = runStroke();
    auto v = vertical(posted);
    return Run{std::accumulate(v.begin(), v.end(), std::int64_t{0}), posted.back().time};
  };
  auto at60 = runAt(60), at120 = runAt(120);
  EXPECT_NEAR(at60.total, 332, 1);
  EXPECT_NEAR(at120.total, 332, 1);
  EXPECT_NEAR(at60.last, at120.last, 1.0 / 60);
}

TEST_F(SmoothScrollTest, ZoomModifierTurnsTheStrokeIntoAPinchThatEndsWithIt) {
  useDisplay(60);
  ev::warpCursor({40, 50});
  for (bool noMod : {false, true}) {
    SCOPED_TRACE(noMod ? "No Mod" : "control");
    auto o = options(20, 10);
    // The No Mod row sets the mask to all ones with no modifiers held; the other row holds flags
    // equal to the mask. Both must turn the stroke into a pinch.
    o.ctrlSclMod = noMod ? 0xFFFFFFFF : 0x40000;
    o.ctrlSclInv = true;
    engine::setCurModFlags(noMod ? 0 : 0x40000);
    engine::startSmoothScrollWith(1650, o);
    EXPECT_EQ(engine::zoomLatch(), -1);
    auto posted = runStroke();
    ASSERT_GE(posted.size(), 3u);
    for (const auto& p : posted) {
      EXPECT_EQ(p.event.type(), ev::type::kGesture);
      EXPECT_EQ(p.event.integerValueField(ev::field::kGestureHidType), 8);
      EXPECT_EQ(p.event.location(), (ev::Point{40, 50}));
    }
    EXPECT_EQ(posted.front().event.integerValueField(ev::field::kGesturePhase), 1);
    EXPECT_EQ(posted.back().event.integerValueField(ev::field::kGesturePhase), 4);
    // posted[0] opens the pinch, and posted[1] carries the first step of 110 points as a
    // magnification of −110/800.
    EXPECT_DOUBLE_EQ(posted[1].event.doubleValueField(ev::field::kGestureMagnification), -110.0 / 800);
    // The end of the stroke closes the pinch and clears the latch and the magnify state before the
    // next pass of the loop.
    EXPECT_EQ(engine::zoomLatch(), 0);
    EXPECT_EQ(engine::magnifyState(), 0);
  }
}

TEST_F(SmoothScrollTest, OtherAxisAndHorizontalStrokes) {
  useDisplay(60);
  // A factor of −1 moves the step onto the horizontal axis, reversed, so the first step of 11
  // becomes −11. The vertical axis carries the fixed 7 points set for the other axis.
  engine::setHorizontalFactor(-1);
  engine::setOtherAxisPoints(7);
  engine::startSmoothScrollWith(165, options(20, 10));
  auto posted = runStroke();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted[0].event.integerValueField(ev::field::kScrollPointDeltaAxis2), -11);
  EXPECT_EQ(posted[0].event.integerValueField(ev::field::kScrollPointDeltaAxis1), 7);
}

}  // namespace
}  // namespace nv::test
