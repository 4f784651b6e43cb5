// The Scroll tab without a display: the stroke curve and its chart scales, the rows' conversions
// and writes, the modifier choosers' clash handling, the colours and what is dimmed or covered.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "actions/scl_acc_para.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "ui/control_models.h"
#include "ui/scroll/scroll_curve.h"
#include "ui/scroll/scroll_model.h"
#include "ui/scroll/scroll_rows.h"
#include "ui/ui_state.h"
#include "vocabulary/vocabulary_tables.h"

namespace nv::ui::scroll {
namespace {

// Stored values that can arrive from a settings file, fed to the curve and the row conversions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Speed and acceleration are two-element lists. With smoothing on, element 1 is in force, and
// these options vary only that one; element 0 is in force when smoothEn is off.
OptScl curveOptions(std::int64_t duration, std::int64_t brake, std::int64_t speed, double acc, std::int64_t lpf) {
  OptScl o;
  o.duration = duration;
  o.brake = brake;
  o.speed = {1, speed};
  o.acc = {0.1, acc};
  o.panelLpf = lpf;
  return o;
}

// The sizes must match first: ASSERT leaves the helper, so frames are not indexed past the end.
// Each frame's message names its index.
void expectCurve(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " frame " << i;
}

// ---- the curve ----

TEST(ScrollCurve, WorkedExamples) {
  // In each of the three unsmoothed cases the frames sum to 40, which is four frames at speed 10,
  // even under wheel factor 8. Brake moves where the decline starts: at 2 the first two frames
  // hold 40/3, then 2/3 and 1/3 of it; brake 0 and 1 both decline from frame 0 (16, 12, 8, 4);
  // brake 4 keeps all four at 10.
  expectCurve(scrollCurve(curveOptions(4, 2, 10, 0, 0), 8.0), {40.0 / 3, 40.0 / 3, 80.0 / 9, 40.0 / 9}, 1e-12,
              "no smoothing");
  expectCurve(scrollCurve(curveOptions(4, 0, 10, 0, 0), 1.0), {16, 12, 8, 4}, 1e-12, "brake 0");
  expectCurve(scrollCurve(curveOptions(4, 1, 10, 0, 0), 1.0), {16, 12, 8, 4}, 1e-12, "brake 1");
  expectCurve(scrollCurve(curveOptions(4, 4, 10, 0, 0), 1.0), {10, 10, 10, 10}, 1e-12, "brake at the end");
  // With smoothing 1, five frames of duration become seven, because the filter adds a tail.
  expectCurve(scrollCurve(curveOptions(5, 3, 3, 2.0, 1), 4.0),
              {4.4170, 6.0469, 6.6483, 5.3979, 3.4642, 1.2783, 0.4717}, 5e-5, "light smoothing");

  // With smoothing level 5, four frames of duration become sixteen.
  const auto smooth = scrollCurve(curveOptions(4, 2, 10, 0, 5), 1.0);
  ASSERT_EQ(smooth.size(), 16u) << "four frames and a tail of twelve";
  expectCurve({smooth.begin(), smooth.begin() + 4}, {1.3333, 2.5333, 3.1689, 3.2964}, 5e-5, "strong smoothing");
  EXPECT_NEAR(smooth[4], 2.9668, 5e-5);
  EXPECT_NEAR(smooth[15], 0.9310, 5e-5);
  EXPECT_GE(smooth[14], 1.0);
  EXPECT_LT(smooth[15], 1.0) << "the first value under 1 is kept and ends the tail";

  // The count equals the length of the built curve, with or without smoothing.
  EXPECT_EQ(scrollCurveFrameCount(curveOptions(4, 2, 10, 0, 5), 1.0), 16);
  EXPECT_EQ(scrollCurveFrameCount(curveOptions(4, 2, 10, 0, 0), 1.0), 4);
}

// Without an explicit factor, the count reads the shared hiResFactor, so the expected count
// changes with it.
TEST(ScrollCurve, TheFrameCountFollowsTheSharedWheelFactor) {
  OptScl o = curveOptions(5, 3, 3, 2.0, 1);
  auto& para = actions::sharedSclAccPara();
  const double saved = para.hiResFactor;
  para.hiResFactor = 4.0;
  EXPECT_EQ(scrollCurveFrameCount(o), 7);
  para.hiResFactor = 1.0;  // D = 76 instead of 28: a longer tail
  EXPECT_EQ(scrollCurveFrameCount(o), static_cast<std::int64_t>(scrollCurve(o, 1.0).size()));
  EXPECT_GT(scrollCurveFrameCount(o), 7);
  // This restores the shared factor for later tests. EXPECT failures do not return early, so this
  // line always runs.
  para.hiResFactor = saved;
}

TEST(ScrollCurve, HostileStoredValuesEndQuicklyWithADefinedCurve) {
  struct Case {
    const char* what;
    OptScl o;
    double hiRes;
    // SIZE_MAX marks cases that are checked only for being non-empty and finite.
    std::size_t frames;  // SIZE_MAX: not empty, not checked further
  };
  // Copies the base options and applies one edit, leaving base intact for the other cases.
  auto with = [](OptScl o, auto edit) {
    edit(o);
    return o;
  };
  const OptScl base = curveOptions(4, 2, 10, 0.5, 3);
  // The expected lengths are: wheel factor 0 or NaN, a missing list element, duration 0 or below,
  // and brake past the duration give no frames. Smoothing 9 gives the same 16 frames as 5, and a
  // negative level gives the unfiltered 4. A negative brake gives nothing at duration 4 but 20
  // frames at duration 20.
  const Case cases[] = {
      {"wheel factor 0", base, 0.0, 0},
      {"wheel factor 0, no acceleration", curveOptions(4, 2, 10, 0, 3), 0.0, 0},
      {"wheel factor NaN", base, kNaN, 0},
      {"negative wheel factor", base, -1.0, SIZE_MAX},
      {"NaN acceleration", with(base, [](OptScl& o) { o.acc[1] = kNaN; }), 1.0, 0},
      {"infinite acceleration", with(base, [](OptScl& o) { o.acc[1] = kInf; }), 1.0, 0},
      {"huge acceleration", with(base, [](OptScl& o) { o.acc[1] = 1e300; }), 1.0, SIZE_MAX},
      {"huge speed", with(base, [](OptScl& o) { o.speed[1] = std::numeric_limits<std::int64_t>::max(); }), 1.0,
       SIZE_MAX},
      {"brake one past the end: E is 0", curveOptions(4, 5, 10, 0, 3), 1.0, 0},
      {"brake far past the end: E negative", curveOptions(4, 9, 10, 0, 3), 1.0, 0},
      {"lowest brake", curveOptions(4, std::numeric_limits<std::int64_t>::min(), 10, 0, 3), 1.0, 0},
      {"highest brake", curveOptions(4, std::numeric_limits<std::int64_t>::max(), 10, 0, 3), 1.0, 0},
      {"negative brake, short stroke", curveOptions(4, -5, 10, 0, 0), 1.0, 0},
      {"negative brake, long stroke", curveOptions(20, -5, 10, 0, 0), 1.0, 20},
      {"duration 0 with smoothing", curveOptions(0, 0, 10, 0, 2), 1.0, 0},
      {"duration 0 without smoothing", curveOptions(0, 0, 10, 0, 0), 1.0, 0},
      {"negative duration", curveOptions(-3, 0, 10, 0, 2), 1.0, 0},
      {"endless duration", curveOptions(std::numeric_limits<std::int64_t>::max(), 8, 10, 0, 2), 1.0, 0},
      {"smoothing level 9 filters as 5", curveOptions(4, 2, 10, 0, 9), 1.0, 16},
      {"negative smoothing level: no filter", curveOptions(4, 2, 10, 0, -2), 1.0, 4},
      {"speed list of one", with(base, [](OptScl& o) { o.speed = {10}; }), 1.0, 0},
      {"empty acceleration list", with(base, [](OptScl& o) { o.acc = {}; }), 1.0, 0},
  };
  // Each build is timed, so that a curve whose length follows a huge duration or speed shows as a
  // failure here.
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto curve = scrollCurve(c.o, c.hiRes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
    if (c.frames == SIZE_MAX) {
      EXPECT_FALSE(curve.empty()) << c.what;
      for (double v : curve) EXPECT_TRUE(std::isfinite(v)) << c.what;
    } else {
      EXPECT_EQ(curve.size(), c.frames) << c.what;
    }
    // The stored count must match the curve's length in every case, hostile or not.
    EXPECT_EQ(scrollCurveFrameCount(c.o, c.hiRes), static_cast<std::int64_t>(curve.size())) << c.what;
  }
}

// ---- the chart ----

TEST(ScrollChart, ScalesAndLabels) {
  // The speed series is the curve itself, and distance is its running total: 40/3, 80/3, 320/9,
  // 40.
  const auto g = curveGraphFor(curveOptions(4, 2, 10, 0, 0), 1.0);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].name, "speed");
  EXPECT_EQ(g[1].name, "distance");
  expectCurve(g[1].dot, {40.0 / 3, 80.0 / 3, 320.0 / 9, 40}, 1e-12, "running total");
  // Distance is plotted at a tenth of its value, so its total of 40 shares the speed axis as 4.
  EXPECT_DOUBLE_EQ(plottedValue(g[1], 3), 4.0) << "the distance at a tenth";
  EXPECT_DOUBLE_EQ(plottedValue(g[0], 0), 40.0 / 3);

