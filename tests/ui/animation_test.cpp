// Animated values on the main loop's clock.
#include "ui/animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_home.h"

namespace nv::ui {
namespace {

using AnimationTest = test::HomeTest;

TEST_F(AnimationTest, ALinearFadeStepsOnTheLoopAndEndsExactlyOnTime) {
  std::vector<double> seen;
  AnimatedValue v(0, [&](double x) { seen.push_back(x); });
  int done = 0;
  v.animate(1, 0.3, AnimationCurve::Linear, [&] { ++done; });
  EXPECT_TRUE(v.isAnimating());
  EXPECT_TRUE(seen.empty()) << "nothing moves before the loop runs";

  loop().advance(0.15);
  // Half of the 0.3 s fade has passed, so linear progress is 0.5; the tolerance allows one step of
  // about 1/60 s.
  EXPECT_NEAR(v.value(), 0.5, 1.0 / 60 + 1e-9);
  EXPECT_EQ(done, 0);
  loop().advance(0.15);
  EXPECT_EQ(v.value(), 1.0);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(v.isAnimating());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  // A 0.3 s fade at about 60 steps a second gives 18 steps; at least 17 leaves room for one step
  // lost to rounding at the ends.
  EXPECT_GE(seen.size(), 17u) << "about 60 steps a second";

  // Runs the loop well past the end, so a completion queued twice would show here.
  loop().advance(1);
  EXPECT_EQ(done, 1) << "completion runs once";
}

TEST_F(AnimationTest, CurvesStartAndEndOnTheirTargetsEaseInStartsSlowly) {
  for (auto curve : {AnimationCurve::Linear, AnimationCurve::EaseIn, AnimationCurve::EaseInEaseOut}) {
    EXPECT_EQ(animationProgress(curve, 0), 0);
    EXPECT_EQ(animationProgress(curve, 1), 1);
    EXPECT_EQ(animationProgress(curve, -3), 0);
    EXPECT_EQ(animationProgress(curve, 7), 1);
    // Each curve must rise strictly: every tenth is compared with the point 0.05 further on.
    for (int i = 1; i < 10; ++i) EXPECT_LT(animationProgress(curve, i / 10.0), animationProgress(curve, i / 10.0 + 0.05));
  }
  // Linear progress at 0.3 would be 0.3, so a value under 0.15 means ease-in trails linear by more
  // than half early on.
  EXPECT_LT(animationProgress(AnimationCurve::EaseIn, 0.3), 0.15);
  EXPECT_NEAR(animationProgress(AnimationCurve::EaseInEaseOut, 0.5), 0.5, 1e-6);
}

TEST_F(AnimationTest, ANewAnimationTakesOverFromWhereTheValueIs) {
  AnimatedValue v(0, {});
  std::vector<std::string> log;
  v.animate(1, 0.3, AnimationCurve::Linear, [&] { log.push_back("first done"); });
  loop().advance(0.1);
  double reached = v.value();
  EXPECT_GT(reached, 0.2);
  v.animate(0, 0.3, AnimationCurve::Linear, [&] { log.push_back("second done"); });
  EXPECT_EQ(log, std::vector<std::string>{"first done"}) << "the replaced one completes at once";
  EXPECT_EQ(v.value(), reached);
  loop().advance(0.15);
  // Halfway through the second animation, which runs from reached down to 0, the value is reached
  // / 2.
  EXPECT_NEAR(v.value(), reached / 2, 1.0 / 60);
  loop().advance(0.15);
  EXPECT_EQ(v.value(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"first done", "second done"}));
}

TEST_F(AnimationTest, NoDurationSetsAtOnceAndCompletesOnTheNextTurn) {
  AnimatedValue v(0.5, {});
  int done = 0;
  v.animate(0, 0, AnimationCurve::EaseIn, [&] { ++done; });
  EXPECT_EQ(v.value(), 0);
  EXPECT_EQ(done, 0);
  // With no duration the value jumps at once, but the completion waits for the loop.
  loop().runUntilIdle();
  EXPECT_EQ(done, 1);
  v.animate(1, 0.2, AnimationCurve::Linear);
  v.set(0.25);
  loop().advance(1);
  EXPECT_EQ(v.value(), 0.25) << "set stops the running animation";
}

TEST_F(AnimationTest, AValueGoneBeforeItsStepsLeavesThemHarmless) {
  int applied = 0;
  {
    AnimatedValue v(0, [&](double) { ++applied; });
    v.animate(1, 0.5, AnimationCurve::Linear);
    loop().advance(0.05);
  }
  int before = applied;
  // Steps already queued on the loop for the destroyed value must not call its callback.
  loop().advance(1);
  EXPECT_EQ(applied, before);
}

}  // namespace
}  // namespace nv::ui
