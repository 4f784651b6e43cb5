// Placement and timing rules of the shell's windows, apart from any widget.
#include "app/shell_window_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/report_rate.h"
#include "support/input_monitors.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

using platform::events::Point;
using platform::events::Rect;

// Two screens side by side: 1440 x 900 at the origin, 1920 x 1080 to its right.
const Rect kLeftScreen{{0, 0}, 1440, 900};
// Right edge at 1440 + 1920 = 3360; x 5000 lies on neither screen.
const Rect kRightScreen{{1440, 0}, 1920, 1080};

// Screen lookup given to placeSettingsPanel: the first of the two screens containing the point,
// else nullopt.
std::optional<Rect> twoScreens(Point p) {
  for (const auto& s : {kLeftScreen, kRightScreen})
    if (s.contains(p)) return s;
  return std::nullopt;
}

TEST(SettingsPanelPlacement, HangsUnderTheItemAndStopsAtTheScreensRightEdge) {
  struct Case {
    const char* what;
    Rect item;
    Point origin;
    std::optional<Rect> screen;
  };
  // Expected x is the item's x minus 190 and y its bottom; a 380-wide panel overrunning the
  // screen's right edge moves to edge minus 380, so item x 1400 gives 1210, overruns 1440 and
  // becomes 1060.
  const Case cases[] = {
      {"room to the right", {{1000, 0}, 30, 24}, {810, 24}, kLeftScreen},
      {"item near the right edge", {{1400, 0}, 30, 24}, {1440 - 380, 24}, kLeftScreen},
      {"exactly fits", {{1250, 0}, 30, 24}, {1060, 24}, kLeftScreen},
      {"second screen's right edge", {{3300, 0}, 30, 24}, {3360 - 380, 24}, kRightScreen},
      {"off every screen: placed as computed", {{5000, 0}, 30, 24}, {4810, 24}, std::nullopt},
  };
  for (const auto& c : cases) {
    // 500 is the panel height: the lookup point is the panel's bottom-left corner, e.g. (810,
    // 524).
    auto placement = placeSettingsPanel(c.item, 500, twoScreens);
    EXPECT_EQ(placement.origin, c.origin) << c.what;
    EXPECT_EQ(placement.screen, c.screen) << c.what;
    if (placement.screen) {
      EXPECT_LE(placement.origin.x + kSettingsPanelWidth, placement.screen->origin.x + placement.screen->width)
          << c.what;
    }
  }
}

TEST(SettingsPanelPlacement, TheScreenIsTheOneUnderThePanelsBottomLeftCorner) {
  std::vector<Point> asked;
  auto record = [&](Point p) -> std::optional<Rect> {
    asked.push_back(p);
    return std::nullopt;
  };
  placeSettingsPanel({{700, 4}, 28, 20}, 450, record);
  ASSERT_EQ(asked.size(), 1u);
  // Asked once, at x 700 - 190 and y 4 + 20 + 450.
  EXPECT_EQ(asked[0], (Point{510, 24 + 450}));
}

class TabMonitors : public test::HomeTest {
 protected:
  // Reset before and after each test so monitors started elsewhere are not counted by running().
  void SetUp() override { test::resetMonitors(); }
  void TearDown() override { test::resetMonitors(); }
  static std::set<std::string> running() { return test::runningMonitors(); }
};

TEST_F(TabMonitors, EachTabStartsItsOwnMonitorAndClosingStopsTheInputMonitors) {
  using S = std::set<std::string>;
  struct Case {
    std::int64_t tab;
    S started;
  };
  // Tab 1 starts the meter, 2 the button monitor, 3 the key monitor; 0, 4 and -1 start nothing.
  const Case cases[] = {{0, {}}, {1, {"meter"}}, {2, {"button"}}, {3, {"key"}}, {4, {}}, {-1, {}}};
  for (const auto& c : cases) {
    startTabMonitor(c.tab);
    EXPECT_EQ(running(), c.started) << "tab " << c.tab;
    // Closing stops both input monitors whatever the tab, and the meter with its own tab only.
    engine::startButtonMonitor();
    engine::startKeyMonitor();
    engine::startReportRateMeter();
    stopTabMonitors(c.tab);
    EXPECT_EQ(running(), c.tab == 1 ? S{} : S{"meter"}) << "tab " << c.tab;
    // Stops the meter left running by every tab but 1, so the next case starts with nothing
    // running.
    engine::stopReportRateMeter();
  }
}