  // xMax is the last frame index (3). yTop sits just above the top speed of 40/3. With step 3, the
  // speed labels stop at 12, and the distance labels are the same steps times ten, matching the
  // tenth scaling.
  const auto sc = chartScale(g);
  EXPECT_EQ(sc.xMax, 3);
  EXPECT_EQ(sc.xStride, 2);
  EXPECT_DOUBLE_EQ(sc.yMax, 40.0 / 3);
  EXPECT_NEAR(sc.yTop, 13.6, 1e-12);
  EXPECT_EQ(sc.yStep, 3);
  EXPECT_EQ(sc.speedLabels, (std::vector<std::string>{"0", "3", "6", "9", "12"}));
  EXPECT_EQ(sc.distanceLabels, (std::vector<std::string>{"0", "30", "60", "90", "120"}));

  // An empty graph gives zero extents but keeps stride 2 and step 1 rather than zero.
  const auto empty = chartScale(emptyCurveGraph());
  EXPECT_EQ(empty.xMax, 0);
  EXPECT_EQ(empty.yTop, 0);
  EXPECT_EQ(empty.xStride, 2);
  EXPECT_EQ(empty.yStep, 1);

  // The label stride grows with the value count: 20 values give 2, 21 give 3, 60 give 7.
  for (auto [n, stride] : {std::pair{20, 2}, {21, 3}, {60, 7}}) {
    CurveGraph h = emptyCurveGraph();
    h[0].dot.assign(static_cast<std::size_t>(n), 1.0);
    h[1].dot.assign(static_cast<std::size_t>(n), 1.0);
    EXPECT_EQ(chartScale(h).xStride, stride) << n << " values";
  }
}

