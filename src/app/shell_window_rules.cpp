/*
 * Geometry and timing rules for the settings panel, the notification and the hint, plus the
 * mapping from settings tab to input monitor. Nothing here keeps state: callers pass screen
 * frames, sizes, the OS version or headroom, and get back origins, delays or levels in top-left,
 * y-down screen points.
 */
#include "app/shell_window_rules.h"

#include <algorithm>
#include <cmath>

#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/report_rate.h"

namespace nv::app {

using platform::events::Point;
using platform::events::Rect;

SettingsPanelPlacement placeSettingsPanel(const Rect& buttonWindowFrame, double panelHeight,
                                          const std::function<std::optional<Rect>(Point)>& screenContainingPoint) {
  SettingsPanelPlacement out;
  // E.g. a status-item window at x 1000 gives a panel left edge of 810.
  double x = buttonWindowFrame.origin.x - kSettingsPanelLeftOfItem;
  double top = buttonWindowFrame.origin.y + buttonWindowFrame.height;
  // The point looked up is the panel's bottom-left corner (top plus height, y growing down); with
  // no lookup function there is no screen and the origin is left as computed.
  out.screen = screenContainingPoint ? screenContainingPoint(Point{x, top + panelHeight}) : std::nullopt;
  if (out.screen) {
    double maxX = out.screen->origin.x + out.screen->width;
    // Only the right edge is kept: on a screen at x 0 that is 1440 wide, x 1200 would end at 1580,
    // so x becomes 1060.
    if (maxX < x + kSettingsPanelWidth) x = maxX - kSettingsPanelWidth;
  }
  out.origin = {x, top};
  return out;
}

void startTabMonitor(std::int64_t tabSelection) {
  switch (tabSelection) {
    case 1: engine::startReportRateMeter(); break;
    case 2: engine::startButtonMonitor(); break;
    case 3: engine::startKeyMonitor(); break;
    default: break;
  }
}

void stopTabMonitors(std::int64_t tabSelection) {
  // Both monitors are stopped whatever the tab; the report-rate meter only when tab 1 is given.
  engine::stopButtonMonitor();
  engine::stopKeyMonitor();
  if (tabSelection == 1) engine::stopReportRateMeter();
}

NotificationSchedule notificationSchedule(const platform::OsVersion& os) {
  NotificationSchedule s;
  // From 14 on, 0.5 + 0.1 = 0.6 seconds with the defaults; before, a fixed 1.0.
  s.closeDelay = os.major >= 14 ? s.fadeOutDelay + s.fadeDuration : 1.0;
  return s;
}

Point notificationOrigin(double screenWidth, double screenHeight, double windowWidth, double windowHeight) {
  // E.g. a 1440 by 900 screen and a 400 by 100 window give (520, 600): the window's bottom is then
  // at 700, 200 above the screen's bottom.
  return {(screenWidth - windowWidth) * 0.5, screenHeight - 200 - windowHeight};
}

double edrHeadroomFrom(std::optional<double> maximumPotentialValue) {
  // A missing, infinite or NaN value gives 0; 3.0 gives 2, and anything at or below 1 gives 0.
  if (!maximumPotentialValue || !std::isfinite(*maximumPotentialValue)) return 0;
  return std::max(0.0, *maximumPotentialValue - 1);
}

double hdrBrightness(double headroomScale, double headroom) { return headroomScale * headroom + 1; }

// Headroom is capped at 4, so the opacity stays within 0.2 (headroom 0) and 0.6; headroom 2 gives
// 0.4.
double notificationBackgroundOpacity(double headroom) { return 0.2 + 0.1 * std::min(headroom, 4.0); }

Point hintOrigin(const HintGeometry& g) {
  // E.g. pointer (500, 300), content 200 wide, panel 50 high: origin (290, 240).
  Point o{g.mouse.x - g.contentWidth - 10, g.mouse.y - 10 - g.panelHeight};
  if (g.panelPlaced) {
    const double W = g.screenWidth;
    // The shift leaves o.x at W - panelWidth - 10, the hint's right edge 10 points inside the
    // screen.
    if (W < o.x + g.panelWidth + 10) o.x -= g.panelWidth + o.x - W + 10;
    // With the origin at the bottom this reads "the top would come within 10 points of the
    // screen's top"; measured from the top it is the top edge itself.
    if (o.y < 10) o.y += g.anchor.height + g.panelHeight + 8;
  }
  return o;
}

}  // namespace nv::app
