#include "engine/smooth_scroll.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <bit>
#include <limits>
#include <mutex>

#include "actions/identifiers.h"
#include "actions/pointer_target.h"
#include "vocabulary/vocabulary_tables.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine/scroll_event.h"
#include "engine/synthetic_gestures.h"
#include "platform/runloop/main_loop.h"
#include "settings/apps.h"

namespace nv::engine {

namespace {

constexpr std::uint64_t kAnyModifier = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x800000;
// Far beyond any real wheel (a notch is tens of points, a stroke a few thousand), and small enough
// that sums of it stay exact and finite.
constexpr double kMaxStrokeDistance = 1.0e7;

struct Stroke {
  std::mutex mutex;
  std::int64_t strokeFrames = 0;  // N
  std::int64_t strokeFrame = 0;
  std::int64_t flatFrames = 0;  // P
  std::int64_t rampFrames = 0;  // U
  std::int64_t divisor = 0;
  std::int64_t filterFrames = 0;  // L
  double alpha = 1.0;
  double pendingDistance = 0;
  double stepUnit = 0;
  double filteredStep = 0;
  double stepCarry = 0;
  // Set and read by the scroll tap at every notch, and read by the frame: atomic, so that a notch
  // takes the stroke's lock only to start the stroke. zoomLatch is written under the lock.
  std::atomic<std::int64_t> otherAxisPoints{0};
  std::atomic<std::int64_t> zoomLatch{0};
  std::atomic<std::uint64_t> zoomLatchMod{0};
  std::atomic<double> horizontalFactor{0};
  std::atomic<bool> cmdGainOnce{false};
  bool ctrlSclInv = false;
  std::string appId;  // the application under the pointer when the stroke (re)started
  // The frame counts of the last notch's options and refresh factor: a notch mostly repeats
  // them, and working them out again costs more than the rest of the stroke's start.
  struct Counts {
    double factor = std::numeric_limits<double>::quiet_NaN();  // equal to no factor: unset
    std::int64_t duration = 0, brake = 0, lpfDura = 0, panelLpf = 0;
    std::int64_t strokeFrames = 0, flatFrames = 0, filterFrames = 0;
    double alpha = 1.0;
  } counts;
  // Main thread only (the scroll tap sets it, the main queue posts through it): not under the lock.
  platform::events::TapProxy sclTapProxy;
};
Stroke& stroke() {
  static Stroke* s = new Stroke();
  return *s;
}

void endStrokeLocked(Stroke& s) {
  s.pendingDistance = 0;
  s.filteredStep = 0;
  s.stepCarry = 0;
  s.stepUnit = 0;
  s.strokeFrame = s.filterFrames;
}

double lpfFactor(std::int64_t index) {
  const auto& table = actions::lpfFactors();
  auto it = table.find(std::clamp<std::int64_t>(index, 0, 5));
  return it == table.end() ? 1.0 : it->second;
}

}  // namespace

bool zoomModifierHolds(std::uint64_t ctrlSclMod, std::uint64_t modFlags) {
  if (ctrlSclMod == actions::kNoModMask) return (modFlags & kAnyModifier) == 0;
  return (modFlags & ctrlSclMod) != 0;
}

void startSmoothScroll(double delta) {
  const auto& apps = settings::sharedApps().a.get();
  startSmoothScrollWith(delta, settings::entryOrFresh(apps, actions::curApp().sclKey).scl);
}

void startSmoothScrollWith(double delta, const settings::OptScl& o) {
  if (delta == 0 || !std::isfinite(delta)) return;
  delta = std::clamp(delta, -kMaxStrokeDistance, kMaxStrokeDistance);
  auto& s = stroke();
  bool wasOn = false;
  {
    std::lock_guard lock(s.mutex);
    s.strokeFrame = 0;
    // One reading of the refresh factor for the three counts: a change between readings would mix two.
    const double factor = refreshFactor();
    auto& c = s.counts;
    if (!(c.factor == factor && c.duration == o.duration && c.brake == o.brake && c.lpfDura == o.lpfDura &&
          c.panelLpf == o.panelLpf)) {
      std::int64_t n = scaledFramesBy(factor, static_cast<double>(o.duration));
      if (n < 3) n = 2;
      // A brake as long as the stroke or longer would leave no ramp to divide by.
      c.flatFrames = std::clamp<std::int64_t>(scaledFramesBy(factor, static_cast<double>(o.brake)) - 1, 0, n - 1);
      c.strokeFrames = n;
      // A stale or zero filter length must not cut the stroke short.
      c.filterFrames = std::max(scaledFramesBy(factor, static_cast<double>(o.lpfDura)), n);
      c.alpha = lpfFactor(o.panelLpf);
      c.factor = factor;
      c.duration = o.duration;
      c.brake = o.brake;
      c.lpfDura = o.lpfDura;
      c.panelLpf = o.panelLpf;
    }
    const std::int64_t n = c.strokeFrames, p = c.flatFrames;
    s.strokeFrames = n;
    s.flatFrames = p;
    s.pendingDistance = std::clamp(s.pendingDistance + delta, -kMaxStrokeDistance, kMaxStrokeDistance);
    std::int64_t u = n - p;
    s.rampFrames = u;
    s.divisor = p * u + u * (u + 1) / 2;
    s.stepUnit = s.pendingDistance / static_cast<double>(s.divisor);
    s.alpha = c.alpha;
    s.filterFrames = c.filterFrames;
    s.ctrlSclInv = o.ctrlSclInv;
    actions::copyId(s.appId, actions::curApp().appId);
    if (s.zoomLatch.load() == 0 && zoomModifierHolds(o.ctrlSclMod, curModFlags())) {
      s.zoomLatchMod = o.ctrlSclMod == actions::kNoModMask ? 0 : o.ctrlSclMod;
      s.zoomLatch = -1;
    }
    // Switched on under the stroke's lock: the link's thread switches it off under the same
    // lock when a stroke ends, so a notch arriving just then is never left without frames.
    // Mostly on already (a notch during a stroke): then read, not written, as no one else
    // switches it off while the lock is held.
    auto& on = sharedDLinkPara().scrollLinkEn;
    wasOn = on.load() || on.exchange(true);
  }
  sharedDLinkPara().startScrollLink(wasOn);
}

void smoothScrollFrame() {
  auto& s = stroke();
  enum class Out { None, Scroll, Magnify, End } what = Out::None;
  double out = 0;
  bool endZoom = false;
  std::string appId;
  {
    std::lock_guard lock(s.mutex);
    if (s.strokeFrame < s.filterFrames) {
      double d = 0;
      if (s.strokeFrame < s.strokeFrames) {
        std::int64_t k = s.strokeFrame;
        std::int64_t units = k < s.flatFrames ? s.rampFrames : s.strokeFrames - k;
        d = static_cast<double>(units) * s.stepUnit;
        s.pendingDistance -= d;
      }
      s.strokeFrame += 1;
      s.filteredStep = s.alpha * d + (1 - s.alpha) * s.filteredStep;
      double t = s.filteredStep + s.stepCarry;
      out = std::trunc(t);
      s.stepCarry = t - out;
      if (s.zoomLatch != 0) {
        if (out != 0) {
          if (s.ctrlSclInv) out = -out;
          what = Out::Magnify;
          appId = s.appId;
        }
      } else if (out != 0 || s.otherAxisPoints != 0) {
        what = Out::Scroll;
      }
    } else {
      // The stroke is over: nothing of it carries into the next one.
      endStrokeLocked(s);
      sharedDLinkPara().scrollLinkEn.store(false);
      what = Out::End;
      std::int64_t modifierLatch = -1;
      if (s.zoomLatch.compare_exchange_strong(modifierLatch, 0)) endZoom = true;
    }
  }
  switch (what) {
    case Out::Magnify: postMagnifyGestureFor(false, out / 800.0, appId); break;
    case Out::Scroll: platform::mainLoop().post([out] { postSmoothScrollEvent(out); }); break;
    case Out::End:
      if (endZoom) postMagnifyEnd();
      break;
    case Out::None: break;
  }
}

void postSmoothScrollEvent(double step) {
  std::int64_t vertical = 0, horizontal = 0;
  auto& s = stroke();
  const double factor = s.horizontalFactor.load();
  if (factor != 0) {
    horizontal = truncateTowardZero(factor * step);
    vertical = s.otherAxisPoints.load();
  } else {
    vertical = truncateTowardZero(step);
    horizontal = s.otherAxisPoints.load();
  }
  s.sclTapProxy.post(makeScrollEvent(true, vertical, horizontal, savedCursorPoint()));
}

namespace {
// Every notch sets these, mostly to what they hold already: a store the value does not change is
// left out (a sequentially consistent store is a locked instruction). Doubles by their bits, so
// that -0 still replaces 0.
template <class T>
bool sameBits(T a, T b) {
  if constexpr (std::is_same_v<T, double>) return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  else return a == b;
}
template <class T>
void storeChanged(std::atomic<T>& field, T v) {
  if (!sameBits(field.load(std::memory_order_relaxed), v)) field.store(v);
}
}  // namespace

#define NV_STROKE_FIELD(getter, setter, type, member) \
  type getter() { return stroke().member.load(); }    \
  void setter(type v) { storeChanged(stroke().member, v); }
NV_STROKE_FIELD(otherAxisPoints, setOtherAxisPoints, std::int64_t, otherAxisPoints)
NV_STROKE_FIELD(horizontalFactor, setHorizontalFactor, double, horizontalFactor)
std::int64_t zoomLatch() { return stroke().zoomLatch.load(); }
void setZoomLatch(std::int64_t v) {
  std::lock_guard lock(stroke().mutex);
  auto& s = stroke();
  // A zoom of a held button's wheel binding that ends mid-stroke takes the rest of the stroke with
  // it: the remaining distance was meant for the zoom, not for scrolling the page. (A modifier's
  // zoom hands the rest of its stroke back to scrolling when the modifier goes up.)
  if (s.zoomLatch > 0 && v == 0 && s.strokeFrame < s.filterFrames) endStrokeLocked(s);
  s.zoomLatch = v;
}
NV_STROKE_FIELD(zoomLatchMod, setZoomLatchMod, std::uint64_t, zoomLatchMod)

void latchZoomToButton(std::uint64_t button) {
  if (zoomLatch() == 0) setZoomLatch(static_cast<std::int64_t>(button));
}

void releaseZoomOfButton(std::uint64_t button) {
  const std::int64_t latch = zoomLatch();
  if (latch <= 0 || static_cast<std::uint64_t>(latch) != button) return;
  setZoomLatch(0);
  postMagnifyEnd();
}

void releaseZoomOfModifier(std::uint64_t flagsBefore, std::uint64_t flags) {
  if (zoomLatch() != -1) return;
  const std::uint64_t mods = zoomLatchMod();
  if ((mods & flagsBefore) == 0 || (mods & flags) != 0) return;
  setZoomLatch(0);
  postMagnifyEnd();
}
NV_STROKE_FIELD(cmdGainOnce, setCmdGainOnce, bool, cmdGainOnce)
#undef NV_STROKE_FIELD

void setSclTapProxy(const platform::events::TapProxy& proxy) {
  // The same tap's proxy at every notch: kept without a copy.
  auto& kept = stroke().sclTapProxy;
  if (!kept.sameAs(proxy)) kept = proxy;
}

StrokeView strokeView() {
  auto& s = stroke();
  std::lock_guard lock(s.mutex);
  return {s.strokeFrames,    s.strokeFrame, s.flatFrames,   s.rampFrames,   s.divisor,
          s.pendingDistance, s.stepUnit,    s.filteredStep, s.stepCarry,    s.filterFrames,
          s.alpha};
}

void resetSmoothScroll() {
  auto& s = stroke();
  std::lock_guard lock(s.mutex);
  s.strokeFrames = s.strokeFrame = s.flatFrames = s.rampFrames = s.divisor = s.filterFrames = 0;
  s.alpha = 1.0;
  s.pendingDistance = s.stepUnit = s.filteredStep = s.stepCarry = 0;
  s.otherAxisPoints = 0;
  s.zoomLatch = 0;
  s.zoomLatchMod = 0;
  s.horizontalFactor = 0;
  s.ctrlSclInv = false;
  s.cmdGainOnce = false;
  s.appId.clear();
  s.counts = {};
  s.sclTapProxy = {};
}

}  // namespace nv::engine