// ---- the rebuild through the store ----

class ScrollStoreTest : public test::HomeTest {
 protected:
  // Resetting the shared stores and the wheel factor keeps each test independent of the ones
  // before it. Two fresh entries, the global one and an app's, are stored through modify, and only
  // afterwards does the observer start counting published writes.
  void SetUp() override {
    settings::resetSharedStores();
    actions::sharedSclAccPara().hiResFactor = 1.0;
    apps.a.modify([](AppMap& m) {
      m[""] = AnApp{};
      m["com.example.app"] = AnApp{};
    });
    token = apps.a.observe([this] { ++writes; });
  }
  // Drops the observer, whose lambda holds this, before the fixture goes away.
  void TearDown() override { apps.a.removeObserver(token); }
  // Edits through this reference bypass modify, so they set up stored values without any observer
  // or the writes counter seeing them.
  OptScl& stored(const std::string& id) {
    return const_cast<OptScl&>(apps.a.get().at(id).scl);  // fixtures set stored values directly
  }
  Apps apps;
  std::uint64_t token = 0;
  int writes = 0;
};

// The fresh lpfDura of 20 is replaced by the curve's 19 frames on the first rebuild, and only
// then: a later rebuild with an equal count writes nothing.
TEST_F(ScrollStoreTest, ARebuildStoresTheFrameCountOnEveryRun) {
  CurveGraph g = emptyCurveGraph();
  buildScrollCurveGraph(g, apps, "");
  EXPECT_EQ(apps.a.get().at("").scl.lpfDura, 19) << "the fresh 20 becomes the curve's 19";
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(g[0].dot.size(), 19u);
  buildScrollCurveGraph(g, apps, "");
  EXPECT_EQ(writes, 1) << "a count already stored is not written again";
  EXPECT_EQ(g[0].dot.size(), 19u);
  // A rebuild for an id with no entry writes nothing.
  buildScrollCurveGraph(g, apps, "com.example.gone");
  EXPECT_EQ(writes, 1) << "no entry, nothing to write";

  // Without smoothing, the count stored is the plain duration of 4.
  stored("com.example.app") = curveOptions(4, 2, 10, 0, 0);
  buildScrollCurveGraph(g, apps, "com.example.app");
  EXPECT_EQ(apps.a.get().at("com.example.app").scl.lpfDura, 4) << "also without smoothing";
  EXPECT_EQ(writes, 2) << "a new count is written";
  EXPECT_EQ(apps.a.get().at("").scl.lpfDura, 19) << "other entries untouched";

  // Duration 0 yields no frames, so the stored count is 0 and the graph equals the empty one.
  stored("com.example.app").duration = 0;
  buildScrollCurveGraph(g, apps, "com.example.app");
  EXPECT_EQ(apps.a.get().at("com.example.app").scl.lpfDura, 0);
  EXPECT_EQ(g, emptyCurveGraph());
}

TEST_F(ScrollStoreTest, AMissingEntryReadsFreshAndOnlyTheGlobalOneIsStoredByAWrite) {
  // With the map empty, the speed row shows the fresh value of 25 and no row is marked. Setting a
  // value for an app creates no entry. A rebuild for the global id does create its entry and
  // stores 19.
  apps.a.modify([](AppMap& m) { m.clear(); });
  EXPECT_EQ(speedBinding(apps, "").get(), 25);
  EXPECT_EQ(overriddenRows(apps.a.get(), "com.example.gone"), ScrollRowsOverridden{});
  speedBinding(apps, "com.example.gone").set(3);
  EXPECT_TRUE(apps.a.get().empty()) << "no entry is made up for an application";
  CurveGraph g = emptyCurveGraph();
  buildScrollCurveGraph(g, apps, "");
  ASSERT_EQ(apps.a.get().count(""), 1u);
  EXPECT_EQ(apps.a.get().at("").scl.lpfDura, 19);
}

// ---- conversions ----

