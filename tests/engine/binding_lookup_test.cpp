#include <gtest/gtest.h>

#include "engine/held_buttons.h"

namespace nv::engine {
namespace {

using settings::ActDir;
using settings::ActGes;
using settings::BindAction;
using settings::ButtonBindings;

BindAction act(std::int64_t id) {
  BindAction b;
  b.actionSel = id;
  return b;
}

// A small map: each place holds an action whose id names it, so a look-up shows where it matched.
ButtonBindings sampleMap() {
  ButtonBindings m;
  m[3][0x10][ActGes::Click][ActDir::None] = act(1);   // Command
  m[3][0x12][ActGes::Click][ActDir::None] = act(2);   // Command + Shift
  m[3][0x0][ActGes::Move][ActDir::Right] = act(3);    // plain, moving right
  m[4][0x8300 | 0x10][ActGes::Click][ActDir::None] = act(4);  // chord on 3, with Command
  m[4][0x8300][ActGes::Click][ActDir::None] = act(5);         // chord on 3, plain
  m[5][0x02][ActGes::Click][ActDir::None] = act(6);   // Shift
  m[5][0x04][ActGes::Click][ActDir::None] = act(7);   // Control (same weight as Shift)
  m[6][0x0][ActGes::Click][ActDir::None] = act(8);    // modifier word 0
  return m;
}

struct Case {
  const char* what;
  std::uint64_t button, mod;
  ActGes ges;
  ActDir dir;
  std::int64_t wantId;  // -1: nothing bound
  std::uint64_t wantExtra;
};

TEST(BindingLookup, ExactMatchThenLargestSubset) {
  const Case cases[] = {
      {"exact Command", 3, 0x10, ActGes::Click, ActDir::None, 1, 0},
      {"Command+Shift+Option picks the heavier Command+Shift", 3, 0x1A, ActGes::Click, ActDir::None, 2, 0x08},
      {"Command+Option falls back to Command", 3, 0x18, ActGes::Click, ActDir::None, 1, 0x08},
      {"nothing under a subset of Shift alone", 3, 0x02, ActGes::Click, ActDir::None, -1, 0},
      {"word 0 matches every plain press", 6, 0x1E, ActGes::Click, ActDir::None, 8, 0x1E},
      {"word 0 never matches a chord", 6, 0x8300, ActGes::Click, ActDir::None, -1, 0},
      {"chord key with Command needs Command", 4, 0x8300, ActGes::Click, ActDir::None, 5, 0},
      {"chord with Command and Shift held", 4, 0x8312, ActGes::Click, ActDir::None, 4, 0x02},
      {"chord on another first button", 4, 0x8200 | 0x10, ActGes::Click, ActDir::None, -1, 0},
      {"a plain key does not match a chord press", 3, 0x8510, ActGes::Click, ActDir::None, -1, 0},
      {"direction look-up with extra modifiers", 3, 0x10, ActGes::Move, ActDir::Right, 3, 0x10},
      {"no binding for that direction", 3, 0x0, ActGes::Move, ActDir::Left, -1, 0},
      {"unbound button", 9, 0x0, ActGes::Click, ActDir::None, -1, 0},
      // Equal weights: the first in map order stays (Shift 0x02 before Control 0x04).
      {"tie keeps the first in order", 5, 0x06, ActGes::Click, ActDir::None, 6, 0x04},
  };
  const auto map = sampleMap();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = lookUpBinding(map, c.button, c.mod, c.ges, c.dir);
    if (c.wantId < 0) {
      EXPECT_FALSE(found.binding.has_value());
      EXPECT_EQ(found.extra, 0u);
    } else {
      ASSERT_TRUE(found.binding.has_value());
      EXPECT_EQ(found.binding->actionSel, c.wantId);
      EXPECT_EQ(found.extra, c.wantExtra);
    }
  }
}

TEST(BindingLookup, BindingMapSummaries) {
  ButtonBindings m;
  m[3][0x10][ActGes::LongPress][ActDir::None] = act(10);
  m[3][0x0][ActGes::Move][ActDir::Up] = act(11);
  m[3][0x0][ActGes::Scroll][ActDir::Down] = act(12);
  m[7][0x02][ActGes::LongPress][ActDir::Left] = act(13);  // LongPress level without its None entry
  m[7][0x0][ActGes::LongPress][ActDir::None] = act(14);
  m[8][0x8000 | (7 << 8) | 0x10][ActGes::Click][ActDir::None] = act(15);  // a chord naming 7
  m[9][0x8000 | (9 << 8)][ActGes::Click][ActDir::None] = act(16);         // a chord naming itself

  struct MapCase {
    const char* what;
    std::uint64_t button, mod;
    std::int64_t longPressId;  // -1 none
    bool hasGesOrLongPress, hasScroll, hasModBtn;
    std::uint64_t remainMod;
  };
  const MapCase cases[] = {
      {"long press by subset, moves and scroll accumulate", 3, 0x12, 10, true, true, false, 0x02},
      {"exact long press: the exact word has no scroll", 3, 0x10, 10, true, false, false, 0},
      {"plain press: move and scroll only", 3, 0x0, -1, true, true, false, 0},
      {"exact LongPress level without None: no long press, no subset search", 7, 0x02, -1, false, false, true, 0},
      {"long press under word 0 for an unbound exact word", 7, 0x08, 14, true, false, true, 0x08},
      {"first button of a chord by another button", 7, 0x0, 14, true, false, true, 0},
      {"a chord naming the button itself", 9, 0x0, -1, false, false, true, 0},
      {"unbound button", 2, 0x0, -1, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bm = bindingMapOf(m, c.button, c.mod);
    EXPECT_EQ(bm.longPress.has_value(), c.longPressId >= 0);
    if (bm.longPress && c.longPressId >= 0) {
      EXPECT_EQ(bm.longPress->actionSel, c.longPressId);
    }
    EXPECT_EQ(bm.hasGesOrLongPress, c.hasGesOrLongPress);
    EXPECT_EQ(bm.hasScroll, c.hasScroll);
    EXPECT_EQ(bm.hasModBtn, c.hasModBtn);
    EXPECT_EQ(bm.remainMod, c.remainMod);
  }
}

TEST(BindingLookup, PanMomentumFromSamples) {
  PanState pan;
  pan.started = true;
  pan.sampleTimes[0] = 1.0;
  // Eight 25-point steps over 0.1 s, the ring full: seven of them count over the newest span.
  for (int i = 1; i <= 8; ++i) {
    const auto slot = static_cast<std::size_t>(i & 7);
    pan.samplesX[slot] = 25;
    pan.sampleTimes[slot] = 1.0 + 0.0125 * i;
  }
  pan.sampleIndex = 1;
  pan.sampleCount = 8;
  auto m = panMomentumAt(pan, 1.1, 1.0);
  ASSERT_TRUE(m.has_value());
  EXPECT_NEAR(m->vx, 175.0 / 0.0875 / 60.0, 1e-9);
  EXPECT_EQ(m->frames, 33);
  EXPECT_NEAR(m->decX * static_cast<double>(m->frames), m->vx, 1e-9);
  // A 120 Hz display: twice the frames.
  EXPECT_EQ(panMomentumAt(pan, 1.1, 2.0)->frames, 67);
  // Released 0.05 s after the last motion: no glide.
  EXPECT_FALSE(panMomentumAt(pan, 1.15, 1.0).has_value());

  // Slow: 5 points per frame still glides for 30 frames.
  PanState slow;
  slow.sampleTimes[0] = 0;
  slow.samplesX[1] = 5;
  slow.sampleTimes[1] = 1.0 / 60;
  slow.sampleIndex = 2;
  slow.sampleCount = 2;
  auto s = panMomentumAt(slow, 0.02, 1.0);
  ASSERT_TRUE(s.has_value());
  EXPECT_NEAR(s->vx, 5.0, 1e-9);
  EXPECT_EQ(s->frames, 30);

  // Samples at one instant: no glide rather than an infinite speed.
  PanState instant;
  instant.sampleTimes[0] = 2.0;
  instant.samplesY[1] = 40;
  instant.sampleTimes[1] = 2.0;
  instant.sampleIndex = 2;
  instant.sampleCount = 2;
  EXPECT_FALSE(panMomentumAt(instant, 2.0, 1.0).has_value());
  // No motion sampled yet.
  PanState none;
  none.sampleIndex = 1;
  none.sampleCount = 1;
  EXPECT_FALSE(panMomentumAt(none, 0.0, 1.0).has_value());
}

}  // namespace
}  // namespace nv::engine
