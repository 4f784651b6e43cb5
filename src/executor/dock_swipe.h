#pragma once
#include <cstdint>
#include <vector>

#include "vocabulary/action_table.h"
#include "platform/events/geometry.h"
#include "settings/bindings.h"

// Dock swipes: the gesture events of three- and four-finger swipes and pinches, with which the
// system switches Spaces and opens or closes Mission Control, App Exposé, Launchpad and Show
// Desktop. Spaces steps animate a whole swipe on the display link; button swipes follow a held
// button and run to the nearest whole step (or back) on release.

namespace nv::actions {

namespace swipe {
inline constexpr int kHorizontal = 1;  // Spaces
inline constexpr int kVertical = 2;    // Mission Control, App Exposé
inline constexpr int kPinch = 3;       // Launchpad, Show Desktop
}  // namespace swipe

// The extension the Dock reads behind the serialised event: the payload length (big-endian
// 16 bits), 0x10 0x6D, then the payload (68 bytes, 96 for the ended and cancelled phases).
std::vector<std::uint8_t> dockSwipeExtension(int motion, std::uint32_t phase, double progress, double velocity);
// One dock-swipe event (type 30, gesture type 23) with the extension, posted to the session.
// Any thread.
void postDockSwipe(int motion, std::uint32_t phase, double progress, double velocity);

// The shared swipe record (a copy; the main thread and the display link's thread share it under
// a lock).
struct DockSwipeState {
  std::int64_t spaceCount = 1;
  std::int64_t spaceIndex = 0;
  bool buttonDriven = false;
  double lastChange = 0;
  double progress = 0;
  double rate = 0;
  double target = 0;
  double direction = 0;
  int motion = 0;
  double stepScale = 1.0;
};
DockSwipeState dockSwipeState();

// Schedules spaceSwipeStep on the main loop. Any thread.
void spaceStepAction(int kind, int step);
// kind 1 Spaces, 2 vertical, 3 pinch; step +1 or -1. Main thread.
void spaceSwipeStep(int kind, int step);

// One frame of the running swipe (the display link's swipe client).
void swipeFrame();
// Makes swipeFrame the display link's swipe client.
void installSwipeFrame();

// What a button swipe reads of its held-button record.
struct ButtonSwipeInput {
  platform::events::Point origin;  // where the gesture started
  platform::events::Point dist;    // pointer travel since the press
  settings::ActDir dir = settings::ActDir::None;
  ActionId action = 0;  // 7 to 12
};
void beginButtonSwipe(const ButtonSwipeInput& record);
void updateButtonSwipe(const ButtonSwipeInput& record);
void endButtonSwipe();
// Ends a running swipe at once (at quit and sleep, when the link may never serve its end).
void finishDockSwipe();

// Back to the state at start (tests).
void resetDockSwipe();

}  // namespace nv::actions