TEST(ScrollRows, AccelerationRoundTripAndStoredValues) {
  // Every slider position 0 to 60 survives the trip to an acceleration and back.
  for (std::int64_t v = 0; v <= 60; ++v) EXPECT_EQ(accToSlider(sliderToAcc(v)), v) << v;
  // The algebraically equal v*v/1800 lands just under the whole number at these.
  for (std::int64_t v : {13, 26, 31, 52})
    EXPECT_NE(accToSlider(static_cast<double>(v * v) / 1800.0), v) << v;
  // Slider v maps to v²/1800 exactly at these points: 30 gives 900/1800 = 0.5, and 60 gives 2.0.
  EXPECT_EQ(sliderToAcc(0), 0.0);
  EXPECT_EQ(sliderToAcc(60), 2.0);
  EXPECT_EQ(sliderToAcc(30), 0.5);
  // Stored values round to the nearest position: 0.72 is 36, and 0.889 is 40 (1600/1800). Negative
  // values, NaN and −∞ show 0; +∞ and huge values show 60.
  const std::pair<double, std::int64_t> shown[] = {{0.72, 36}, {0.889, 40}, {0.5, 30}, {2.0, 60},   {0, 0},
                                                   {-1, 0},    {kNaN, 0},   {kInf, 60}, {1e300, 60}, {-kInf, 0}};
  for (auto [acc, v] : shown) EXPECT_EQ(accToSlider(acc), v) << acc;
}

TEST(ScrollRows, OutOfRangeStoredValuesAreShownClamped) {
  OptScl o;
  // A fresh entry shows duration 16, brake 8, speed 25, acceleration 40 and smoothing 2.
  EXPECT_EQ(std::tuple(shownDuration(o), shownBrake(o), shownSpeed(o), shownAcc(o), shownLpf(o)),
            std::tuple(16, 8, 25, 40, 2))
      << "a fresh entry";
  // With smoothing off, element 0 is in force: speed 10, and acceleration 0.72, which shows as 36.
  o.smoothEn = false;
  EXPECT_EQ(std::tuple(shownSpeed(o), shownAcc(o)), std::tuple(10, 36)) << "element 0 with smoothing off";

  OptScl h;
  h.duration = 0;
  h.brake = 5;
  h.panelLpf = 9;
  h.speed = {70};
  h.acc = {};
  // Out-of-range values are shown clamped, never rewritten. Duration 0 shows 2. Brake 5 shows the
  // brake high bound of 1, and the brake row is dead. Smoothing 9 shows 5 and −4 shows 0. A
  // missing list element shows the row's lower bound.
  EXPECT_EQ(shownDuration(h), 2);
  EXPECT_EQ(shownBrake(h), 1);
  EXPECT_EQ(brakeHigh(h), 1);
  EXPECT_FALSE(brakeRowLive(h)) << "no brake range under a duration below 1";
  EXPECT_EQ(shownLpf(h), 5);
  h.panelLpf = -4;
  EXPECT_EQ(shownLpf(h), 0);
  EXPECT_EQ(shownSpeed(h), 1) << "a missing element shows the lower bound";
  EXPECT_EQ(shownAcc(h), 0);
  h.duration = 70;
  h.brake = 90;
  h.speed = {-3, 500};
  // Above range, duration 70 shows 60, brake 90 shows 70, and speed element 1 of 500 shows 50.
  EXPECT_EQ(shownDuration(h), 60);
  EXPECT_EQ(shownBrake(h), 70);
  EXPECT_TRUE(brakeRowLive(h));
  EXPECT_EQ(shownSpeed(h), 50);

  // Horizontal speed is truncated toward zero (2.7 is 2, 50.9 is 50) and kept within 1 to 50; NaN
  // and −∞ show 1.
  const std::pair<double, std::int64_t> hori[] = {{5.0, 5},  {2.7, 2}, {kNaN, 1},    {kInf, 50},
                                                  {-kInf, 1}, {1e300, 50}, {-7, 1}, {50.9, 50}};
  for (auto [v, want] : hori) EXPECT_EQ(shownHoriSpeed(v), want) << v;
  // Gain is kept within 0.1 to 10, with NaN at the low end; 3.162 passes through unchanged.
  const std::pair<double, double> gains[] = {{3.162, 3.162}, {0, 0.1}, {-1, 0.1}, {kNaN, 0.1}, {kInf, 10}, {0.01, 0.1}};
  for (auto [g, want] : gains) EXPECT_EQ(shownGain(g), want) << g;
}

