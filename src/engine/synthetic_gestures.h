#pragma once
#include <cstdint>
#include <string>

#include "platform/events/event_tap.h"

// Synthetic trackpad-style scrolling (scroll phases, momentum phases, a companion gesture event,
// momentum computed from recent samples) and magnify (pinch) gestures with their begin, change
// and end, including the end timer of step-wise zooming.
//
// Threads: postScrollWheelEvent and postMagnifyGesture may be called from the main thread and
// from the display link's thread; magnifyStep and endMagnifyGesture on the main thread only.

namespace nv::engine {

namespace phase {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kBegan = 1;
inline constexpr std::uint32_t kChanged = 2;
inline constexpr std::uint32_t kEnded = 4;
inline constexpr std::uint32_t kCancelled = 8;
inline constexpr std::uint32_t kMayBegin = 128;
}  // namespace phase
namespace momentum {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kBegin = 1;
inline constexpr std::uint32_t kContinue = 2;
inline constexpr std::uint32_t kEnd = 4;
}  // namespace momentum

// x horizontal, y vertical points. Phase 0 with momentum 0 is a plain continuous scroll (posted
// through proxy at savedCursorPoint; nothing while a gesture is open). Other phases go to the
// session with a gesture event (type 29, subtype 6); phase 4 may start momentum (none while a
// held button pans), and is posted on the main thread only.
void postScrollWheelEvent(std::int64_t x, std::int64_t y, std::uint32_t phase, std::uint32_t momentumPhase,
                          const platform::events::TapProxy& proxy);

// One magnify event at the cursor: the end (phase 4) when end is set, else a change, preceded by
// the begin when no magnify gesture is open (which raises the window under the pointer first).
void postMagnifyGesture(bool end, double value);
// The same for callers off the main thread: appId stands for curApp.appId (the browser list),
// and the raise is handed to the main queue.
void postMagnifyGestureFor(bool end, double value, const std::string& appId);

// One step of step-wise zooming; the gesture ends 0.3 s after the last step. Main thread.
void magnifyStep(double value);
// The end timer's work: posts the magnify end and sets the zoom latch off. Main thread.
void endMagnifyGesture();
// Posts the magnify end (type 29 at the cursor, subtype 8, phase 4, value 0) and resets the
// magnify state, without touching the end timer or the latch.
void postMagnifyEnd();

// 0: no magnify gesture open, 1: open.
int magnifyState();
void resetMagnifyState();

// Whether a synthetic scroll gesture is open (may-begin seen, not yet ended), and momentum runs.
bool scrollGestureOpen();
bool gestureMomentumActive();
// Ends running momentum the way a button press does: the momentum end event, client off.
void endGestureMomentum();

// The gesture-scroll frame of the tick (display link's thread).
void gestureScrollFrame();

// Back to the state at start (tests).
void resetSyntheticGestures();

}  // namespace nv::engine
