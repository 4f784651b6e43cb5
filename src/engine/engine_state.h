#pragma once
#include <cstdint>

#include "platform/events/event_tap.h"
#include "platform/events/geometry.h"

// Engine globals that the main thread writes and the display link's thread reads. Any thread.

namespace nv::engine {

// The location saved by the last tap that recorded one: where posted scroll events go. Read on
// any thread; set on the main thread only (the taps, the device reports, the main queue).
platform::events::Point savedCursorPoint();
void setSavedCursorPoint(platform::events::Point p);

// The tap proxy of the last button press; pan, gesture-scroll momentum and gesture scroll events
// are posted through it.
platform::events::TapProxy btnTapProxy();
void setBtnTapProxy(platform::events::TapProxy proxy);

// Modifier flags kept by the key-binding tap, and the program's own held modifiers.
std::uint64_t curModFlags();
void setCurModFlags(std::uint64_t flags);
std::uint64_t heldModFlags();
void setHeldModFlags(std::uint64_t flags);

// Back to the values at start (tests).
void resetEngineState();

}  // namespace nv::engine
