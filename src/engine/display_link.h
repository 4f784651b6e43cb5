#pragma once
#include <atomic>
#include <functional>

#include "platform/display/displays.h"

// The one display link that paces every frame-driven effect, and its five clients. A client
// switches its flag on and asks for the link; the tick serves every client whose flag is set, in
// a fixed order, and stops the link once no client has been served for more than 0.6 s.
//
// Threads: in the program the tick runs on the display link's own thread; under a manual main
// loop (tests) the link ticks on the main loop, one tick per frame of the simulated display.

namespace nv::engine {

class DLinkPara {
 public:
  std::atomic<bool> scrollLinkEn{false};
  std::atomic<bool> swipeLinkEn{false};
  std::atomic<bool> panLinkEn{false};
  std::atomic<bool> gesLinkEn{false};
  std::atomic<bool> gesScrollLinkEn{false};
  // A ticket, not a client: granted once per frame while gesLinkEn is set.
  std::atomic<bool> gesVSyncTicket{false};

  // Each asks for the link on behalf of one client; wasOn is the flag's value before the
  // caller's exchange. Starts the link only when no other client runs it already.
  void startScrollLink(bool wasOn);
  void startSwipeLink(bool wasOn);
  void startPanLink(bool wasOn);
  void startGestureLink(bool wasOn);
  void startGestureScrollLink(bool wasOn);
};
DLinkPara& sharedDLinkPara();

enum class LinkClient { Scroll, Swipe, Pan, Gesture, GestureScroll };
// Exchanges the client's flag with on and calls its start operation with the previous value.
// Returns the previous value. Any thread.
bool switchLinkClient(LinkClient client, bool on);

// One frame of work for the host time now (seconds). Called by the link; tests may call it.
void displayLinkTick(double now);

// The swipe frame, run by the tick while swipeLinkEn is set (installed by the action executor;
// runs on the display link's thread, so it must not wait on the main thread).
void setSwipeFrame(std::function<void()> frame);

// The link itself (made by refreshDisplayTiming): running or not, and stopping it at quit.
bool displayLinkRunning();
void stopDisplayLink();
// The link in force; replacing it stops the old one, which then serves no client. Any thread.
platform::display::DisplayLinkRef currentDisplayLink();
// Whether there is one, without taking a reference to it (asked at every wheel notch).
bool hasDisplayLink();
void setDisplayLink(platform::display::DisplayLinkRef link);
// Seconds since the tick last served a client (host time), for tests.
double lastLinkActivity();

// Pan momentum after a pan gesture: velocity in points per frame, shrinking by decrement every
// frame for framesLeft frames; posted through btnTapProxy on the main queue. Any thread.
void startPanMomentum(double vx, double vy, int framesLeft, double decrementX, double decrementY);
void stopPanMomentum();

// Back to the state at start (tests, each in its own platform home). Stops and drops the link.
void resetDisplayLink();

}  // namespace nv::engine
