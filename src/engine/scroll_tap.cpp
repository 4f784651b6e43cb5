/*
 * Handles each event of the scroll-wheel tap on the main thread, turning wheel notches into new
 * scroll events posted through the tap's proxy and swallowing the originals; events with a scroll
 * phase, a momentum phase or the continuous flag pass untouched. handleScrollEvent saves the
 * pointer position and application, then sends a notch with a horizontal line delta to
 * horizontalPath and every other notch to verticalPath. The vertical path lets direction actions
 * take the notch first, chooses the axis, applies acceleration, speed, gain and inversion, then
 * hands the distance to the smooth stroke, turns it into a magnify step while a zoom latch holds,
 * or posts it at once. The stroke state's other-axis points and horizontal factor carry the axis
 * choice to whatever posts.
 */
#include "engine/scroll_tap.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "actions/pointer_target.h"
#include "actions/scl_acc_para.h"
#include "vocabulary/vocabulary_tables.h"
#include "engine/button_monitor.h"
#include "engine/display_link.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/own_event.h"
#include "engine/program.h"
#include "engine/scroll_event.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "settings/apps.h"

namespace nv::engine {

namespace ev = platform::events;

namespace {

// Tested when an option holds kNoModMask: the option then matches only while none of these flags
// is down.
constexpr std::uint64_t kAnyModifier = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x800000;


const settings::OptScl& scrollOptions() { return actions::scrollEntryUnderCursor().scl; }

template <class T>
T at(const std::vector<T>& v, std::size_t i, T fallback) {
  // An index past the end gives the fallback, so a short options list still yields a value.
  return i < v.size() ? v[i] : fallback;
}

double signOf(double d) { return d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0); }

// x / y, without the division when y is 1 (whose quotient is x exactly): a notch from a wheel
// divides by 1 three times on its way.
double over(double x, double y) { return y == 1.0 ? x : x / y; }

// The axis of a vertical notch that no held-button binding took.
void chooseAxis(const settings::OptScl& o, std::int64_t pointDelta, bool heldHorizontal) {
  // Slider direction code: 4 for a positive notch, 0 otherwise; horizontalPath uses 4 for a
  // negative delta instead.
  std::uint8_t direction = pointDelta >= 1 ? 4 : 0;
  // Read once, and only for a slider: most notches step none.
  std::optional<ev::Point> saved;
  // The saved cursor point is read at most once, and only when a slider step needs it.
  auto at = [&]() -> const ev::Point& {
    if (!saved) saved = savedCursorPoint();
    return *saved;
  };
  if (zoomLatch() == 0 && o.vSclSliderEn) actions::stepSliderAt(direction, at().x, at().y);
  setOtherAxisPoints(0);
  // With kNoModMask the shift option means no modifier held; otherwise it means any of its bits
  // held. Shift gives a factor of ±1 (horizontal); otherwise the factor is 0 (vertical).
  bool shift = o.shiftSclMod == actions::kNoModMask ? (curModFlags() & kAnyModifier) == 0
                                                    : (o.shiftSclMod & curModFlags()) != 0;
  if (shift || heldHorizontal) {
    setHorizontalFactor(o.shiftSclInv ? -1 : 1);
    if (o.hSclSliderEn) actions::stepSliderAt(direction, at().x, at().y);
  } else {
    setHorizontalFactor(0);
  }
}

ev::TapResult horizontalPath(const ev::TapProxy& proxy, const ev::Event& event, std::int64_t lineDelta,
                             std::int64_t pointDelta, std::int64_t sender, double marked) {
  // A notch from a device other than this program's own (a sender neither 0 nor the marker) may
  // first be taken by a held button's binding.
  if (sender != 0 && sender != ownEventMarker && scrollWithHeldButton(lineDelta, pointDelta, event.flags()))
    return ev::TapResult::swallow();
  const auto& o = scrollOptions();
  auto loc = event.location();
  if (o.hSclSliderEn) actions::stepSliderAt(pointDelta < 0 ? 4 : 0, loc.x, loc.y);
  double inv = o.horiInvEn ? -1 : 1;
  double gain = (o.cmdSclMod & curModFlags()) != 0 ? o.cmdSclGain : 1.0;
  double v = (static_cast<double>(pointDelta) * inv) * (gain * o.horiSpeed) / marked;
  // Rounding away from zero keeps a small delta moving: 1.5 is posted as 2 and -1.5 as -2.
  std::int64_t p = v >= 0 ? clampToInt(std::ceil(v)) : clampToInt(std::floor(v));
  // Kept in the stroke state, whose smooth frames post it as the horizontal points beside their
  // vertical step.
  setOtherAxisPoints(p);
  setHorizontalFactor(0);
  proxy.post(makeScrollEvent(false, 0, p, savedCursorPoint()));
  return ev::TapResult::swallow();
}

ev::TapResult verticalPath(const ev::TapProxy& proxy, const ev::Event& event, std::int64_t sender, double marked,
                           double h) {
  auto pointDelta = event.integerValueField(ev::field::kScrollPointDeltaAxis1);
  bool heldHorizontal = false;
  // If the call sets heldHorizontal, chooseAxis sends the notch horizontal.
  if (runScrollDirectionAction(pointDelta, sender != 0, heldHorizontal))
    return ev::TapResult::swallow();
  const auto& o = scrollOptions();
  chooseAxis(o, pointDelta, heldHorizontal);
  // Not while the Button tab records bindings: the settings window stays in front.
  if (o.sclThrough && !buttonMonitorRunning()) actions::raiseFocusedWindow();
  double d = event.doubleValueField(ev::field::kScrollFixedPtDeltaAxis1);
  bool smooth = o.smoothEn && !isSmoothScrollExcluded(actions::curApp().appId);
  // Index 1 of the acc and speed lists serves smooth scrolling, index 0 direct posting.
  std::size_t c = smooth ? 1 : 0;
  double acc = at(o.acc, c, 1.0);
  double speed = static_cast<double>(at<std::int64_t>(o.speed, c, 0));
  bool gainOnce = cmdGainOnce();
  double gain = ((o.cmdSclMod & curModFlags()) != 0 || gainOnce) ? o.cmdSclGain : 1.0;
  // The one-shot gain is cleared whether or not it was used, so it affects this notch only.
  setCmdGainOnce(false);
  // With h 1, marked 1, acc 1, d 1 and speed 2: 32 × 1 × 10 + 1 × 2 × 4 = 328 points; an event
  // marked as the program's own (marked 100) gives 3.28.
  double v = over(over(over(acc * 32, h) * d * 10 + signOf(d) * speed * 4, h), marked);
  if (o.vertInvEn) gain = -gain;
  v *= gain;
  // A NaN or infinite distance, for instance from a gain or factor, is dropped rather than posted.
  if (!std::isfinite(v)) return ev::TapResult::swallow();
  // Without a display there is no link to pace a stroke: the distance goes out at once rather
  // than waiting, swallowed, for a display to appear.
  if (smooth && hasDisplayLink()) {
    setSclTapProxy(proxy);
    startSmoothScrollWith(v, o);  // the options already looked up, for the same key
    return ev::TapResult::swallow();
  }
  // A nonzero notch with the zoom modifiers held and no other-axis points latches zoom on the
  // modifier; kNoModMask is recorded as 0.
  if (v != 0 && otherAxisPoints() == 0 && zoomLatch() == 0 && zoomModifierHolds(o.ctrlSclMod, curModFlags())) {
    setZoomLatch(-1);
    setZoomLatchMod(o.ctrlSclMod == actions::kNoModMask ? 0 : o.ctrlSclMod);
  }
  if (zoomLatch() != 0) {
    if (o.ctrlSclInv) v = -v;
    // A zoom step is the distance over 80: 328 points gives 4.1.
    magnifyStep(v / 80);
    return ev::TapResult::swallow();
  }
  std::int64_t vertical = 0, horizontal = 0;
  double factor = horizontalFactor();
  // Factor 0 keeps the distance vertical, rounded half to even; otherwise it goes horizontal,
  // scaled by the factor and truncated, with the other-axis points on the vertical axis.
  if (factor == 0) {
    vertical = roundHalfEven(v);
    horizontal = otherAxisPoints();
  } else {
    vertical = otherAxisPoints();
    horizontal = truncateTowardZero(v * factor);
  }
  proxy.post(makeScrollEvent(false, vertical, horizontal, savedCursorPoint()));
  return ev::TapResult::swallow();
}

}  // namespace

