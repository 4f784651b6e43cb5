#include "engine/synthetic_gestures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#include "actions/pointer_target.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/scroll_event.h"
#include "engine/smooth_scroll.h"
#include "platform/runloop/main_loop.h"

namespace nv::engine {

namespace ev = platform::events;

namespace {

constexpr std::array<const char*, 7> kBrowsers{"com.google.Chrome",      "org.chromium.Chromium",
                                               "com.operasoftware.Opera", "com.microsoft.edgemac",
                                               "com.vivaldi.Vivaldi",    "com.brave.Browser",
                                               "com.adobe"};

struct Gesture {
  std::mutex mutex;
  bool open = false;
  std::array<double, 8> x{}, y{}, t{};
  bool timesSet = false;
  std::int64_t index = 0;
  std::int64_t count = 0;
  bool momentumActive = false;
  double vx = 0, vy = 0;
  std::int64_t framesLeft = 0;
  double stepX = 0, stepY = 0;
  bool first = false;
  std::atomic<int> magnifyState{0};
  // A magnify's phase change and its post happen together: the display-link thread begins and
  // steps magnifies that the main thread ends, and an end must never overtake its begin.
  std::recursive_mutex magnifyMutex;
  platform::TimerRef magnifyEndTimer;  // main thread only
};
Gesture& gesture() {
  static Gesture* g = new Gesture();
  return *g;
}

double mediaTime() { return platform::mainLoop().now(); }

void ensureTimes(Gesture& g) {
  if (g.timesSet) return;
  g.t.fill(mediaTime());
  g.timesSet = true;
}

ev::Event magnifyEvent() {
  ev::Event e(ev::type::kGesture);
  e.setLocation(ev::cursorLocation());
  e.setIntegerValueField(ev::field::kGestureHidType, 8);
  return e;
}

// Momentum from the samples at the end of a gesture; false when there is none. Lock held.
bool startMomentumLocked(Gesture& g) {
  std::int64_t newest = (g.index + 7) % 8;
  double now = mediaTime();
  if (!(now - g.t[static_cast<std::size_t>(newest)] < 0.2)) return false;
  if (panInProgress()) return false;
  double sx = 0, sy = 0, base = 0;
  if (g.count >= 8) {
    for (std::int64_t i = 0; i < 8; ++i) {
      if (i == g.index) continue;
      sx += g.x[static_cast<std::size_t>(i)];
      sy += g.y[static_cast<std::size_t>(i)];
    }
    base = g.t[static_cast<std::size_t>(g.index)];
  } else {
    for (std::int64_t i = 1; i < g.index; ++i) {
      sx += g.x[static_cast<std::size_t>(i)];
      sy += g.y[static_cast<std::size_t>(i)];
    }
    base = g.t[0];
  }
  double span = g.t[static_cast<std::size_t>(newest)] - base;
  // No time between the samples gives no finite velocity: no momentum.
  if (!(span > 0)) return false;
  double vx = sx / span / 60.0, vy = sy / span / 60.0;
  if (vx == 0 && vy == 0) return false;
  if (!std::isfinite(vx) || !std::isfinite(vy)) return false;
  double n = std::round(std::max({std::fabs(vx), std::fabs(vy), 30.0}) * refreshFactor());
  n = std::min(n, 1e6);
  g.momentumActive = true;
  g.vx = vx;
  g.vy = vy;
  g.framesLeft = static_cast<std::int64_t>(n);
  g.stepX = vx / n;
  g.stepY = vy / n;
  g.first = true;
  return true;
}

void postMagnify(bool end, double value, const std::string& appId, bool onMain) {
  auto& g = gesture();
  std::lock_guard lock(g.magnifyMutex);
  ev::Event e = magnifyEvent();
  if (end) {
    if (g.magnifyState.exchange(0) == 0) return;
    e.setIntegerValueField(ev::field::kGesturePhase, 4);
    e.setDoubleValueField(ev::field::kGestureMagnification, value);
    ev::post(ev::TapLocation::Session, e);
    return;
  }
  if (g.magnifyState.exchange(1) == 1) {
    e.setIntegerValueField(ev::field::kGesturePhase, 2);
    e.setDoubleValueField(ev::field::kGestureMagnification, value);
    ev::post(ev::TapLocation::Session, e);
    return;
  }
  if (onMain)
    actions::raiseFocusedWindow();
  else
    platform::mainLoop().post([] { actions::raiseFocusedWindow(); });
  e.setIntegerValueField(ev::field::kGesturePhase, 1);
  e.setDoubleValueField(ev::field::kGestureMagnification, 0.0);
  ev::post(ev::TapLocation::Session, e);
  if (std::find(kBrowsers.begin(), kBrowsers.end(), appId) != kBrowsers.end()) {
    e.setIntegerValueField(ev::field::kGesturePhase, 2);
    e.setDoubleValueField(ev::field::kGestureMagnification, value >= 0 ? 0.475 : -0.3125);
    ev::post(ev::TapLocation::Session, e);
  }
  e.setIntegerValueField(ev::field::kGesturePhase, 2);
  e.setDoubleValueField(ev::field::kGestureMagnification, value);
  // Not after an end that came first.
  platform::mainLoop().postAfter(0.02, [e] {
    std::lock_guard lock(gesture().magnifyMutex);
    if (gesture().magnifyState.load() == 1) ev::post(ev::TapLocation::Session, e);
  });
}

}  // namespace

void postScrollWheelEvent(std::int64_t x, std::int64_t y, std::uint32_t ph, std::uint32_t mom,
                          const ev::TapProxy& proxy) {
  auto& g = gesture();
  if (ph == 0 && mom == 0) {
    std::lock_guard lock(g.mutex);
    if (g.open) return;
  }
  ev::Event e(ev::type::kScrollWheel);
  e.setLocation(ev::cursorLocation());  // an event made without a source is at the cursor
  e.setIntegerValueField(ev::field::kScrollIsContinuous, 1);
  e.setIntegerValueField(137, 1);
  e.setIntegerValueField(ev::field::kScrollDeltaAxis1, lineDeltaForPoints(y));
  e.setIntegerValueField(ev::field::kScrollDeltaAxis2, lineDeltaForPoints(x));
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis1, y);
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis2, x);
  e.setIntegerValueField(ev::field::kScrollPhase, ph);
  e.setIntegerValueField(ev::field::kScrollMomentumPhase, mom);
  if (ph == 0) {
    e.setLocation(savedCursorPoint());
    proxy.post(e);
    return;
  }
  ev::post(ev::TapLocation::Session, e);
  ev::Event ge(ev::type::kGesture);
  ge.setLocation(e.location());
  ge.setIntegerValueField(ev::field::kGestureHidType, 6);
  ge.setDoubleValueField(118, static_cast<double>(x));
  ge.setDoubleValueField(119, static_cast<double>(y));
  ge.setIntegerValueField(ev::field::kGesturePhase, ph);
  ev::post(ev::TapLocation::Session, ge);

  if (ph == phase::kMayBegin) {
    switchLinkClient(LinkClient::Pan, false);
    bool hadMomentum = false;
    {
      // Decided and queued under the lock the link's thread posts momentum steps under, so that
      // the end is never queued before the step that began the momentum.
      std::lock_guard lock(g.mutex);
      // A momentum whose first step was not posted yet has nothing to end.
      hadMomentum = g.momentumActive && !g.first;
      g.momentumActive = false;
      if (hadMomentum) postScrollWheelEvent(0, 0, 0, momentum::kEnd, btnTapProxy());
    }
    if (hadMomentum) switchLinkClient(LinkClient::GestureScroll, false);
    std::lock_guard lock(g.mutex);
    ensureTimes(g);
    g.open = true;
    g.x[0] = g.y[0] = 0;
    g.t[0] = mediaTime();
    g.count = 1;
    g.index = 1;
  } else if (ph == phase::kEnded) {
    bool started = false;
    {
      std::lock_guard lock(g.mutex);
      ensureTimes(g);
      g.open = false;
      started = startMomentumLocked(g);
    }
    if (started) switchLinkClient(LinkClient::GestureScroll, true);
  } else {
    std::lock_guard lock(g.mutex);
    ensureTimes(g);
    auto i = static_cast<std::size_t>(g.index);
    g.x[i] = static_cast<double>(x);
    g.y[i] = static_cast<double>(y);
    g.t[i] = mediaTime();
    g.index = (g.index + 1) % 8;
    g.count = std::min<std::int64_t>(g.count + 1, 8);
  }
}

