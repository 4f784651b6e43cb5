/*
 * Runs one shared display link for five frame-driven clients, each switched on by its own atomic
 * flag in DLinkPara. switchLinkClient flips a flag, and startFor starts the link only for a client
 * that just came on while no other client's flag is set. displayLinkTick serves every set flag in
 * a fixed order and stops the link after 0.6 s in which no client was served. The link lives in
 * LinkState under a mutex, so it can be replaced from any thread while ticks run; a replaced link
 * stops itself at its next callback.
 */
#include "engine/display_link.h"

#include <mutex>

#include "engine/engine_state.h"
#include "engine/scroll_event.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "platform/runloop/main_loop.h"

namespace nv::engine {

namespace ev = platform::events;

namespace {

// The link, the swipe frame and the host time of the last served client; the mutex guards link and
// swipeFrame.
struct LinkState {
  std::mutex mutex;
  platform::display::DisplayLinkRef link;
  std::atomic<bool> hasLink{false};  // link != nullptr, written with it under the lock
  std::function<void()> swipeFrame;
  std::atomic<double> lastActivity{0};
};
LinkState& linkState() {
  // Allocated once and never deleted, so it stays usable during static destruction.
  static LinkState* s = new LinkState();
  return *s;
}

// Pan momentum in points per frame, with a per-frame decrement and the fractional points carried
// between frames; locked because startPanMomentum may come from any thread while the tick reads
// it.
struct PanMomentum {
  std::mutex mutex;
  double vx = 0, vy = 0;
  std::int64_t framesLeft = 0;
  double dx = 0, dy = 0;
  double carryX = 0, carryY = 0;
};
PanMomentum& pan() {
  static PanMomentum* p = new PanMomentum();
  return *p;
}

std::atomic<bool>& flagOf(LinkClient c) {
  auto& d = sharedDLinkPara();
  switch (c) {
    case LinkClient::Scroll: return d.scrollLinkEn;
    case LinkClient::Swipe: return d.swipeLinkEn;
    case LinkClient::Pan: return d.panLinkEn;
    case LinkClient::Gesture: return d.gesLinkEn;
    case LinkClient::GestureScroll: return d.gesScrollLinkEn;
  }
  // Reached only for a value outside the five enumerators.
  return d.scrollLinkEn;
}

bool anyClientOn() {
  auto& d = sharedDLinkPara();
  return d.scrollLinkEn.load() || d.swipeLinkEn.load() || d.panLinkEn.load() || d.gesLinkEn.load() ||
         d.gesScrollLinkEn.load();
}

// A client that was already on returns at once, and so does any client while another client's flag
// is set, because that client's switch-on already started the link. A missing or running link is
// left as it is.
void startFor(LinkClient self, bool wasOn) {
  if (wasOn) return;  // it was started when the client switched on
  for (auto c : {LinkClient::Scroll, LinkClient::Swipe, LinkClient::Pan, LinkClient::Gesture,
                 LinkClient::GestureScroll})
    if (c != self && flagOf(c).load()) return;  // the link already runs for that client
  if (!flagOf(self).load()) return;
  auto link = currentDisplayLink();
  if (!link || link->isRunning()) return;
  link->start();
}

void postPanScrollEvent(double x, double y) {
  auto e = makeScrollEvent(true, clampToInt(y), clampToInt(x), savedCursorPoint());
  btnTapProxy().post(e);
}

// Worked numbers: with vx 2.6, dx 0.1 and no carry, the first frame posts 2 and carries 0.6; the
// next has vx 2.5, so sx is 3.1, it posts 3 and carries 0.1. A frame whose steps are both zero
// posts nothing but still uses up one frame.
void panFrame() {
  auto& p = pan();
  double stepX = 0, stepY = 0;
  {
    std::lock_guard lock(p.mutex);
    if (p.framesLeft <= 0) {
      p.framesLeft = 0;
    } else {
      double sx = p.carryX + p.vx, sy = p.carryY + p.vy;
      stepX = static_cast<double>(truncateTowardZero(sx));
      stepY = static_cast<double>(truncateTowardZero(sy));
      p.carryX = sx - stepX;
      p.carryY = sy - stepY;
      p.vx -= p.dx;
      p.vy -= p.dy;
      p.framesLeft -= 1;
      if (stepX != 0 || stepY != 0)
        platform::mainLoop().post([stepX, stepY] { postPanScrollEvent(stepX, stepY); });
      return;
    }
  }
  // The switch-off comes one tick after the last frame is used up, outside the pan lock.
  switchLinkClient(LinkClient::Pan, false);
}

}  // namespace

DLinkPara& sharedDLinkPara() {
  static DLinkPara* d = new DLinkPara();
  return *d;
}

void DLinkPara::startScrollLink(bool wasOn) { startFor(LinkClient::Scroll, wasOn); }
void DLinkPara::startSwipeLink(bool wasOn) { startFor(LinkClient::Swipe, wasOn); }
void DLinkPara::startPanLink(bool wasOn) { startFor(LinkClient::Pan, wasOn); }
void DLinkPara::startGestureLink(bool wasOn) { startFor(LinkClient::Gesture, wasOn); }
void DLinkPara::startGestureScrollLink(bool wasOn) { startFor(LinkClient::GestureScroll, wasOn); }

bool switchLinkClient(LinkClient client, bool on) {
  // Switching off a client that is off starts nothing (every wheel notch does it for panning).
  if (!on && !flagOf(client).load()) return false;
  bool was = flagOf(client).exchange(on);
  startFor(client, was);
  return was;
}

// served stamps now, so the idle check measures time since the last frame in which any client was
// served.
void displayLinkTick(double now) {
  auto& d = sharedDLinkPara();
  auto& s = linkState();
  auto served = [&] { s.lastActivity.store(now); };
  if (d.scrollLinkEn.load()) {
    smoothScrollFrame();
    served();
  }
  if (d.swipeLinkEn.load()) {
    std::function<void()> frame;
    {
      std::lock_guard lock(s.mutex);
      frame = s.swipeFrame;
    }
    if (frame) frame();
    served();
  }
  if (d.panLinkEn.load()) {
    panFrame();
    served();
  }
  if (d.gesLinkEn.load()) {
    // Sets the once-per-frame ticket; it is only set here, never cleared.
    d.gesVSyncTicket.exchange(true);
    served();
  }
  if (d.gesScrollLinkEn.load()) {
    gestureScrollFrame();
    served();
  }
  if (now - s.lastActivity.load() > 0.6) {
    auto link = currentDisplayLink();
    if (link && link->isRunning()) {
      link->stop();
      // A client may have switched on after its flag was tested above; its start saw the link
      // still running and returned, so the start is made here instead of being lost.
      if (anyClientOn()) link->start();
    }
  }
}

void setSwipeFrame(std::function<void()> frame) {
  std::lock_guard lock(linkState().mutex);
  linkState().swipeFrame = std::move(frame);
}

platform::display::DisplayLinkRef currentDisplayLink() {
  std::lock_guard lock(linkState().mutex);
  return linkState().link;
}

bool hasDisplayLink() { return linkState().hasLink.load(); }

// The new link is swapped in under the lock, but the old one is stopped after the new one has
// started, outside the lock.
void setDisplayLink(platform::display::DisplayLinkRef link) {
  platform::display::DisplayLinkRef old;
  {
    std::lock_guard lock(linkState().mutex);
    old = std::move(linkState().link);
    linkState().link = link;
    linkState().hasLink.store(link != nullptr);
  }
  if (link) {
    std::weak_ptr<platform::display::DisplayLink> weak = link;
    link->setOutputCallback([weak](platform::display::DisplayLink& l, double host) {
      // A replaced link serves nobody.
      if (currentDisplayLink().get() != &l) {
        l.stop();
        return;
      }
      displayLinkTick(host);
    });
    bool wasRunning = old && old->isRunning();
    // A replacement made during a running effect keeps ticking, without any client having to ask
    // again.
    if (wasRunning || anyClientOn()) link->start();
  }
  if (old) old->stop();
}

bool displayLinkRunning() {
  auto link = currentDisplayLink();
  return link && link->isRunning();
}

void stopDisplayLink() {
  if (auto link = currentDisplayLink()) link->stop();
}

double lastLinkActivity() { return linkState().lastActivity.load(); }

// The carry is cleared, so a new gesture does not inherit fractions from the last one; switching
// Pan on afterwards starts the link if it is idle.
void startPanMomentum(double vx, double vy, int framesLeft, double decrementX, double decrementY) {
  {
    std::lock_guard lock(pan().mutex);
    pan().vx = vx;
    pan().vy = vy;
    pan().framesLeft = framesLeft;
    pan().dx = decrementX;
    pan().dy = decrementY;
    pan().carryX = pan().carryY = 0;
  }
  switchLinkClient(LinkClient::Pan, true);
}

void stopPanMomentum() { switchLinkClient(LinkClient::Pan, false); }

// The old link is stopped outside the lock; the ticket is cleared along with the five client
// flags.
void resetDisplayLink() {
  platform::display::DisplayLinkRef old;
  {
    std::lock_guard lock(linkState().mutex);
    old = std::move(linkState().link);
    linkState().hasLink.store(false);
    linkState().swipeFrame = nullptr;
  }
  if (old) old->stop();
  old.reset();
  auto& d = sharedDLinkPara();
  for (auto* f : {&d.scrollLinkEn, &d.swipeLinkEn, &d.panLinkEn, &d.gesLinkEn, &d.gesScrollLinkEn, &d.gesVSyncTicket})
    f->store(false);
  linkState().lastActivity.store(0);
  std::lock_guard lock(pan().mutex);
  pan().vx = pan().vy = pan().dx = pan().dy = pan().carryX = pan().carryY = 0;
  pan().framesLeft = 0;
}

}  // namespace nv::engine
