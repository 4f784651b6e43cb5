#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/events/geometry.h"

namespace nv::platform::events {

// Window-server event types, by their numbers.
using EventType = std::uint32_t;
namespace type {
inline constexpr EventType kNull = 0;
inline constexpr EventType kLeftMouseDown = 1;
inline constexpr EventType kLeftMouseUp = 2;
inline constexpr EventType kRightMouseDown = 3;
inline constexpr EventType kRightMouseUp = 4;
inline constexpr EventType kMouseMoved = 5;
inline constexpr EventType kLeftMouseDragged = 6;
inline constexpr EventType kRightMouseDragged = 7;
inline constexpr EventType kKeyDown = 10;
inline constexpr EventType kKeyUp = 11;
inline constexpr EventType kFlagsChanged = 12;
inline constexpr EventType kSystemDefined = 14;
inline constexpr EventType kScrollWheel = 22;
inline constexpr EventType kOtherMouseDown = 25;
inline constexpr EventType kOtherMouseUp = 26;
inline constexpr EventType kOtherMouseDragged = 27;
inline constexpr EventType kGesture = 29;
inline constexpr EventType kDockControl = 30;
// Not events of the stream: notices handed to a tap's callback when the system switched the tap
// off, because its callback took too long (-2) or because of user input such as secure entry (-1).
inline constexpr EventType kTapDisabledByTimeout = 0xFFFFFFFEu;
inline constexpr EventType kTapDisabledByUserInput = 0xFFFFFFFFu;
}  // namespace type

// A set of event types: bit n stands for type n. Types from 64 up cannot be named in a mask.
using EventMask = std::uint64_t;
constexpr EventMask maskBit(EventType t) { return t < 64 ? (EventMask{1} << t) : 0; }
inline constexpr EventMask kMaskAllEvents = ~EventMask{0};

// Event flags: held modifiers and key attributes.
using EventFlags = std::uint64_t;
namespace flag {
inline constexpr EventFlags kNonCoalesced = 0x100;
inline constexpr EventFlags kAlphaShift = 0x10000;  // caps lock
inline constexpr EventFlags kShift = 0x20000;
inline constexpr EventFlags kControl = 0x40000;
inline constexpr EventFlags kAlternate = 0x80000;  // option
inline constexpr EventFlags kCommand = 0x100000;
inline constexpr EventFlags kNumericPad = 0x200000;
inline constexpr EventFlags kHelp = 0x400000;
inline constexpr EventFlags kSecondaryFn = 0x800000;
}  // namespace flag

// Event fields, by number. Every field can be read and written as an integer or as a double;
// a field keeps the kind it was last written as, and reading it as the other kind converts
// (doubles truncate toward zero, clamped to the 64-bit range; NaN reads as 0). Unset fields
// read as 0.
using EventField = std::uint32_t;
namespace field {
inline constexpr EventField kClickState = 1;
inline constexpr EventField kButtonNumber = 3;
inline constexpr EventField kMouseDeltaX = 4;
inline constexpr EventField kMouseDeltaY = 5;
inline constexpr EventField kKeyboardAutorepeat = 8;
inline constexpr EventField kKeyboardKeycode = 9;
inline constexpr EventField kScrollDeltaAxis1 = 11;  // vertical lines
inline constexpr EventField kScrollDeltaAxis2 = 12;  // horizontal lines
// The event's type; writing it changes the type.
inline constexpr EventField kEventType = 55;
// Registry id of the HID service that produced the event; 0 for software-made events.
inline constexpr EventField kSender = 87;
inline constexpr EventField kScrollIsContinuous = 88;
inline constexpr EventField kScrollFixedPtDeltaAxis1 = 93;  // double
inline constexpr EventField kScrollFixedPtDeltaAxis2 = 94;  // double
inline constexpr EventField kScrollPointDeltaAxis1 = 96;
inline constexpr EventField kScrollPointDeltaAxis2 = 97;
inline constexpr EventField kScrollPhase = 99;
inline constexpr EventField kGestureHidType = 110;
inline constexpr EventField kGestureMagnification = 113;  // double
inline constexpr EventField kGestureSwipeDirection = 115;
inline constexpr EventField kScrollMomentumPhase = 123;
inline constexpr EventField kGesturePhase = 132;
}  // namespace field

// Where a software-made event says it comes from (its source's state table).
enum class SourceState : std::int32_t { Private = -1, CombinedSession = 0, HidSystem = 1 };

enum class ScrollUnit : std::uint32_t { Pixel = 0, Line = 1 };

// One event record. A value: copies are independent, and posting an event posts a copy, so the
// caller may change and post the same record again.
//
// Its fields are kept flat, in field-number order, inside the record itself for the usual dozen
// or fewer (more go to the heap): the stream copies an event at each stage, and a copy is then
// one block of memory, with no allocation.
class Event {
 public:
  using FieldValue = std::variant<std::int64_t, double>;

 private:
  struct Slot {
    EventField number;
    std::uint32_t isDouble;
    std::uint64_t bits;  // the int64 or the double, by isDouble
    FieldValue value() const;
  };