void gestureScrollFrame() {
  auto& g = gesture();
  std::int64_t px = 0, py = 0;
  std::uint32_t mom = 0;
  bool post = false, end = false;
  const auto proxy = btnTapProxy();
  {
    std::lock_guard lock(g.mutex);
    if (g.momentumActive && g.framesLeft > 0) {
      if (g.vx != 0 || g.vy != 0) {
        px = roundHalfEven(g.vx);
        py = roundHalfEven(g.vy);
        mom = g.first ? momentum::kBegin : momentum::kContinue;
        g.first = false;
        post = true;
      }
      g.vx -= g.stepX;
      g.vy -= g.stepY;
      g.framesLeft -= 1;
    } else {
      // Only a momentum still running ends here (a may-begin on the main thread may have ended
      // it already), and the client goes off under the lock, so that a momentum started
      // meanwhile is not left without frames.
      end = g.momentumActive && !g.first;
      g.momentumActive = false;
      sharedDLinkPara().gesScrollLinkEn.store(false);
    }
    // Queued under the lock (a momentum step only queues its event): a may-begin on the main
    // thread sees the momentum's beginning queued before it queues the end.
    if (post) postScrollWheelEvent(px, py, 0, mom, proxy);
    if (end) postScrollWheelEvent(0, 0, 0, momentum::kEnd, proxy);
  }
}