TEST(ScrollRows, GainPositions) {
  const std::tuple<std::int64_t, double, const char*> rows[] = {
      {-12, 0.1, "1 / 10.0"}, {-6, 0.3162, "1 / 3.2"}, {-1, 0.8254, "1 / 1.2"}, {0, 1.0, "1.0"},
      {1, 1.2115, "1.2"},     {6, 3.1623, "3.2"},      {12, 10.0, "10.0"},
  };
  for (auto [pos, gain, label] : rows) {
    // Position p of 12 stores 10^(p/12): 1 gives 1.2115, −6 gives 0.3162. Gains below 1 are
    // labelled as "1 / " their reciprocal to one decimal, so 0.3162 reads "1 / 3.2". gainIndex
    // maps the gain back within −12 to 12.
    const double stored = gainValue(pos, 12);
    EXPECT_NEAR(stored, gain, 5e-5) << pos;
    EXPECT_EQ(gainLabel(stored), label) << pos;
    EXPECT_EQ(gainIndex(shownGain(stored), 12, -12, 12), pos) << pos;
  }
  // The fresh 3.162 is about 10^0.5, so it sits at position 6.
  EXPECT_EQ(gainIndex(shownGain(3.162), 12, -12, 12), 6) << "the fresh gain";
  EXPECT_EQ(gainLabel(shownGain(3.162)), "3.2");
  // Gain 0 is clamped to 0.1 and lands at the lowest position.
  EXPECT_EQ(gainIndex(shownGain(0), 12, -12, 12), -12);
  EXPECT_EQ(gainLabel(shownGain(-5)), "1 / 10.0");
}

TEST_F(ScrollStoreTest, RowsWriteTheSelectedElementAndReadingWritesNothing) {
  const std::string id = "com.example.app";
  auto speed = speedBinding(apps, id);
  auto acc = accBinding(apps, id);
  // Reading the rows writes nothing; each set is one published write, three in all.
  EXPECT_EQ(speed.get(), 25);
  EXPECT_EQ(acc.get(), 40);
  EXPECT_EQ(writes, 0);
  speed.set(33);
  acc.set(30);
  EXPECT_EQ(stored(id).speed, (std::vector<std::int64_t>{10, 33}));
  EXPECT_EQ(stored(id).acc, (std::vector<double>{0.72, 0.5}));
  stored(id).smoothEn = false;
  // With smoothing off, a speed set goes to element 0, leaving element 1 at 33.
  speed.set(7);
  EXPECT_EQ(stored(id).speed, (std::vector<std::int64_t>{7, 33}));
  EXPECT_EQ(writes, 3);

  stored(id).speed = {};
  stored(id).acc = {kNaN};
  stored(id).horiSpeed = kNaN;
  stored(id).cmdSclGain = -1;
  stored(id).panelLpf = 8;
  // The stored values are out of range or missing. Showing them leaves them as stored: panelLpf
  // stays 8, though it reads as 5.
  const auto before = stored(id);
  const int w = writes;
  (void)speedBinding(apps, id).get();
  (void)accBinding(apps, id).get();
  (void)horiSpeedBinding(apps, id).get();
  (void)cmdGainBinding(apps, id).get();
  (void)lpfBinding(apps, id).get();
  EXPECT_EQ(writes, w) << "showing a value never rewrites it";
  EXPECT_EQ(stored(id).panelLpf, before.panelLpf);
  speed.set(12);
  acc.set(60);
  // Smoothing is still off, so element 0 takes 12. The missing element 1 is filled with the fresh
  // 25 before the list is written; acceleration's one-element list grows to two the same way.
  EXPECT_EQ(stored(id).speed, (std::vector<std::int64_t>{12, 25})) << "a short list is filled, then written";
  ASSERT_EQ(stored(id).acc.size(), 2u);
  EXPECT_EQ(stored(id).acc[0], 2.0);
  horiSpeedBinding(apps, id).set(9);
  EXPECT_EQ(stored(id).horiSpeed, 9.0);
  // Every edit went to the app's entry; the global one still equals a fresh OptScl.
  EXPECT_EQ(apps.a.get().at("").scl, OptScl{}) << "the global entry is never touched";
}

TEST_F(ScrollStoreTest, ADurationEditPullsTheBrakeIn) {
  const std::string id = "com.example.app";
  durationBinding(apps, id).set(5);
  // The fresh brake of 8 exceeds the new duration of 5, so it is pulled down to 5.
  clampBrakeToDuration(apps, id);
  EXPECT_EQ(stored(id).brake, 5);
  durationBinding(apps, id).set(30);
  const int w = writes;
  clampBrakeToDuration(apps, id);
  EXPECT_EQ(stored(id).brake, 5) << "raising the duration keeps the brake point";
  // The clamp writes even when the brake already lies within the duration.
  EXPECT_EQ(writes, w + 1) << "written even when unchanged";
  stored(id).brake = -4;
  clampBrakeToDuration(apps, id);
  // A negative brake is raised to 0.
  EXPECT_EQ(stored(id).brake, 0);
}

// ---- modifier choosers ----