 public:
  // Every field set on an event, in field-number order, each as the kind it was last written as.
  // Iterating gives (number, value) pairs by value. Valid while the event is not changed.
  class Fields {
   public:
    class iterator {
     public:
      using value_type = std::pair<EventField, FieldValue>;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      value_type operator*() const { return {slot_->number, slot_->value()}; }
      iterator& operator++() {
        ++slot_;
        return *this;
      }
      iterator operator++(int) {
        auto old = *this;
        ++slot_;
        return old;
      }
      bool operator==(const iterator&) const = default;

     private:
      friend class Fields;
      explicit iterator(const Slot* s) : slot_(s) {}
      const Slot* slot_ = nullptr;
    };
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(first_ + size_); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // 1 when the field is set, else 0.
    std::size_t count(EventField f) const;

   private:
    friend class Event;
    Fields(const Slot* first, std::size_t size) : first_(first), size_(size) {}
    const Slot* first_;
    std::size_t size_;
  };

  Event() = default;
  explicit Event(EventType type) : type_(type) {}
  // Copies move only the fields in use.
  Event(const Event& other);
  Event(Event&& other) noexcept;
  Event& operator=(const Event& other);
  Event& operator=(Event&& other) noexcept;
  ~Event() = default;

  // An empty event (type 0) at the cursor location, stamped now.
  static Event create(std::optional<SourceState> source = std::nullopt);
  // A mouse event of the given type at location for a button (0 left, 1 right, 2 and up other).
  static Event mouse(std::optional<SourceState> source, EventType type, Point location, std::int64_t button);
  // A key down (10) or key up (11) of a key code, at the cursor location.
  static Event keyboard(std::optional<SourceState> source, std::uint16_t keyCode, bool keyDown);
  // A scroll-wheel event (22) at the cursor location. Pixel units: the point deltas are the
  // given values, the fixed-point deltas a tenth of them, the line deltas that tenth rounded half
  // away from zero but at least 1 in magnitude for a non-zero value, and the event is
  // continuous. Line units: the line and fixed-point deltas are the values, the point deltas ten
  // points a line. Wheels beyond wheelCount (1 to 3) stay 0.
  static Event scrollWheel(std::optional<SourceState> source, ScrollUnit unit, int wheelCount, std::int32_t wheel1,
                           std::int32_t wheel2 = 0, std::int32_t wheel3 = 0);

  EventType type() const { return type_; }
  void setType(EventType t) { type_ = t; }
  EventFlags flags() const { return flags_; }
  void setFlags(EventFlags f) { flags_ = f; }
  Point location() const { return location_; }
  void setLocation(Point p) { location_ = p; }
  // Nanoseconds on the main loop's clock.
  std::uint64_t timestamp() const { return timestamp_; }
  void setTimestamp(std::uint64_t ns) { timestamp_ = ns; }
  // The source the event was made from; none for an event made without one.
  std::optional<SourceState> source() const { return source_; }
  void setSource(std::optional<SourceState> s) { source_ = s; }

  std::int64_t integerValueField(EventField f) const;
  void setIntegerValueField(EventField f, std::int64_t v);
  double doubleValueField(EventField f) const;
  void setDoubleValueField(EventField f, double v);

  // Bytes appended behind the serialised record when the event was re-created from data (the
  // Dock reads such an extension); empty otherwise.
  const std::vector<std::uint8_t>& extension() const { return extension_; }

  // The serialised form: a fixed header, the fields, then the extension (if any).
  std::vector<std::uint8_t> data() const;
  // Re-creates an event from its serialised form; bytes past the record become its extension.
  // Nullopt for bytes that are not a record of ours (short, wrong tag, bad counts).
  static std::optional<Event> fromData(std::span<const std::uint8_t> bytes);

  // Equal when type, flags, location, time, source, extension and every field (number, kind and
  // value) are.
  bool operator==(const Event& other) const;

  Fields fields() const { return Fields(fieldSlots(), fieldCount_); }

 private:
  static constexpr std::size_t kInlineFields = 12;
  const Slot* fieldSlots() const { return fieldCount_ <= kInlineFields ? inline_.data() : spilled_.data(); }
  Slot* fieldSlots() { return fieldCount_ <= kInlineFields ? inline_.data() : spilled_.data(); }
  const Slot* find(EventField f) const;
  void copyInline(const Event& other);
  void copyStorage(const Event& other);
  void set(EventField f, std::uint32_t isDouble, std::uint64_t bits);
  // The general case of set, out of its way: a new field before others, or a spilled record.
  [[gnu::noinline]] void insert(EventField f, std::uint32_t isDouble, std::uint64_t bits);

  EventType type_ = type::kNull;
  EventFlags flags_ = 0;
  Point location_;
  std::uint64_t timestamp_ = 0;
  std::optional<SourceState> source_;
  std::uint32_t fieldCount_ = 0;
  // The fields while they fit (the first fieldCount_ slots; the rest are never read), else all
  // of them in spilled_.
  std::array<Slot, kInlineFields> inline_;
  std::vector<Slot> spilled_;
  std::vector<std::uint8_t> extension_;
};

}  // namespace nv::platform::events
