// A seeded random run of presses, releases, motion, wheel turns, tap time-outs, sleeps and wakes on
// the virtual clock; afterwards nothing may be left held, switched on, pending or set.

#include <gtest/gtest.h>

#include <random>

#include "actions/shell_state.h"
#include "vocabulary/action_table.h"
#include "engine/engine_state.h"
#include "engine/smooth_scroll.h"
#include "held_harness.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/ui_highlights.h"
#include "support/binding_builders.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

using engine::EngineTap;
using settings::ActDir;
using settings::ActGes;


// `HomeTest` supplies the platform home and the `loop()` used for the virtual clock.
class HeldSoak : public HomeTest {};

// The bindings mix clicks, long presses, moves in all four directions, scrolls, a multishot
// hotkey, a modifier-qualified click, a held hotkey and a pan button, so random input reaches many
// engine paths.
TEST_F(HeldSoak, ThousandRandomCyclesLeaveNothingBehind) {
  auto apps = std::make_shared<settings::Apps>();
  apps->a.modify([](settings::AppMap& m) {
    auto& g = m[""];
    g.panBtn = 4;
    g.btn[2][0][ActGes::Click][ActDir::None] = action("Volume Mute");
    g.btn[3][0][ActGes::LongPress][ActDir::None] = action("Volume Up", true);
    settings::BindAction hot;
    hot.isHotkey = true;
    hot.hotkeyMod = 0x100000;
    hot.hotkeyKey = 48;
    hot.multiShot = true;
    g.btn[3][0][ActGes::Move][ActDir::Right] = hot;
    g.btn[3][0][ActGes::Move][ActDir::Left] = action("Zoom In");
    g.btn[3][0][ActGes::Move][ActDir::Up] = action("App Switch", true);
    g.btn[3][0][ActGes::Move][ActDir::Down] = action("Pan");
    g.btn[3][0][ActGes::Scroll][ActDir::Up] = action("App Switch");
    g.btn[3][0][ActGes::Scroll][ActDir::Down] = action("Zoom In");
    g.btn[5][0x8300][ActGes::Click][ActDir::None] = action("Volume Down");
    g.btn[1][0][ActGes::Move][ActDir::Up] = action("2 Finger Scroll");
    g.btn[29][0][ActGes::Click][ActDir::None] = action("Volume Up");
    settings::BindAction held;
    held.isHotkey = true;
    held.hotkeyMod = 0x20000;
    held.hotkeyKey = 12;
    g.btn[6][0][ActGes::Click][ActDir::None] = held;
  });
  settings::setSharedApps(apps);
  settings::setSharedOptions(std::make_shared<settings::Options>());
  actions::resetShellState();

  HeldHarness h(loop());
  // A fixed seed makes the whole run repeatable, so any failure reproduces exactly.
  std::mt19937 rng(20261214);
  // Returns a value in 0..n-1.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::uint64_t buttons[] = {0, 1, 2, 3, 4, 5, 6};
  // Tracking held buttons stops a button from being pressed twice and ensures only held buttons
  // are released.
  std::vector<std::uint64_t> down;  // what the user holds
  const EngineTap timeoutTaps[] = {EngineTap::leftTap, EngineTap::rightTap, EngineTap::otherBtnTap,
                                   EngineTap::leftDragTap, EngineTap::rightDragTap, EngineTap::otherDragTap,
                                   EngineTap::moveTap};
  for (int cycle = 0; cycle < 1000; ++cycle) {
    // One cycle in four carries the 0x100000 flag.
    const std::uint64_t flags = pick(4) == 0 ? 0x100000 : 0;
    // Presses, releases and motion each get two of nine slots, and wheel or tilt, tap time-outs
    // and sleeps get one each.
    switch (pick(9)) {
      case 0:
      case 1: {
        std::uint64_t b = buttons[pick(7)];
        if (std::find(down.begin(), down.end(), b) == down.end()) {
          down.push_back(b);
          h.press(b, flags);
        }
        break;
      }
      case 2:
      case 3:
        if (!down.empty()) {
          auto i = static_cast<std::size_t>(pick(static_cast<int>(down.size())));
          std::uint64_t b = down[i];
          down.erase(down.begin() + static_cast<std::ptrdiff_t>(i));
          h.release(b, flags);
        }
        break;
      case 4:
      case 5: {
        // Motion drags the most recently pressed button, or is a plain move when nothing is held.
        // Deltas range from -30 to 30, and one motion in eight carries 0x20000000 instead of the
        // cycle's flags.
        std::int64_t b = down.empty() ? -1 : static_cast<std::int64_t>(down.back());
        h.motion(b, pick(61) - 30, pick(61) - 30, pick(8) == 0 ? 0x20000000 : flags);
        break;
      }
      case 6:
        if (pick(2) == 0) {
          bool horizontal = false;
          engine::runScrollDirectionAction(pick(2) ? 1 : -1, true, horizontal);
        } else {
          std::int64_t l = pick(2) ? 1 : -1;
          engine::scrollWithHeldButton(l, l, flags);
        }
        break;
      case 7:
        h.timeout(timeoutTaps[pick(7)]);
        break;
      case 8:
        // Sleep releases every held button; the wake that follows brings nothing back.
        engine::releaseHeldButtons();
        break;
    }
    // Between 0 and 299 ms of virtual time pass after each step, giving timers the chance to fire
    // mid-sequence.
    h.runUntil(loop().now() + 0.001 * pick(300));
  }
  // The remaining held buttons are released, then two seconds pass so that long-press, repeat and
  // momentum timers can run out.
  for (auto b : down) h.release(b);
  h.runUntil(loop().now() + 2.0);

  EXPECT_TRUE(engine::heldButtons().empty());
  for (auto t : {EngineTap::leftDragTap, EngineTap::rightDragTap, EngineTap::otherDragTap, EngineTap::moveTap}) {
    EXPECT_FALSE(h.tapOn(t)) << "a drag or move tap stayed on";
  }
  const auto& mo = engine::motionState();
  EXPECT_FALSE(mo.leftDragOn || mo.rightDragOn || mo.otherDragOn || mo.moveOn);
  // The three button taps must still be live whatever time-outs the run applied.
  for (auto t : {EngineTap::leftTap, EngineTap::rightTap, EngineTap::otherBtnTap}) EXPECT_TRUE(h.tapOn(t));
  EXPECT_EQ(loop().pendingCount(), 0u) << "a timer or queued step is still pending";
  EXPECT_FALSE(h.heldClickSet());
  EXPECT_EQ(engine::heldModFlags(), 0u);
  EXPECT_EQ(engine::zoomLatch(), 0);
  EXPECT_FALSE(h.magnifyOpen());
  EXPECT_EQ(engine::panState().activeBtn, engine::kNoButton);
  EXPECT_FALSE(h.gestureLink());
}

// The settings window's controls that act on a press anywhere read the shared left-button state.
TEST_F(HeldSoak, TheLiveLeftTapKeepsTheSharedLeftButtonState) {
  // A fresh store without a global entry: this test exercises only the left-button state, not any
  // binding.
  settings::setSharedApps(std::make_shared<settings::Apps>());
  settings::setSharedOptions(std::make_shared<settings::Options>());
  actions::resetShellState();
  settings::resetSharedHighlights();
  std::vector<bool> seen;
  // Every change is recorded, so an extra or missing notification shows up in `seen`, not only the
  // final state.
  const auto token =
      settings::sharedLeftDown().state.observe([&] { seen.push_back(settings::sharedLeftDown().state.get()); });
  HeldHarness h(loop());
  h.press(0);
  h.runUntil(loop().now() + 0.05);
  EXPECT_TRUE(settings::sharedLeftDown().state.get());
  h.release(0);
  h.runUntil(loop().now() + 0.05);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // The observer captures the local `seen`, so it is removed before the test returns.
  settings::sharedLeftDown().state.removeObserver(token);
}

}  // namespace
}  // namespace nv::test
