#pragma once
#include <cstdint>
#include <optional>
#include <set>

#include "platform/hid/event_system.h"

// The pointer-acceleration override: the user's acceleration and resolution written to every
// handled pointer service (also to mice that appear later), a second resolution while the
// global entry's cursorMod modifiers are held, and the saved values written back when the
// override ends. Main thread.

namespace nv::engine {

struct AccelOverrideState {
  std::int64_t acc = 0;          // "HIDMouseAcceleration" to write
  std::int64_t res = 0x500000;   // "HIDPointerResolution" to write
  bool useAppRes = false;        // write the global entry's cursorModifiedRes instead of res
};
AccelOverrideState& accelOverride();

// The pointer services the override knows, in the order they were found.
const std::set<platform::hid::ServiceId>& pointerServices();

// Rounds half away from zero. None for a value that is not finite or does not fit 64 bits.
std::optional<std::int64_t> nearestInteger(double v);
// Settings units to the properties' 16.16 values and back. None for values that cannot be
// written: not finite, out of range, or (resolution) zero or negative.
std::optional<std::int64_t> accelerationProperty(double acc);
std::optional<std::int64_t> resolutionProperty(double res);

// Stores the global entry's cursorModifiedRes (res x cursorGain), then applies.
void updateAccelerationOverride();
// With the override on: writes the resolution (the modified one while useAppRes) and the
// acceleration to every handled service of the set.
void applyAccelerationOverride();
// Writes the saved values (element 0 of the pointer options) to every handled service.
void restoreAcceleration();
// Launch: reads the system's values, computes the override, takes the services present and
// watches for new and removed mice.
void startAccelerationOverride();
// After wake: back to the plain resolution, then applies.
void applyAccelerationOverrideAfterWake();

// Handlers of the event-system client's notices.
void pointerServiceAdded(platform::hid::ServiceId service);
void pointerServiceRemoved(platform::hid::ServiceId service);

// Back to the state at start, watching nothing (tests).
void resetAccelOverride();

}  // namespace nv::engine
