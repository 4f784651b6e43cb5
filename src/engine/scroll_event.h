#pragma once
#include <cstdint>

#include "platform/events/event.h"
#include "platform/events/event_tap.h"

namespace nv::engine {

// Line delta of p points: sign(p / 10) × max(|p / 10| rounded half away from zero, 1); 0 for 0.
std::int64_t lineDeltaForPoints(std::int64_t points);

// The program's scroll event: HID-system-state source, pixel units, type 22, continuous field 88
// as given, vertical fields 11 / 96 / 93 and horizontal 12 / 97 / 94 from the points, located at
// location.
platform::events::Event makeScrollEvent(bool continuous, std::int64_t verticalPoints, std::int64_t horizontalPoints,
                                        platform::events::Point location);

// Double → integer conversions of the engine: NaN gives 0, values beyond ±2^53 are clamped.
std::int64_t clampToInt(double v);
std::int64_t roundHalfAwayFromZero(double v);
std::int64_t roundHalfEven(double v);
std::int64_t truncateTowardZero(double v);

}  // namespace nv::engine
