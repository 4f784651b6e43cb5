#include "platform/events/event.h"

#include <algorithm>
#include <bit>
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

Event::Event(const Event& o)
    : type_(o.type_),
      flags_(o.flags_),
      location_(o.location_),
      timestamp_(o.timestamp_),
      source_(o.source_),
      fieldCount_(o.fieldCount_) {
  copyStorage(o);
}

Event::Event(Event&& o) noexcept
    : type_(o.type_),
      flags_(o.flags_),
      location_(o.location_),
      timestamp_(o.timestamp_),
      source_(o.source_),
      fieldCount_(o.fieldCount_),
      spilled_(std::move(o.spilled_)),
      extension_(std::move(o.extension_)) {
  if (fieldCount_ <= kInlineFields) copyInline(o);
  o.fieldCount_ = 0;
}

Event& Event::operator=(const Event& o) {
  if (this == &o) return *this;
  type_ = o.type_;
  flags_ = o.flags_;
  location_ = o.location_;
  timestamp_ = o.timestamp_;
  source_ = o.source_;
  fieldCount_ = o.fieldCount_;
  spilled_.clear();
  extension_.clear();
  copyStorage(o);
  return *this;
}

Event& Event::operator=(Event&& o) noexcept {
  if (this == &o) return *this;
  type_ = o.type_;
  flags_ = o.flags_;
  location_ = o.location_;
  timestamp_ = o.timestamp_;
  source_ = o.source_;
  fieldCount_ = o.fieldCount_;
  spilled_ = std::move(o.spilled_);
  extension_ = std::move(o.extension_);
  if (fieldCount_ <= kInlineFields) copyInline(o);
  o.fieldCount_ = 0;
  return *this;
}

void Event::copyInline(const Event& o) {
  // Four slots at a time, fixed-size blocks the compiler makes a few wide moves (a copy of just
  // the slots in use is a library call that costs more than it saves). memcpy copies the unused
  // slots' bytes of the last block as they are, without reading them as values.
  static_assert(kInlineFields % 4 == 0);
  for (std::size_t i = 0; i < fieldCount_; i += 4) std::memcpy(&inline_[i], &o.inline_[i], 4 * sizeof(Slot));
}

void Event::copyStorage(const Event& o) {
  // The stream copies its events at every stage; the lists are empty as a rule, and copying an
  // empty vector still costs a call each.
  if (fieldCount_ <= kInlineFields) copyInline(o);
  else spilled_ = o.spilled_;
  if (!o.extension_.empty()) extension_ = o.extension_;
}

Event::FieldValue Event::Slot::value() const {
  if (isDouble) return std::bit_cast<double>(bits);
  return std::bit_cast<std::int64_t>(bits);
}

std::size_t Event::Fields::count(EventField f) const {
  for (std::size_t i = 0; i < size_; ++i)
    if (first_[i].number == f) return 1;
  return 0;
}

const Event::Slot* Event::find(EventField f) const {
  // Halved a fixed number of times for a record's size, the half kept chosen without a branch: a
  // handler reads several fields of each event, and a search that branches on the numbers
  // guesses its way wrong at most of them.
  const Slot* first = fieldSlots();
  std::size_t n = fieldCount_;
  if (n == 0) return nullptr;
  while (n > 1) {
    const std::size_t half = n / 2;
    first = first[half].number <= f ? first + half : first;
    n -= half;
  }
  return first->number == f ? first : nullptr;
}

void Event::set(EventField f, std::uint32_t isDouble, std::uint64_t bits) {
  if (fieldCount_ <= kInlineFields) {
    // Fields are mostly written in number order: a new last one goes straight to the end.
    if (fieldCount_ < kInlineFields && (fieldCount_ == 0 || inline_[fieldCount_ - 1].number < f)) {
      inline_[fieldCount_++] = Slot{f, isDouble, bits};
      return;
    }
    // A field the record has is rewritten in place (a handler changing the button, say).
    for (std::uint32_t i = 0; i < fieldCount_ && inline_[i].number <= f; ++i) {
      if (inline_[i].number == f) {
        inline_[i].isDouble = isDouble;
        inline_[i].bits = bits;
        return;
      }
    }
  }
  insert(f, isDouble, bits);
}

