/*
 * Checks how synthetic scroll-wheel and magnify gestures are posted. This covers phased scroll
 * events paired with gesture events, momentum worked out from the samples of a finished swipe, the
 * cases that prevent momentum, step-wise zoom that ends after a pause, and the extra early change
 * sent to listed browsers. SetUp captures a tap proxy the same way the scroll tests do, hands it
 * to the button path, and fixes the saved cursor point that unphased calls use.
 */
#include <cmath>

#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "engine_fixture.h"

namespace nv::test {
namespace {

namespace ph = engine::phase;
namespace mo = engine::momentum;

// Two applications with windows side by side. The left one's bundle id is on the browser list,
// while the right one's only begins like it; the cursor's x position decides which window lies
// under it.
const char* kBrowserDesk = R"(
<key>RunningApplications</key><array>
  <dict><key>pid</key><integer>50</integer><key>bundleIdentifier</key><string>com.google.Chrome</string></dict>
  <dict><key>pid</key><integer>51</integer><key>bundleIdentifier</key><string>com.google.Chrome.canary</string></dict>
</array>
<key>Windows</key><array>
  <dict><key>number</key><integer>3</integer><key>pid</key><integer>50</integer><key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>700</real><key>height</key><real>900</real></dict>
  <dict><key>number</key><integer>4</integer><key>pid</key><integer>51</integer><key>x</key><real>700</real><key>y</key><real>0</real><key>width</key><real>700</real><key>height</key><real>900</real></dict>
</array>
)";

class SyntheticGestureTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    machine(kBrowserDesk);
    engine::refreshDisplayTiming();
    tap([this](ev::TapProxy p, ev::EventType, ev::Event&) {
      proxy_ = p;
      return ev::TapResult::pass();
    });
    ev::post(ev::TapLocation::Session, ev::Event(ev::type::kScrollWheel));
    take();
    // Unphased events from postScrollWheelEvent go out through this proxy.
    engine::setBtnTapProxy(proxy_);
    engine::setSavedCursorPoint({30, 40});
  }
  void post(std::int64_t x, std::int64_t y, std::uint32_t phase, std::uint32_t momentum = 0) {
    engine::postScrollWheelEvent(x, y, phase, momentum, proxy_);
  }
  // may-begin, began (10, 0), then changes of (10, 0), `gap` seconds apart.
  void swipe(int changes, double gap) {
    post(0, 0, ph::kMayBegin);
    loop().advance(gap);
    post(10, 0, ph::kBegan);
    for (int i = 0; i < changes; ++i) {
      loop().advance(gap);
      post(10, 0, ph::kChanged);
    }
  }
  std::vector<ev::Event> scrolls(const std::vector<ev::Event>& all) {
    std::vector<ev::Event> out;
    for (const auto& e : all)
      if (e.type() == ev::type::kScrollWheel) out.push_back(e);
    return out;
  }
  ev::TapProxy proxy_;
};

TEST_F(SyntheticGestureTest, PhasedEventsComeWithAGestureEvent) {
  // A began sample yields two events: the scroll event first, then a gesture event that repeats x
  // and y as doubles.
  post(-12, 25, ph::kBegan);
  auto out = take();
  ASSERT_EQ(out.size(), 2u);
  const auto& s = out[0];
  EXPECT_EQ(s.type(), ev::type::kScrollWheel);
  EXPECT_EQ(s.integerValueField(ev::field::kScrollIsContinuous), 1);
  EXPECT_EQ(s.integerValueField(137), 1);
  // Line deltas are coarse, so 25 points become 3 and −12 become −1, while the point deltas keep
  // the exact values.
  EXPECT_EQ(s.integerValueField(ev::field::kScrollDeltaAxis1), 3);
  EXPECT_EQ(s.integerValueField(ev::field::kScrollDeltaAxis2), -1);
  EXPECT_EQ(s.integerValueField(ev::field::kScrollPointDeltaAxis1), 25);
  EXPECT_EQ(s.integerValueField(ev::field::kScrollPointDeltaAxis2), -12);
  EXPECT_EQ(s.integerValueField(ev::field::kScrollPhase), 1);
  EXPECT_EQ(s.fields().count(ev::field::kScrollFixedPtDeltaAxis1), 0u) << "no fixed-point deltas";
  const auto& g = out[1];
  EXPECT_EQ(g.type(), ev::type::kGesture);
  EXPECT_EQ(g.integerValueField(ev::field::kGestureHidType), 6);
  EXPECT_EQ(g.doubleValueField(118), -12.0);
  EXPECT_EQ(g.doubleValueField(119), 25.0);
  EXPECT_EQ(g.integerValueField(ev::field::kGesturePhase), 1);
  // A plain call goes through the proxy at the saved point, alone.
  post(0, 5, 0);
  out = take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].location(), (ev::Point{30, 40}));
}

