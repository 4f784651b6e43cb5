#pragma once
#include <cstdint>
#include <string>

#include "platform/events/event_tap.h"
#include "settings/scroll_options.h"

// Smooth scrolling: a notch's distance becomes a stroke that the display link spreads over frames
// (a flat part, then a linear brake), passed through a one-pole low-pass filter and posted as
// small continuous scroll events. Notches during a stroke extend it. With the zoom modifier held
// at its start, the stroke drives a magnify gesture instead.
//
// The stroke state is shared by the main thread (the scroll tap) and the display link's thread
// (the frame) under one lock; the frame reads a copy of the scroll options taken when the stroke
// (re)started, never the settings store.

namespace nv::engine {

// Main thread: begins or extends a stroke by delta points with the options of the entry that
// applies to the application under the pointer.
void startSmoothScroll(double delta);
// The same with given options (tests and callers that already hold them).
void startSmoothScrollWith(double delta, const settings::OptScl& options);

// The frame of the tick (display link's thread).
void smoothScrollFrame();
// Main-queue block body: posts one step through the scroll tap's saved proxy.
void postSmoothScrollEvent(double step);

// Stroke state that the scroll tap and the held-button engine write. Any thread.
std::int64_t otherAxisPoints();
void setOtherAxisPoints(std::int64_t points);
double horizontalFactor();
void setHorizontalFactor(double factor);
// 0 off; -1 latched by the zoom modifier; a button number latched by a held button.
std::int64_t zoomLatch();
void setZoomLatch(std::int64_t latch);
std::uint64_t zoomLatchMod();
void setZoomLatchMod(std::uint64_t mask);
// The latch's owner decides its ends, one condition each. A held button's wheel zoom latches to
// it when no zoom is latched (button 0 cannot: 0 is off). The zoom a button latched ends with
// the button (its release, a time-out, sleep or quit): the latch goes off and the magnify ends.
// A modifier's zoom ends when its modifier goes up between two flags changes. Main thread.
void latchZoomToButton(std::uint64_t button);
void releaseZoomOfButton(std::uint64_t button);
void releaseZoomOfModifier(std::uint64_t flagsBefore, std::uint64_t flags);
void setSclTapProxy(const platform::events::TapProxy& proxy);
bool cmdGainOnce();
void setCmdGainOnce(bool on);

// Whether the zoom modifier of ctrlSclMod holds for the modifier flags ("No Mod": none of shift,
// control, option, command and fn is held).
bool zoomModifierHolds(std::uint64_t ctrlSclMod, std::uint64_t modFlags);

// A view of the stroke for tests.
struct StrokeView {
  std::int64_t strokeFrames = 0;
  std::int64_t strokeFrame = 0;
  std::int64_t flatFrames = 0;
  std::int64_t rampFrames = 0;
  std::int64_t divisor = 0;
  double pendingDistance = 0;
  double stepUnit = 0;
  double filteredStep = 0;
  double stepCarry = 0;
  std::int64_t filterFrames = 0;
  double alpha = 1.0;
};
StrokeView strokeView();

// Back to the state at start (tests).
void resetSmoothScroll();

}  // namespace nv::engine
