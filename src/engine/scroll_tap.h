#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/events/event_tap.h"

// The scroll-wheel tap's handler: for the application under the pointer a wheel notch becomes a
// held-button or tilt action, a slider step, a zoom step, an accelerated scroll posted at once, or
// a smooth stroke. Trackpad, momentum and continuous events pass untouched. Main thread.

namespace nv::engine {

platform::events::TapResult handleScrollEvent(platform::events::TapProxy proxy, platform::events::EventType type,
                                              platform::events::Event& event);

// What scrolling with a held button (or a tilt wheel) does with a notch; installed by the held-
// button engine. Until then no button is held and these do nothing.
struct HeldButtonScroll {
  // A horizontal notch: true when a held button's binding took it (the notch is swallowed).
  std::function<bool(std::int64_t lineDelta, std::int64_t pointDelta, std::uint64_t flags)> scrollWithHeldButton;
  // A vertical notch: true when a binding took it. Otherwise sets horizontal when a held button's
  // Scroll binding asks for horizontal scrolling (and may set cmdGainOnce).
  std::function<bool(std::int64_t pointDelta, bool fromDevice, bool& horizontal)> scrollDirectionAction;
};
void setHeldButtonScroll(HeldButtonScroll hooks);

// Re-enables the scroll tap after a time-out (installed by the application shell).
void setScrollTapReenable(std::function<void()> reenable);

void resetScrollTap();

// Applications over which smooth scrolling is off.
bool isSmoothScrollExcluded(const std::string& appId);

}  // namespace nv::engine