void postMagnifyGesture(bool end, double value) { postMagnify(end, value, actions::curApp().appId, true); }

void postMagnifyGestureFor(bool end, double value, const std::string& appId) {
  postMagnify(end, value, appId, false);
}

void magnifyStep(double value) {
  auto& g = gesture();
  if (g.magnifyEndTimer) {
    g.magnifyEndTimer->invalidate();
    g.magnifyEndTimer = platform::mainLoop().schedule(0.3, false, [] { endMagnifyGesture(); });
    postMagnifyGesture(false, value);
    return;
  }
  postMagnifyGesture(false, value);
  g.magnifyEndTimer = platform::mainLoop().schedule(0.3, false, [] { endMagnifyGesture(); });
}

void postMagnifyEnd() {
  // Only a magnify that began ends: every way out comes here or to the end step below.
  std::lock_guard lock(gesture().magnifyMutex);
  if (gesture().magnifyState.exchange(0) == 0) return;
  auto e = magnifyEvent();
  e.setIntegerValueField(ev::field::kGesturePhase, 4);
  e.setDoubleValueField(ev::field::kGestureMagnification, 0.0);
  ev::post(ev::TapLocation::Session, e);
}

void endMagnifyGesture() {
  auto& g = gesture();
  if (g.magnifyEndTimer) g.magnifyEndTimer->invalidate();
  g.magnifyEndTimer.reset();
  postMagnifyEnd();
  setZoomLatch(0);
}

int magnifyState() { return gesture().magnifyState.load(); }
void resetMagnifyState() { gesture().magnifyState.store(0); }

bool scrollGestureOpen() {
  std::lock_guard lock(gesture().mutex);
  return gesture().open;
}
bool gestureMomentumActive() {
  std::lock_guard lock(gesture().mutex);
  return gesture().momentumActive;
}

void endGestureMomentum() {
  {
    std::lock_guard lock(gesture().mutex);
    const bool had = gesture().momentumActive && !gesture().first;
    gesture().momentumActive = false;
    if (had) postScrollWheelEvent(0, 0, 0, momentum::kEnd, btnTapProxy());
  }
  switchLinkClient(LinkClient::GestureScroll, false);
}

void resetSyntheticGestures() {
  auto& g = gesture();
  if (g.magnifyEndTimer) g.magnifyEndTimer->invalidate();
  g.magnifyEndTimer.reset();
  g.magnifyState.store(0);
  std::lock_guard lock(g.mutex);
  g.open = false;
  g.x.fill(0);
  g.y.fill(0);
  g.t.fill(0);
  g.timesSet = false;
  g.index = g.count = 0;
  g.momentumActive = false;
  g.vx = g.vy = g.stepX = g.stepY = 0;
  g.framesLeft = 0;
  g.first = false;
}

}  // namespace nv::engine
