#pragma once
#include <memory>

#include "platform/events/event.h"

// Navigation swipes ("Swipe Back", "Swipe Forward"): a gesture event that begins and, a
// hundredth of a second later, ends, as a trackpad's swipe does.

namespace nv::actions {

namespace navigation {
inline constexpr int kBack = 4;
inline constexpr int kForward = 8;
}  // namespace navigation

// Schedules the begin at once and the end 0.01 s later on the main loop. Any thread.
void navigationSwipeAction(int direction);
// Each does nothing without an event.
void postNavigationSwipeBegin(const std::shared_ptr<platform::events::Event>& event, int direction);
void postNavigationSwipeEnd(const std::shared_ptr<platform::events::Event>& event);

}  // namespace nv::actions
