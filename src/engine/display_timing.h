#pragma once
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/events/geometry.h"

// Display timing: the refresh factor that scales every 60 Hz frame count, the per-frame decay
// factor, the display link's (re)creation, and the window-server helpers for the menu-bar
// display, the screen under a point and the Spaces of the display under a point. Main thread,
// except the readers of the two factors, which any thread may call.

namespace nv::engine {

// Highest refresh rate of the active displays / 60, at least 0.5; 1.0 before the first
// measurement. The two factors always change together.
double refreshFactor();
double frameDecayFactor();
// The decay factor of a refresh factor, by the interpolated table.
double decayForRefreshFactor(double factor);
// frames (at 60 Hz) × refreshFactor, rounded half away from zero and clamped to [min, 1e6].
std::int64_t scaledFrames(double frames60, std::int64_t min = 0);
// The same with a refresh factor read before (a caller scaling several counts reads it once).
std::int64_t scaledFramesBy(double factor, double frames60, std::int64_t min = 0);

void refreshDisplayTiming();
void ensureDisplayLink();
// Registers displayReconfigured with the window server (once).
void registerDisplayReconfiguration();
void displayReconfigured(std::uint32_t display, std::uint32_t changeFlags);

std::pair<double, double> menuBarDisplaySize();

struct Screen {
  platform::events::Rect frame;
  std::uint32_t displayId = 0;
};
std::optional<Screen> screenContainingPoint(platform::events::Point p);

struct SpaceIndex {
  std::int64_t count = 2;
  std::int64_t index = 0;
  bool operator==(const SpaceIndex&) const = default;
};
// Also refreshes the swipe display size.
SpaceIndex currentSpaceIndex(platform::events::Point p);
// The swipe display size (width + 63 and height of the display under the last point given to
// currentSpaceIndex; 2623 × 1440 when unknown). Any thread.
double swipeWidth();
double swipeHeight();

// Back to the values before the first measurement (tests).
void resetDisplayTiming();

}  // namespace nv::engine