TEST_F(SyntheticGestureTest, MomentumFromTheSamplesAfterTheEnd) {
  swipe(3, 0.01);
  // Samples at 0, 0.01, 0.02, 0.03 and 0.04 s carry 40 points in all (the began 10 plus three
  // changes of 10). That gives 40 / 0.04 = 1000 points per second, or 16.67 per 60 Hz frame.
  double span = 0.04;  // from the may-begin to the last change
  post(0, 0, ph::kEnded);
  take();
  ASSERT_TRUE(engine::gestureMomentumActive());
  EXPECT_TRUE(engine::sharedDLinkPara().gesScrollLinkEn.load());
  double v = 40 / span / 60;  // 16.67 points per 1/60 s
  std::vector<ev::Event> frames;
  for (int i = 0; i < 200 && engine::sharedDLinkPara().gesScrollLinkEn.load(); ++i) {
    loop().advance(1.0 / 60);
    for (auto& e : scrolls(take())) frames.push_back(e);
  }
  ASSERT_GE(frames.size(), 31u) << "at least 30 frames and the end";
  // The horizontal motion shows up on axis 2 of the momentum events, rounded to whole points.
  EXPECT_EQ(frames[0].integerValueField(ev::field::kScrollPointDeltaAxis2), std::llround(v));
  EXPECT_EQ(frames[0].integerValueField(ev::field::kScrollMomentumPhase), 1);
  EXPECT_EQ(frames[1].integerValueField(ev::field::kScrollMomentumPhase), 2);
  // The speed never rises from one frame to the next, up to the final phase-4 event, which carries
  // zero on both axes.
  for (std::size_t i = 1; i + 1 < frames.size(); ++i)
    EXPECT_LE(frames[i].integerValueField(ev::field::kScrollPointDeltaAxis2),
              frames[i - 1].integerValueField(ev::field::kScrollPointDeltaAxis2));
  const auto& end = frames.back();
  EXPECT_EQ(end.integerValueField(ev::field::kScrollMomentumPhase), 4);
  EXPECT_EQ(end.integerValueField(ev::field::kScrollPointDeltaAxis2), 0);
  EXPECT_EQ(end.integerValueField(ev::field::kScrollPointDeltaAxis1), 0);
  EXPECT_EQ(frames.size(), 31u) << "max(16.7, 30) = 30 frames at 60 Hz";
}

