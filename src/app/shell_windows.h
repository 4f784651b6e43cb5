#pragma once
#include <optional>
#include <utility>

#include "platform/events/geometry.h"

// What the shell's windows (status items, settings panel, notification and hint windows) read
// of the program's screens and pointer, and the bit of shell state they share. Coordinates are
// screen points with the origin at the top left of the main display, y growing downwards.

namespace nv::app {

// The frame of the screen that contains a point; nullopt when it lies on none (and before the
// windows are loaded: the window system's screens are theirs).
std::optional<platform::events::Rect> screenContainingPoint(platform::events::Point p);
// Where the pointer is: the window system's once the windows are loaded, else the event stream's.
platform::events::Point mouseLocation();

// The size of the screen the notification and hint windows measure against: set at start-up
// from the menu-bar display, and by the settings panel from the screen it is placed on.
std::pair<double, double>& screenSize();

// The frame of the screen the settings panel was last placed on; nullopt until it is first
// placed on one. Main thread only.
std::optional<platform::events::Rect>& panelScreen();

}  // namespace nv::app
