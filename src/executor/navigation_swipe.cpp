/*
 * Synthesises a navigation swipe as two posts of one shared gesture event. The begin sets the
 * event's type, HID type, began phase and direction. The end, queued 0.01 s later on the main
 * loop, reuses the same event with the direction cleared and the ended phase set.
 */
#include "executor/navigation_swipe.h"

#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"

namespace nv::actions {

namespace ev = platform::events;

namespace {
constexpr std::int64_t kNavigationSwipeHidType = 16;
constexpr std::int64_t kBegan = 1;
constexpr std::int64_t kEnded = 4;
}  // namespace

void navigationSwipeAction(int direction) {
  auto event = std::make_shared<ev::Event>(ev::Event::create(std::nullopt));
  // Both tasks capture the same event, so the end relies on the begin having run first to set the
  // gesture type and HID type that it leaves in place.
  platform::mainLoop().post([event, direction] { postNavigationSwipeBegin(event, direction); });
  platform::mainLoop().postAfter(0.01, [event] { postNavigationSwipeEnd(event); });
}

void postNavigationSwipeBegin(const std::shared_ptr<ev::Event>& event, int direction) {
  if (!event) return;
  event->setType(ev::type::kGesture);
  event->setIntegerValueField(ev::field::kGestureHidType, kNavigationSwipeHidType);
  event->setIntegerValueField(ev::field::kGesturePhase, kBegan);
  event->setIntegerValueField(ev::field::kGestureSwipeDirection, direction);
  ev::post(ev::TapLocation::Session, *event);
}

void postNavigationSwipeEnd(const std::shared_ptr<ev::Event>& event) {
  if (!event) return;
  event->setIntegerValueField(ev::field::kGestureSwipeDirection, 0);
  event->setIntegerValueField(ev::field::kGesturePhase, kEnded);
  ev::post(ev::TapLocation::Session, *event);
}

}  // namespace nv::actions
