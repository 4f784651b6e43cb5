#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "app/shell_windows.h"
#include "platform/events/geometry.h"
#include "platform/machine/machine.h"

// Placement and timing rules of the shell's windows, apart from any widget. Coordinates are
// screen points, origin at the top left of the main display, y growing downwards; where the rules
// were first thought of with the origin at the bottom, the comments say how they read here.

namespace nv::app {

// --- Settings panel ---

inline constexpr double kSettingsPanelWidth = 380;
// The tab view may grow to the menu-bar display's height less this, then it scrolls.
inline constexpr double kTabViewHeightMargin = 105;
inline constexpr double kSettingsPanelLeftOfItem = 190;

struct SettingsPanelPlacement {
  platform::events::Point origin;                 // the panel's top-left corner
  std::optional<platform::events::Rect> screen;   // the screen it was placed on, if any
};

// The panel hangs from the bottom of the status item's window, its left edge 190 points left of
// the window's. The screen is the one holding the panel's bottom-left corner; on it, a panel that
// would cross the right edge is moved left to end there. Off every screen the point stays.
SettingsPanelPlacement placeSettingsPanel(
    const platform::events::Rect& buttonWindowFrame, double panelHeight,
    const std::function<std::optional<platform::events::Rect>(platform::events::Point)>& screenContainingPoint);

// The settings window's monitor for the selected tab: 1 Cursor (report-rate meter), 2 Buttons
// (button monitor), 3 Keys (key monitor); other tabs have none.
void startTabMonitor(std::int64_t tabSelection);
// Stops both input monitors whatever the tab, and the report-rate meter when Cursor is selected.
void stopTabMonitors(std::int64_t tabSelection);

// Seconds after the panel hides: its view tree is dropped, the settings are saved.
inline constexpr double kPanelContentReleaseDelay = 0.1;
inline constexpr double kPanelSaveDelay = 0.3;

// --- Notification window ---

struct NotificationSchedule {
  double fadeInDelay = 0;     // from the call; 0 is the next turn of the main loop
  double fadeOutDelay = 0.5;
  double fadeDuration = 0.1;  // both fades, ease-in
  double closeDelay = 0.6;    // the window closes
};
// From system 14 the window closes when its fade-out is done; before, one second after the call.
NotificationSchedule notificationSchedule(const platform::OsVersion& os);

// Centred on the screen, its bottom edge 200 points above the screen's bottom.
platform::events::Point notificationOrigin(double screenWidth, double screenHeight, double windowWidth, double windowHeight);

// The main screen's extended-range headroom: its maximum potential colour component value minus
// 1; 0 without a main screen, and never negative.
double edrHeadroomFrom(std::optional<double> maximumPotentialValue);
// The brightening of the notification's content: headroomScale x headroom + 1.
double hdrBrightness(double headroomScale, double headroom);
// The notification's backdrop: black at 0.2 on ordinary screens, up to 0.6 on bright ones.
double notificationBackgroundOpacity(double headroom);

// --- Hint window ---

inline constexpr double kHintShowDelay = 0.8;  // resting on a control before its hint shows
inline constexpr double kHintHideDelay = 0.3;  // grace after leaving a control
inline constexpr double kHintFadeDuration = 0.3;

struct HintGeometry {
  platform::events::Point mouse;      // the pointer
  double contentWidth = 0;            // the hint's content (0 when none)
  double panelWidth = 0;
  double panelHeight = 0;
  platform::events::Rect anchor;      // the control's frame
  bool panelPlaced = false;           // the settings panel has been placed on a screen
  double screenWidth = 0;             // screenSize
  double screenHeight = 0;
};

// The hint's top-left corner: its right edge 10 points left of the pointer and its bottom 10
// points above it. Once the settings panel is on a screen, a hint that would cross the right
// edge (within 10 points) moves left, and one that would come within 10 points of the top goes
// below the control instead (down by the control's height + the hint's height + 8).
platform::events::Point hintOrigin(const HintGeometry& g);

}  // namespace nv::app