TEST_F(ScrollStoreTest, ChoosingAModifierTakesItFromTheOtherChoosersInOrder) {
  using Masks = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  // These are the stored masks of the choosers' items; NoMod is the value stored for "No Mod".
  constexpr std::uint64_t S = 0x20000, C = 0x40000, M = 0x100000, NoMod = 0xFFFFFFFF;
  const std::string id = "com.example.app";
  enum Which { Shift, Ctrl, Cmd };
  struct Case {
    const char* what;
    Masks start;
    Which chooser;
    const char* name;
    std::vector<Masks> writes;  // the three masks after each published write
  };
  // The chooser's own mask is written first. Then each other chooser holding the same mask is
  // cleared to 0, one write each, in the order shift, ctrl, cmd: a stored S, S, S clash clears
  // ctrl, then cmd. Choosing "None" writes 0, and the clearing pass rewrites shift's existing 0. A
  // free modifier writes once.
  const Case cases[] = {
      {"shift takes Ctrl", {S, C, M}, Shift, "Ctrl", {{C, C, M}, {C, 0, M}}},
      {"shift takes Cmd: the gain row goes", {S, C, M}, Shift, "Cmd", {{M, C, M}, {M, C, 0}}},
      {"cmd takes Shift", {S, C, M}, Cmd, "Shift", {{S, C, S}, {0, C, S}}},
      {"ctrl takes No Mod", {NoMod, C, M}, Ctrl, "No Mod", {{NoMod, NoMod, M}, {0, NoMod, M}}},
      {"a stored clash: both others cleared", {S, S, S}, Shift, "Shift", {{S, S, S}, {S, 0, S}, {S, 0, 0}}},
      {"None rewrites zeros only", {0, C, M}, Ctrl, "None", {{0, 0, M}, {0, 0, M}}},
      {"a free modifier writes once", {S, C, M}, Cmd, "Option", {{S, C, 0x80000}}},
  };
  for (const auto& c : cases) {
    // Sets the start masks through stored, so no write is recorded before the choice.
    std::tie(stored(id).shiftSclMod, stored(id).ctrlSclMod, stored(id).cmdSclMod) = c.start;
    std::vector<Masks> seen;
    // Records all three masks after each published write, to check the order of the writes.
    auto t = apps.a.observe([&] {
      const auto& o = apps.a.get().at(id).scl;
      seen.emplace_back(o.shiftSclMod, o.ctrlSclMod, o.cmdSclMod);
    });
    // The field pointer picks the chooser's own mask for its binding. The cmd chooser lists
    // modMasks, and the other two list cursorModMasks.
    const auto field = c.chooser == Shift ? &OptScl::shiftSclMod : c.chooser == Ctrl ? &OptScl::ctrlSclMod
                                                                                       : &OptScl::cmdSclMod;
    const auto& list = c.chooser == Cmd ? actions::modMasks() : actions::cursorModMasks();
    ModifierList items(list.begin(), list.end());
    selectModifier(items, c.name, sclMaskBinding(apps, id, field), [&](std::uint64_t m) {
      if (c.chooser == Shift) onShiftModChange(apps, id, m);
      if (c.chooser == Ctrl) onCtrlModChange(apps, id, m);
      if (c.chooser == Cmd) onCmdModChange(apps, id, m);
    });
    // Removing the observer per case keeps one case's writes out of the next case's record.
    apps.a.removeObserver(t);
    EXPECT_EQ(seen, c.writes) << c.what;
    EXPECT_EQ(apps.a.get().at("").scl, OptScl{}) << c.what;
  }
  stored(id).cmdSclMod = 0;
  // A cmd mask of 0 hides the gain row, and any nonzero mask shows it.
  EXPECT_FALSE(gainRowShown(stored(id)));
  stored(id).cmdSclMod = S | C;
  EXPECT_TRUE(gainRowShown(stored(id))) << "a mask outside the list still has a gain";
}

// ---- colours ----