void Event::insert(EventField f, std::uint32_t isDouble, std::uint64_t bits) {
  Slot* first = fieldSlots();
  Slot* last = first + fieldCount_;
  Slot* it = std::lower_bound(first, last, f, [](const Slot& s, EventField n) { return s.number < n; });
  if (it != last && it->number == f) {
    it->isDouble = isDouble;
    it->bits = bits;
    return;
  }
  const Slot slot{f, isDouble, bits};
  const auto at = static_cast<std::size_t>(it - first);
  if (fieldCount_ < kInlineFields) {
    std::copy_backward(it, last, last + 1);
    inline_[at] = slot;
  } else {
    // From now on every field lives in the spilled list.
    if (fieldCount_ == kInlineFields) spilled_.assign(inline_.begin(), inline_.end());
    spilled_.insert(spilled_.begin() + static_cast<std::ptrdiff_t>(at), slot);
  }
  ++fieldCount_;
}

std::int64_t Event::integerValueField(EventField f) const {
  if (f == field::kEventType) return type_;
  const Slot* s = find(f);
  if (!s) return 0;
  if (!s->isDouble) return std::bit_cast<std::int64_t>(s->bits);
  return toInteger(std::bit_cast<double>(s->bits));
}

void Event::setIntegerValueField(EventField f, std::int64_t v) {
  if (f == field::kEventType) {
    type_ = static_cast<EventType>(v);
    return;
  }
  set(f, 0, std::bit_cast<std::uint64_t>(v));
}

double Event::doubleValueField(EventField f) const {
  if (f == field::kEventType) return type_;
  const Slot* s = find(f);
  if (!s) return 0;
  if (s->isDouble) return std::bit_cast<double>(s->bits);
  return static_cast<double>(std::bit_cast<std::int64_t>(s->bits));
}

void Event::setDoubleValueField(EventField f, double v) {
  if (f == field::kEventType) {
    type_ = static_cast<EventType>(toInteger(v));
    return;
  }
  set(f, 1, std::bit_cast<std::uint64_t>(v));
}

bool Event::operator==(const Event& o) const {
  if (type_ != o.type_ || flags_ != o.flags_ || location_ != o.location_ || timestamp_ != o.timestamp_ ||
      source_ != o.source_ || fieldCount_ != o.fieldCount_ || extension_ != o.extension_)
    return false;
  const Slot* a = fieldSlots();
  const Slot* b = o.fieldSlots();
  for (std::uint32_t i = 0; i < fieldCount_; ++i)
    if (a[i].number != b[i].number || a[i].value() != b[i].value()) return false;
  return true;
}

std::vector<std::uint8_t> Event::data() const {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + fieldCount_ * kFieldSize + extension_.size());
  for (char c : kTag) put<char>(out, c);
  put<std::uint16_t>(out, 1);
  put<std::uint16_t>(out, 0);
  put<std::uint32_t>(out, type_);
  put<std::uint64_t>(out, flags_);
  put<double>(out, location_.x);
  put<double>(out, location_.y);
  put<std::uint64_t>(out, timestamp_);
  put<std::int32_t>(out, source_ ? static_cast<std::int32_t>(*source_) : kNoSource);
  put<std::uint32_t>(out, fieldCount_);
  const Slot* s = fieldSlots();
  for (std::uint32_t i = 0; i < fieldCount_; ++i) {
    put<std::uint32_t>(out, s[i].number);
    put<std::uint8_t>(out, s[i].isDouble ? 1 : 0);
    put<std::uint64_t>(out, s[i].bits);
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
  // Read in the order stored, then sorted by number with the last of a repeated number kept, so
  // that a long record costs no more than its sort.
  std::vector<Slot> read;
  read.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Slot slot;
    slot.number = take<std::uint32_t>(bytes, pos);
    auto kind = take<std::uint8_t>(bytes, pos);
    if (kind > 1) return std::nullopt;
    slot.isDouble = kind;
    slot.bits = take<std::uint64_t>(bytes, pos);
    read.push_back(slot);
  }
  std::stable_sort(read.begin(), read.end(), [](const Slot& a, const Slot& b) { return a.number < b.number; });
  std::vector<Slot> kept;
  kept.reserve(read.size());
  for (const auto& slot : read) {
    if (!kept.empty() && kept.back().number == slot.number) kept.back() = slot;
    else kept.push_back(slot);
  }
  e.fieldCount_ = static_cast<std::uint32_t>(kept.size());
  if (kept.size() <= kInlineFields) std::copy(kept.begin(), kept.end(), e.inline_.begin());
  else e.spilled_ = std::move(kept);
  e.extension_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
  return e;
}

}  // namespace nv::platform::events