TEST_F(SyntheticGestureTest, NoMomentum) {
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> gesture;
  };
  // Each case ends the gesture with kEnded and must leave momentum off. The cases are an end more
  // than 0.2 s after the last change (0.25 s), a held pan button, a gesture with only its
  // may-begin sample, and samples with no time between them, from which no speed can be formed.
  const Case cases[] = {
      {"ended more than 0.2 s after the last change", [] {}, [&] {
         swipe(3, 0.01);
         loop().advance(0.25);
       }},
      {"ended while a pan is in progress", [] { engine::panState().activeBtn = 3; }, [&] { swipe(3, 0.01); }},
      {"only the may-begin sample", [] {}, [&] { post(0, 0, ph::kMayBegin); }},
      {"no time between the samples", [] {}, [&] { swipe(3, 0.0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // panState is engine state shared across cases, so it is cleared before each case and again
    // after the loop.
    engine::panState().activeBtn = engine::kNoButton;
    c.before();
    c.gesture();
    post(0, 0, ph::kEnded);
    take();
    EXPECT_FALSE(engine::gestureMomentumActive());
    EXPECT_FALSE(engine::sharedDLinkPara().gesScrollLinkEn.load());
  }
  engine::panState().activeBtn = engine::kNoButton;
}

TEST_F(SyntheticGestureTest, PlainCallsPostNothingWhileAGestureIsOpen) {
  post(0, 0, ph::kMayBegin);
  take();
  // While a may-begin is open, unphased calls post nothing; once the gesture ends, they post
  // again.
  post(3, 3, 0);
  EXPECT_TRUE(take().empty());
  post(0, 0, ph::kEnded);
  take();
  post(3, 3, 0);
  EXPECT_EQ(take().size(), 1u);
}

TEST_F(SyntheticGestureTest, MayBeginDuringMomentumEndsItAndStopsPanMomentum) {
  swipe(3, 0.01);
  post(0, 0, ph::kEnded);
  loop().advance(2.0 / 60);
  take();
  // Pan momentum starts alongside the scroll momentum. The new may-begin must stop both and post
  // exactly one momentum-end scroll event.
  engine::startPanMomentum(3, 3, 100, 0, 0);
  post(0, 0, ph::kMayBegin);
  auto out = take();
  int ends = 0;
  for (const auto& e : out)
    if (e.type() == ev::type::kScrollWheel && e.integerValueField(ev::field::kScrollMomentumPhase) == 4) ++ends;
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(engine::gestureMomentumActive());
  EXPECT_FALSE(engine::sharedDLinkPara().gesScrollLinkEn.load());
  EXPECT_FALSE(engine::sharedDLinkPara().panLinkEn.load());
}

TEST_F(SyntheticGestureTest, StepWiseZoomHasOneBeginAndOneEndAfterTheLastStep) {
  ev::warpCursor({100, 100});
  for (int i = 0; i < 3; ++i) {
    // Three steps 0.1 s apart share one pinch: phase 1 first, then phase 2 for every later event.
    engine::magnifyStep(0.5);
    loop().advance(0.1);
  }
  auto out = take();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].integerValueField(ev::field::kGesturePhase), 1);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].integerValueField(ev::field::kGesturePhase), 2);
  // The end comes only after a quiet period: nothing 0.29 s after the last step, and one phase-4
  // event by 0.31 s.
  loop().advance(0.19);
  EXPECT_TRUE(take().empty());
  loop().advance(0.02);
  out = take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].integerValueField(ev::field::kGesturePhase), 4);
  EXPECT_EQ(out[0].doubleValueField(ev::field::kGestureMagnification), 0.0);
  EXPECT_EQ(out[0].location(), (ev::Point{100, 100}));
  EXPECT_EQ(engine::magnifyState(), 0);
}

TEST_F(SyntheticGestureTest, ListedBrowsersGetAnImmediateChangeBeforeTheRealValue) {
  struct Case {
    ev::Point at;
    double value;
    std::vector<double> changes;  // values of the phase-2 events, in order
  };
  // At x 100 the cursor is over the listed browser's window, so an immediate change (0.475 for
  // 0.2, −0.3125 for −0.2) comes before the real value. At x 900 only the real value is sent.
  const Case cases[] = {
      {{100, 100}, 0.2, {0.475, 0.2}},
      {{100, 100}, -0.2, {-0.3125, -0.2}},
      {{900, 100}, 0.2, {0.2}},  // a bundle id that only starts like a listed one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.x);
    actions::updateAppUnderCursor(c.at.x, c.at.y);
    engine::resetMagnifyState();
    engine::postMagnifyGesture(false, c.value);
    auto now = take();
    // The real value arrives between 19 and 21 ms after the begin, not at once.
    loop().advance(0.019);
    EXPECT_TRUE(take().empty());
    loop().advance(0.002);
    auto later = take();
    ASSERT_EQ(later.size(), 1u);
    now.insert(now.end(), later.begin(), later.end());
    ASSERT_EQ(now[0].integerValueField(ev::field::kGesturePhase), 1);
    std::vector<double> changes;
    for (std::size_t i = 1; i < now.size(); ++i) changes.push_back(now[i].doubleValueField(ev::field::kGestureMagnification));
    EXPECT_EQ(changes, c.changes);
    // Ending the pinch and draining its output keeps it out of the next case.
    engine::postMagnifyGesture(true, 0);
    take();
  }
}

}  // namespace
}  // namespace nv::test