TEST_F(ScrollStoreTest, RowColoursAgainstTheGlobalEntry) {
  const std::string id = "com.example.app";
  // A fresh app entry equals the fresh global one, so no row is marked.
  EXPECT_EQ(overriddenRows(apps.a.get(), id), ScrollRowsOverridden{});
  struct Case {
    const char* what;
    void (*edit)(OptScl&);
    // A pointer to the one flag each edit should set.
    bool ScrollRowsOverridden::*row;
  };
  const Case cases[] = {
      {"duration", [](OptScl& o) { o.duration = 30; }, &ScrollRowsOverridden::duration},
      {"brake", [](OptScl& o) { o.brake = 3; }, &ScrollRowsOverridden::brake},
      {"speed", [](OptScl& o) { o.speed[1] = 3; }, &ScrollRowsOverridden::speed},
      {"acceleration", [](OptScl& o) { o.acc[1] = 0.9; }, &ScrollRowsOverridden::acc},
      {"NaN acceleration", [](OptScl& o) { o.acc[1] = kNaN; }, &ScrollRowsOverridden::acc},
      {"smoothing", [](OptScl& o) { o.panelLpf = 4; }, &ScrollRowsOverridden::lpf},
      {"smooth scrolling: other elements in force", [](OptScl& o) { o.smoothEn = false; }, &ScrollRowsOverridden::smoothEn},
      {"vertical invert", [](OptScl& o) { o.vertInvEn = false; }, &ScrollRowsOverridden::vertInvEn},
      {"raise", [](OptScl& o) { o.sclThrough = false; }, &ScrollRowsOverridden::sclThrough},
      {"v sliders", [](OptScl& o) { o.vSclSliderEn = true; }, &ScrollRowsOverridden::vSclSliderEn},
      {"hori speed 5.5 shows 5 but differs", [](OptScl& o) { o.horiSpeed = 5.5; }, &ScrollRowsOverridden::horiSpeed},
      {"hori invert", [](OptScl& o) { o.horiInvEn = true; }, &ScrollRowsOverridden::horiInvEn},
      {"h sliders", [](OptScl& o) { o.hSclSliderEn = true; }, &ScrollRowsOverridden::hSclSliderEn},
      {"shift mod", [](OptScl& o) { o.shiftSclMod = 0; }, &ScrollRowsOverridden::shiftSclMod},
      {"shift invert", [](OptScl& o) { o.shiftSclInv = true; }, &ScrollRowsOverridden::shiftSclInv},
      {"ctrl mod", [](OptScl& o) { o.ctrlSclMod = 0x80000; }, &ScrollRowsOverridden::ctrlSclMod},
      {"ctrl invert", [](OptScl& o) { o.ctrlSclInv = true; }, &ScrollRowsOverridden::ctrlSclInv},
      {"cmd mod", [](OptScl& o) { o.cmdSclMod = 0x800000; }, &ScrollRowsOverridden::cmdSclMod},
      {"gain", [](OptScl& o) { o.cmdSclGain = 1.0; }, &ScrollRowsOverridden::cmdSclGain},
  };
  // Each case starts from a fresh entry and changes one field. Turning smoothing off also marks
  // speed and acceleration, because element 0 ({10, 0.72}) comes into force against the global's
  // element 1 ({25, 0.889}).
  for (const auto& c : cases) {
    stored(id) = OptScl{};
    c.edit(stored(id));
    ScrollRowsOverridden want;
    want.*c.row = true;
    if (c.row == &ScrollRowsOverridden::smoothEn) want.speed = want.acc = true;
    EXPECT_EQ(overriddenRows(apps.a.get(), id), want) << c.what;
    // Copying the edited entry into the global slot makes them equal again. The global entry
    // itself is never marked.
    stored("") = stored(id);
    EXPECT_EQ(overriddenRows(apps.a.get(), ""), ScrollRowsOverridden{}) << c.what << ": the global entry";
    if (!std::isnan(stored(id).acc[1])) {  // NaN never equals itself: it stays marked
      EXPECT_EQ(overriddenRows(apps.a.get(), id), ScrollRowsOverridden{}) << c.what << ": equal again";
    }
    // Restores the global entry for the next case.
    stored("") = OptScl{};
  }

  // Element 0 here equals the global's element 1 (25 and 0.889). With smoothing off, speed and
  // acceleration therefore match, and only the smoothing switch is marked.
  stored(id) = OptScl{};
  stored(id).smoothEn = false;
  stored(id).speed = {25, 1};
  stored(id).acc = {0.889, 0.1};
  ScrollRowsOverridden want;
  want.smoothEn = true;
  EXPECT_EQ(overriddenRows(apps.a.get(), id), want) << "speed and acceleration compare the elements in force";
}

// ---- header, dimming and cover ----

TEST(ScrollRows, CoverDimmingAndHeaderButtons) {
  struct Case {
    bool enabled, sclEn, smoothEn;
    ScrollCover cover;
    bool dimmed, loadGlobal, scrollSwitch;
    const char* icon;
  };
  // A disabled entry is covered as Disabled, and load global and the scroll switch are off. An
  // enabled entry without its own scroll settings is covered as UsingGlobal, but its switch stays
  // on. Dimming needs an uncovered entry with smoothing off. The icon follows sclEn alone.
  const Case cases[] = {
      {true, true, true, ScrollCover::None, false, true, true, "lightswitch.on.square"},
      {true, true, false, ScrollCover::None, true, true, true, "lightswitch.on.square"},
      {true, false, false, ScrollCover::UsingGlobal, false, false, true, "lightswitch.off.square"},
      {false, true, false, ScrollCover::Disabled, false, false, false, "lightswitch.on.square"},
      {false, false, true, ScrollCover::Disabled, false, false, false, "lightswitch.off.square"},
  };
  for (const auto& c : cases) {
    AnApp e;
    e.enabled = c.enabled;
    e.sclEn = c.sclEn;
    e.scl.smoothEn = c.smoothEn;
    EXPECT_EQ(scrollCover(e), c.cover);
    EXPECT_EQ(smoothOffDimmed(e), c.dimmed);
    EXPECT_EQ(loadGlobalEnabled(e), c.loadGlobal);
    EXPECT_EQ(scrollSwitchEnabled(e), c.scrollSwitch);
    EXPECT_EQ(scrollSwitchIcon(e), c.icon);
  }
  EXPECT_STREQ(scrollCoverKey(ScrollCover::Disabled), "Exception tab disabled");
  EXPECT_STREQ(scrollCoverKey(ScrollCover::UsingGlobal), "Exception tab scroll using global");
  // The spacer is 0 at heights of 65 and below, 50 at 165, and 100 at 265 and beyond.
  for (auto [h, spacer] : {std::pair{265.0, 100.0}, {165.0, 50.0}, {65.0, 0.0}, {20.0, 0.0}, {900.0, 100.0}})
    EXPECT_EQ(coverSpacer(h), spacer) << h;
}

