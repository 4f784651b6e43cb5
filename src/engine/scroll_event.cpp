#include "engine/scroll_event.h"

#include <cmath>

namespace nv::engine {

namespace ev = platform::events;

namespace {
constexpr double kLimit = 9007199254740992.0;  // 2^53: every integer below is exact in a double
}

std::int64_t clampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v > kLimit) return static_cast<std::int64_t>(kLimit);
  if (v < -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(v);
}
std::int64_t roundHalfAwayFromZero(double v) { return clampToInt(std::round(v)); }
std::int64_t roundHalfEven(double v) {
  // Every double from 2^52 up is whole (and NaN and the clamped values need no rounding).
  const double a = std::fabs(v);
  if (!(a < 0x1p52)) return clampToInt(v);
  // Without the library call (this runs at every move of a gesture): 2^52 added to a smaller
  // magnitude leaves no bits for a fraction, so the sum is rounded to a whole number in the
  // default rounding mode, halves to even, and taking 2^52 away again is exact.
  return clampToInt(std::copysign((a + 0x1p52) - 0x1p52, v));
}
std::int64_t truncateTowardZero(double v) { return clampToInt(std::trunc(v)); }

std::int64_t lineDeltaForPoints(std::int64_t points) {
  if (points == 0) return 0;
  double tenth = static_cast<double>(points) / 10.0;
  std::int64_t lines = roundHalfAwayFromZero(std::fabs(tenth));
  if (lines < 1) lines = 1;
  return tenth < 0 ? -lines : lines;
}

ev::Event makeScrollEvent(bool continuous, std::int64_t verticalPoints, std::int64_t horizontalPoints,
                          ev::Point location) {
  ev::Event e(ev::type::kScrollWheel);
  e.setSource(ev::SourceState::HidSystem);
  // In field-number order, so that each field is appended to the record.
  e.setIntegerValueField(ev::field::kScrollDeltaAxis1, lineDeltaForPoints(verticalPoints));
  e.setIntegerValueField(ev::field::kScrollDeltaAxis2, lineDeltaForPoints(horizontalPoints));
  e.setIntegerValueField(ev::field::kScrollIsContinuous, continuous ? 1 : 0);
  e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis1, static_cast<double>(verticalPoints) / 10.0);
  e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis2, static_cast<double>(horizontalPoints) / 10.0);
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis1, verticalPoints);
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis2, horizontalPoints);
  e.setLocation(location);
  return e;
}

}  // namespace nv::engine