bool isSmoothScrollExcluded(const std::string& appId) {
  // Views: compared by length first (this is asked at every notch).
  using namespace std::string_view_literals;
  return appId == "com.apple.dock"sv || appId == "com.apple.dock.helper"sv;
}

ev::TapResult handleScrollEvent(const ev::TapProxy& proxy, ev::EventType type, ev::Event& event) {
  // The system disabled the tap after a timeout: it is switched back on and this event passes.
  if (type == ev::type::kTapDisabledByTimeout) {
    program().switchTap(EngineTap::scrollTap, true);
    return ev::TapResult::pass();
  }
  if (type != ev::type::kScrollWheel) return ev::TapResult::pass();
  if (event.integerValueField(ev::field::kScrollMomentumPhase) != 0 ||
      event.integerValueField(ev::field::kScrollPhase) != 0 ||
      event.integerValueField(ev::field::kScrollIsContinuous) != 0)
    return ev::TapResult::pass();
  switchLinkClient(LinkClient::Pan, false);
  auto lineH = event.integerValueField(ev::field::kScrollDeltaAxis2);
  auto pointH = event.integerValueField(ev::field::kScrollPointDeltaAxis2);
  auto sender = event.integerValueField(ev::field::kSender);
  // Events from a device divide by hiResFactor; a zero, negative or non-finite factor falls back
  // to 1.
  double h = sender != 0 ? actions::sharedSclAccPara().hiResFactor.load() : 1.0;
  if (!(h > 0) || !std::isfinite(h)) h = 1.0;
  // Events carrying this program's own marker have their distances divided by 100 on both paths.
  double marked = sender == ownEventMarker ? 100.0 : 1.0;
  setSavedCursorPoint(event.location());
  actions::updateAppUnderCursor(event.location().x, event.location().y);
  if (lineH != 0) return horizontalPath(proxy, event, lineH, pointH, sender, marked);
  return verticalPath(proxy, event, sender, marked, h);
}

// The tap keeps no state of its own: its axis and zoom state live in the smooth-scroll stroke.
void resetScrollTap() {}

}  // namespace nv::engine