TEST_F(ScrollStoreTest, HeaderActionsWriteTheEditedEntry) {
  const std::string id = "com.example.app";
  stored("").speed = {4, 44};
  stored("").lpfDura = 77;
  stored("").cmdSclMod = 0;
  // Loading the global settings copies every field, lpfDura included, in one write.
  loadGlobalScroll(apps, id);
  EXPECT_EQ(stored(id), stored("")) << "every field, lpfDura included";
  EXPECT_EQ(writes, 1);
  toggleScrollException(apps, id);
  // Each toggle is one write on the app's entry; the global entry's enabled flag is untouched.
  toggleEntryEnabled(apps, id);
  EXPECT_FALSE(apps.a.get().at(id).sclEn);
  EXPECT_FALSE(apps.a.get().at(id).enabled);
  EXPECT_TRUE(apps.a.get().at("").enabled);
  EXPECT_EQ(writes, 3);
}

// ---- the tab on the shared stores ----

class SharedScrollTest : public test::HomeTest {
 protected:
  // Installs a store whose app speed is {1, 10} and makes kApp the edited entry, after clearing
  // shared stores and UI objects left by earlier tests.
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    actions::sharedSclAccPara().hiResFactor = 1.0;
    settings::setSharedApps(fresh(10));
    sharedUIApp().id = kApp;
  }
  // A store with the global entry and the application's, whose speed is {1, speed}.
  static std::shared_ptr<Apps> fresh(std::int64_t speed) {
    // The app's entry is fresh except for speed, so each store can be told apart by its speed.
    auto apps = std::make_shared<Apps>();
    apps->a.modify([&](AppMap& m) {
      m[""] = AnApp{};
      m[kApp].scl.speed = {1, speed};
    });
    return apps;
  }
  // Reads through whichever store is currently shared; at() throws when the id has no entry.
  static const OptScl& scl(const std::string& id) { return settings::sharedApps().a.get().at(id).scl; }
  static constexpr const char* kApp = "com.example.app";
};

TEST_F(SharedScrollTest, RowsAndButtonsMadeBeforeAReplacementEditTheStoreInPlace) {
  // These bindings are made before any replacement, so they must follow the shared store rather
  // than keep the one they were made on.
  auto speed = sharedBinding(speedBinding, std::string(kApp));
  auto invert = sharedBinding(sclBoolBinding, std::string(kApp), &OptScl::vertInvEn);
  EXPECT_EQ(speed.get(), 10);
  EXPECT_EQ(&editedEntry(), &settings::sharedApps().a.get().at(kApp));

  // After replacement, reads and writes reach the new store, and editedEntry points into it.
  settings::setSharedApps(fresh(30));  // the importer's store
  EXPECT_EQ(speed.get(), 30) << "read from the store in place";
  speed.set(40);
  invert.set(true);
  EXPECT_EQ(scl(kApp).speed[1], 40);
  EXPECT_TRUE(scl(kApp).vertInvEn);
  EXPECT_EQ(&editedEntry(), &settings::sharedApps().a.get().at(kApp));

  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  } cases[] = {
      {"load global", [] { loadGlobalScroll(kApp); }, [] { return scl(kApp) == scl(""); }},
      {"scroll switch", [] { toggleScrollException(kApp); },
       [] { return !settings::sharedApps().a.get().at(kApp).sclEn; }},
      {"chip", [] { toggleEntryEnabled(kApp); }, [] { return !settings::sharedApps().a.get().at(kApp).enabled; }},
      {"chooser takes the mask from the others",
       [] {
         // Shift is given the mask the cmd chooser holds, so cmd is cleared.
         chooseModifier(onShiftModChange, kApp, scl(kApp).cmdSclMod);
       },
       [] { return scl(kApp).shiftSclMod != 0 && scl(kApp).cmdSclMod == 0; }},
  };
  // Each case gets a new store whose global speed {1, 5} differs from the app's {1, 10}, so
  // loading global is visible in the result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::setSharedApps(fresh(10));
    settings::sharedApps().a.modify([](AppMap& m) { m[""].scl.speed = {1, 5}; });
    c.act();
    EXPECT_TRUE(c.done());
  }
}

TEST_F(SharedScrollTest, ADurationEditAndTheChartActOnTheEditedEntry) {
  settings::sharedApps().a.modify([](AppMap& m) {
    m[kApp].scl.duration = 5;
    m[kApp].scl.brake = 9;
  });
  // The brake of 9 is pulled to the duration of 5 on the edited entry alone.
  durationEdited();
  EXPECT_EQ(scl(kApp).brake, 5) << "pulled into the duration";
  EXPECT_NE(scl("").brake, 5) << "of the edited entry only";
  CurveGraph g = emptyCurveGraph();
  // The rebuild stores the frame count on the edited entry, matching the plotted speed values.
  rebuildEditedCurve(g);
  EXPECT_EQ(static_cast<std::int64_t>(g[0].dot.size()), scl(kApp).lpfDura) << "the frame count stored";
  // An id with no entry reads as a fresh entry.
  sharedUIApp().id = "com.example.none";
  EXPECT_EQ(editedEntry().scl, AnApp{}.scl) << "a missing entry reads as a fresh one";
}

}  // namespace
}  // namespace nv::ui::scroll
