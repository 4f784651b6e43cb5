#include "platform/events/event.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform::events {

namespace {

std::uint64_t nowNanoseconds() {
  double s = mainLoop().now();
  if (!std::isfinite(s) || s <= 0) return 0;
  return static_cast<std::uint64_t>(s * 1e9);
}

std::int64_t toInteger(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or beyond it clamps.
  constexpr double kLimit = 9223372036854775808.0;
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (d <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);  // truncates toward zero
}

std::int64_t lineDeltaForPoints(double points) {
  if (points == 0) return 0;
  double tenth = points / 10.0;
  double magnitude = std::max(1.0, std::round(std::fabs(tenth)));  // std::round: half away from zero
  return tenth < 0 ? -toInteger(magnitude) : toInteger(magnitude);
}

Event baseEvent(std::optional<SourceState> source, EventType t) {
  Event e(t);
  e.setSource(source);
  e.setLocation(cursorLocation());
  e.setTimestamp(nowNanoseconds());
  return e;
}

// Serialised form, little-endian:
//   "NVEV" u16 version(1) u16 reserved(0) u32 type u64 flags f64 x f64 y u64 timestamp
//   i32 source (0x7FFFFFFF = none) u32 fieldCount, then per field: u32 number u8 kind (0 int,
//   1 double) u64 value. Whatever follows is the extension.
constexpr char kTag[4] = {'N', 'V', 'E', 'V'};
constexpr std::size_t kHeaderSize = 4 + 2 + 2 + 4 + 8 + 8 + 8 + 8 + 4 + 4;
constexpr std::size_t kFieldSize = 4 + 1 + 8;
constexpr std::int32_t kNoSource = 0x7FFFFFFF;

template <class T>
void put(std::vector<std::uint8_t>& out, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  // The build targets little-endian machines only (x86-64, arm64).
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &v, sizeof(T));
}

template <class T>
T take(std::span<const std::uint8_t> bytes, std::size_t& pos) {
  T v;
  std::memcpy(&v, bytes.data() + pos, sizeof(T));
  pos += sizeof(T);
  return v;
}

}  // namespace

Event Event::create(std::optional<SourceState> source) { return baseEvent(source, type::kNull); }

Event Event::mouse(std::optional<SourceState> source, EventType t, Point location, std::int64_t button) {
  Event e = baseEvent(source, t);
  e.setLocation(location);
  e.setIntegerValueField(field::kButtonNumber, button);
  return e;
}

Event Event::keyboard(std::optional<SourceState> source, std::uint16_t keyCode, bool keyDown) {
  Event e = baseEvent(source, keyDown ? type::kKeyDown : type::kKeyUp);
  e.setIntegerValueField(field::kKeyboardKeycode, keyCode);
  return e;
}

Event Event::scrollWheel(std::optional<SourceState> source, ScrollUnit unit, int wheelCount, std::int32_t wheel1,
                         std::int32_t wheel2, std::int32_t wheel3) {
  Event e = baseEvent(source, type::kScrollWheel);
  const std::int32_t wheels[3] = {wheel1, wheel2, wheel3};
  // Axis n (1 to 3): line delta field 10+n, fixed-point 92+n, point delta 95+n.
  for (int i = 0; i < 3; ++i) {
    double v = i < wheelCount ? wheels[i] : 0;
    auto n = static_cast<EventField>(i + 1);
    if (unit == ScrollUnit::Pixel) {
      e.setIntegerValueField(field::kScrollPointDeltaAxis1 - 1 + n, toInteger(v));
      e.setDoubleValueField(field::kScrollFixedPtDeltaAxis1 - 1 + n, v / 10.0);
      e.setIntegerValueField(field::kScrollDeltaAxis1 - 1 + n, lineDeltaForPoints(v));
    } else {
      e.setIntegerValueField(field::kScrollDeltaAxis1 - 1 + n, toInteger(v));
      e.setDoubleValueField(field::kScrollFixedPtDeltaAxis1 - 1 + n, v);
      e.setIntegerValueField(field::kScrollPointDeltaAxis1 - 1 + n, toInteger(v * 10.0));
    }
  }
  e.setIntegerValueField(field::kScrollIsContinuous, unit == ScrollUnit::Pixel ? 1 : 0);
  return e;
}

std::int64_t Event::integerValueField(EventField f) const {
  if (f == field::kEventType) return type_;
  auto it = fields_.find(f);
  if (it == fields_.end()) return 0;
  if (auto* i = std::get_if<std::int64_t>(&it->second)) return *i;
  return toInteger(std::get<double>(it->second));
}

void Event::setIntegerValueField(EventField f, std::int64_t v) {
  if (f == field::kEventType) {
    type_ = static_cast<EventType>(v);
    return;
  }
  fields_[f] = v;
}

double Event::doubleValueField(EventField f) const {
  if (f == field::kEventType) return type_;
  auto it = fields_.find(f);
  if (it == fields_.end()) return 0;
  if (auto* d = std::get_if<double>(&it->second)) return *d;
  return static_cast<double>(std::get<std::int64_t>(it->second));
}

void Event::setDoubleValueField(EventField f, double v) {
  if (f == field::kEventType) {
    type_ = static_cast<EventType>(toInteger(v));
    return;
  }
  fields_[f] = v;
}

std::vector<std::uint8_t> Event::data() const {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + fields_.size() * kFieldSize + extension_.size());
  for (char c : kTag) put<char>(out, c);
  put<std::uint16_t>(out, 1);
  put<std::uint16_t>(out, 0);
  put<std::uint32_t>(out, type_);
  put<std::uint64_t>(out, flags_);
  put<double>(out, location_.x);
  put<double>(out, location_.y);
  put<std::uint64_t>(out, timestamp_);
  put<std::int32_t>(out, source_ ? static_cast<std::int32_t>(*source_) : kNoSource);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(fields_.size()));
  for (const auto& [number, value] : fields_) {
    put<std::uint32_t>(out, number);
    if (auto* i = std::get_if<std::int64_t>(&value)) {
      put<std::uint8_t>(out, 0);
      put<std::int64_t>(out, *i);
    } else {
      put<std::uint8_t>(out, 1);
      put<double>(out, std::get<double>(value));
    }
  }
  out.insert(out.end(), extension_.begin(), extension_.end());
  return out;
}

std::optional<Event> Event::fromData(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kTag, 4) != 0) return std::nullopt;
  std::size_t pos = 4;
  if (take<std::uint16_t>(bytes, pos) != 1) return std::nullopt;
  take<std::uint16_t>(bytes, pos);
  Event e;
  e.type_ = take<std::uint32_t>(bytes, pos);
  e.flags_ = take<std::uint64_t>(bytes, pos);
  e.location_.x = take<double>(bytes, pos);
  e.location_.y = take<double>(bytes, pos);
  e.timestamp_ = take<std::uint64_t>(bytes, pos);
  auto source = take<std::int32_t>(bytes, pos);
  if (source >= -1 && source <= 1)
    e.source_ = static_cast<SourceState>(source);
  else if (source != kNoSource)
    return std::nullopt;
  auto count = take<std::uint32_t>(bytes, pos);
  if (count > (bytes.size() - pos) / kFieldSize) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto number = take<std::uint32_t>(bytes, pos);
    auto kind = take<std::uint8_t>(bytes, pos);
    if (kind == 0)
      e.fields_[number] = take<std::int64_t>(bytes, pos);
    else if (kind == 1)
      e.fields_[number] = take<double>(bytes, pos);
    else
      return std::nullopt;
  }
  e.extension_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
  return e;
}

}  // namespace nv::platform::events