TEST(NotificationRules, FadesAtOnceAndAfterHalfASecondClosingBySystemVersion) {
  auto modern = notificationSchedule({15, 0, 0});
  EXPECT_EQ(modern.fadeInDelay, 0);
  EXPECT_EQ(modern.fadeOutDelay, 0.5);
  EXPECT_EQ(modern.fadeDuration, 0.1);
  EXPECT_DOUBLE_EQ(modern.closeDelay, 0.6) << "closes when the fade-out is done";
  // Version 14 closes as 15 does, after the 0.5 delay plus the 0.1 fade; 13.6 waits a full second.
  EXPECT_DOUBLE_EQ(notificationSchedule({14, 0, 0}).closeDelay, 0.6);
  EXPECT_DOUBLE_EQ(notificationSchedule({13, 6, 0}).closeDelay, 1.0);
  EXPECT_DOUBLE_EQ(notificationSchedule({11, 0, 0}).fadeOutDelay, 0.5);
}

TEST(NotificationRules, CentredWithItsBottom200PointsAboveTheScreensBottom) {
  // With a 100 by 100 notification: x = (1440 - 100) / 2 = 670 and y = 900 - 200 - 100 = 600.
  EXPECT_EQ(notificationOrigin(1440, 900, 100, 100), (Point{670, 600}));
  EXPECT_EQ(notificationOrigin(1920, 1080, 100, 100), (Point{910, 780}));
}

TEST(NotificationRules, HeadroomBrightensTheSymbolAndDarkensItsBackdrop) {
  struct Case {
    std::optional<double> potential;
    double headroom, brightness, backdrop;
  };
  const Case cases[] = {
      {std::nullopt, 0, 1, 0.2},  // no main screen
      {1.0, 0, 1, 0.2},           // ordinary screen: colours unchanged
      {2.0, 1, 2, 0.3},
      {16.0, 15, 16, 0.6},        // backdrop stops at 0.6
      {0.5, 0, 1, 0.2},           // never darkens
      {std::nan(""), 0, 1, 0.2},
  };
  for (const auto& c : cases) {
    // Per the cases, headroom is the potential minus 1, never below 0 (missing, 0.5 and NaN give
    // 0); brightness is 1 + headroom; opacity is 0.2 + 0.1 per unit of headroom, capped at 0.6.
    double h = edrHeadroomFrom(c.potential);
    EXPECT_DOUBLE_EQ(h, c.headroom);
    EXPECT_DOUBLE_EQ(hdrBrightness(1.0, h), c.brightness);
    // A tolerance, since a computed opacity such as 0.3 may differ from the literal in its last
    // bits.
    EXPECT_NEAR(notificationBackgroundOpacity(h), c.backdrop, 1e-12);
  }
}

TEST(HintRules, SitsAboveAndLeftOfThePointerAndStaysOnTheScreen) {
  HintGeometry base;
  base.contentWidth = 200;
  base.panelWidth = 200;
  base.panelHeight = 60;
  base.anchor = {{0, 0}, 120, 22};
  base.panelPlaced = true;
  base.screenWidth = 1440;
  base.screenHeight = 900;

  struct Case {
    const char* what;
    Point mouse;
    bool panelPlaced;
    Point origin;
  };
  // Origin is the mouse minus (width + 10, height + 10): (700, 400) gives (490, 330); an x past
  // 1440 - 210 is pulled back to it, and a negative y goes below the 22-high anchor, -20 + 22 + 60
  // + 8 = 70; without a placed panel neither correction applies.
  const Case cases[] = {
      {"free", {700, 400}, true, {490, 330}},
      {"at the right edge: untouched", {1440, 400}, true, {1230, 330}},
      {"pointer beyond the right edge: pulled back", {1600, 400}, true, {1440 - 200 - 10, 330}},
      {"top: goes below the control", {700, 50}, true, {490, -20 + 22 + 60 + 8}},
      {"both", {1600, 50}, true, {1230, 70}},
      {"no panel on a screen yet: as computed", {1600, 50}, false, {1390, -20}},
  };
  for (const auto& c : cases) {
    HintGeometry g = base;
    g.mouse = c.mouse;
    g.panelPlaced = c.panelPlaced;
    EXPECT_EQ(hintOrigin(g), c.origin) << c.what;
  }
}

}  // namespace
}  // namespace nv::app
