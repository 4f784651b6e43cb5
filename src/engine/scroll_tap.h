#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/events/event_tap.h"

// The scroll-wheel tap's handler: for the application under the pointer a wheel notch becomes a
// held-button or tilt action, a slider step, a zoom step, an accelerated scroll posted at once, or
// a smooth stroke. Trackpad, momentum and continuous events pass untouched. Main thread.

namespace nv::engine {

platform::events::TapResult handleScrollEvent(const platform::events::TapProxy& proxy, platform::events::EventType type,
                                              platform::events::Event& event);

void resetScrollTap();

// Applications over which smooth scrolling is off.
bool isSmoothScrollExcluded(const std::string& appId);

}  // namespace nv::engine
