/*
 * Tests of Event, a record of type, location, flags, timestamp, source and numbered fields each
 * held as an integer or a double. They cover conversion between the two kinds, factories that fill
 * in cursor location and loop time, and scroll deltas derived from pixel amounts. They also cover
 * the byte format read by fromData, with trailing bytes kept as an extension, and the refusal of
 * malformed bytes. Storage is checked to keep fields sorted by number both within the record's
 * dozen and beyond it, with copy and move assignment tried across every pair of storage shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/event_tap.h"
#include "support/temp_home.h"

namespace nv::platform::events {
namespace {

class EventRecordTest : public test::HomeTest {};

TEST_F(EventRecordTest, FieldsKeepTheirKindAndConvertWhenReadAsTheOther) {
  Event e(type::kScrollWheel);
  e.setIntegerValueField(field::kSender, 0x7E57000000000001);
  e.setDoubleValueField(field::kScrollFixedPtDeltaAxis1, -2.75);
  e.setIntegerValueField(field::kScrollPointDeltaAxis1, -27);

  EXPECT_EQ(e.integerValueField(field::kSender), 0x7E57000000000001);
  EXPECT_EQ(e.doubleValueField(field::kScrollFixedPtDeltaAxis1), -2.75);
  // Reading a double as an integer truncates, so -2.75 gives -2.
  EXPECT_EQ(e.integerValueField(field::kScrollFixedPtDeltaAxis1), -2);  // truncated toward zero
  EXPECT_EQ(e.doubleValueField(field::kScrollPointDeltaAxis1), -27.0);
  EXPECT_EQ(e.integerValueField(field::kScrollPhase), 0);  // never set
  EXPECT_EQ(e.doubleValueField(field::kGestureMagnification), 0.0);

  // Out-of-range doubles clamp instead of overflowing.
  e.setDoubleValueField(200, 1e300);
  e.setDoubleValueField(201, -1e300);
  e.setDoubleValueField(202, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(e.integerValueField(200), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(e.integerValueField(201), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(e.integerValueField(202), 0);
}

TEST_F(EventRecordTest, TheTypeFieldIsTheEventsType) {
  Event e(type::kMouseMoved);
  EXPECT_EQ(e.integerValueField(field::kEventType), type::kMouseMoved);
  // Writing the type field changes type(), so the field and type() are one value.
  e.setIntegerValueField(field::kEventType, type::kDockControl);
  EXPECT_EQ(e.type(), type::kDockControl);
}

TEST_F(EventRecordTest, FactoriesFillTypeLocationSourceAndTime) {
  warpCursor({40, 50});
  // The keyboard factory takes the position set by warpCursor and the loop's time in nanoseconds:
  // advancing 2.5 s gives 2,500,000,000.
  loop().advance(2.5);
  auto key = Event::keyboard(SourceState::HidSystem, 0x31, true);
  EXPECT_EQ(key.type(), type::kKeyDown);
  EXPECT_EQ(key.integerValueField(field::kKeyboardKeycode), 0x31);
  EXPECT_EQ(key.location(), (Point{40, 50}));
  EXPECT_EQ(key.source(), SourceState::HidSystem);
  EXPECT_EQ(key.timestamp(), 2'500'000'000u);
  // The down flag picks kKeyDown or kKeyUp.
  EXPECT_EQ(Event::keyboard(std::nullopt, 0x31, false).type(), type::kKeyUp);

  auto click = Event::mouse(std::nullopt, type::kOtherMouseDown, {7, 8}, 3);
  EXPECT_EQ(click.location(), (Point{7, 8}));
  EXPECT_EQ(click.integerValueField(field::kButtonNumber), 3);
  // A nullopt source leaves source() empty.
  EXPECT_FALSE(click.source().has_value());

  // create() gives a kNull event that still takes the cursor location.
  auto empty = Event::create();
  EXPECT_EQ(empty.type(), type::kNull);
  EXPECT_EQ(empty.location(), (Point{40, 50}));
}

TEST_F(EventRecordTest, PixelScrollEventsDeriveLineAndFixedPointDeltas) {
  struct Case {
    std::int32_t points;
    std::int64_t lines;
  };
  // A tenth of the points, rounded half away from zero, but never less than one line.
  const Case cases[] = {{0, 0}, {3, 1}, {-3, -1}, {14, 1}, {15, 2}, {-15, -2}, {332, 33}};
  for (const auto& c : cases) {
    // Axis 2 gets the negated amount, so its line delta must be the negated line count, which
    // checks that rounding is symmetric about zero.
    auto e = Event::scrollWheel(SourceState::HidSystem, ScrollUnit::Pixel, 2, c.points, -c.points);
    SCOPED_TRACE(c.points);
    EXPECT_EQ(e.type(), type::kScrollWheel);
    EXPECT_EQ(e.integerValueField(field::kScrollIsContinuous), 1);
    EXPECT_EQ(e.integerValueField(field::kScrollPointDeltaAxis1), c.points);
    // The fixed-point delta is the unrounded tenth, for example 0.3 for 3 points.
    EXPECT_EQ(e.doubleValueField(field::kScrollFixedPtDeltaAxis1), c.points / 10.0);
    EXPECT_EQ(e.integerValueField(field::kScrollDeltaAxis1), c.lines);
    EXPECT_EQ(e.integerValueField(field::kScrollDeltaAxis2), -c.lines);
  }
  // With line units the deltas pass through unrounded and the event is not continuous; a wheel
  // count of 1 drops the axis-2 delta of 9.
  auto oneWheel = Event::scrollWheel(std::nullopt, ScrollUnit::Line, 1, 2, 9);
  EXPECT_EQ(oneWheel.integerValueField(field::kScrollIsContinuous), 0);
  EXPECT_EQ(oneWheel.integerValueField(field::kScrollDeltaAxis1), 2);
  EXPECT_EQ(oneWheel.integerValueField(field::kScrollDeltaAxis2), 0);  // beyond the wheel count
}

TEST_F(EventRecordTest, SerialisedEventsComeBackWithAppendedBytesAsTheirExtension) {
  Event e(type::kDockControl);
  e.setFlags(flag::kShift | flag::kCommand);
  e.setLocation({-3.5, 1e6});
  e.setTimestamp(123456789);
  e.setSource(SourceState::Private);
  e.setIntegerValueField(field::kGestureHidType, 23);
  e.setDoubleValueField(124, 0.25);

  auto bytes = e.data();
  // A record with no trailing bytes round-trips to an equal event with an empty extension.
  auto same = Event::fromData(bytes);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, e);
  EXPECT_TRUE(same->extension().empty());

  const std::uint8_t payload[] = {0, 4, 0x10, 0x6D, 1, 2, 3, 4};
  // Bytes after a valid record become its extension and data() writes them back, so the whole
  // buffer survives the round trip.
  bytes.insert(bytes.end(), std::begin(payload), std::end(payload));
  auto extended = Event::fromData(bytes);
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->doubleValueField(124), 0.25);
  EXPECT_EQ(extended->extension(), std::vector<std::uint8_t>(std::begin(payload), std::end(payload)));
  EXPECT_EQ(extended->data(), bytes);
}

TEST_F(EventRecordTest, BytesThatAreNotAnEventAreRefused) {
  Event e(type::kScrollWheel);
  e.setIntegerValueField(field::kScrollPointDeltaAxis1, 5);
  const auto good = e.data();
  ASSERT_GT(good.size(), 40u);

  // Dropping three bytes cuts the last field short.
  auto truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 3);
  auto wrongTag = good;
  wrongTag.at(0) = 'X';
  auto hugeCount = good;
  // The field count sits just before the first field.
  const std::size_t countAt = good.size() - 13 - 4;
  hugeCount.at(countAt + 3) = 0x7F;
  auto badKind = good;
  // Byte 4 of the 13-byte field holds the field's kind, and 7 is refused as a kind.
  badKind.at(good.size() - 9) = 7;

  // An empty buffer is refused as well.
  for (const auto& bytes : {truncated, wrongTag, hugeCount, badKind, std::vector<std::uint8_t>{}}) {
    EXPECT_FALSE(Event::fromData(bytes));
  }
}


TEST_F(EventRecordTest, ManyFieldsKeepNumberOrderAndCopiesStayIndependent) {
  // Up to a dozen fields live in the record, more beyond: both sides of that line.
  for (int count : {3, 12, 13, 40}) {
    SCOPED_TRACE(count);
    Event e(type::kGesture);
    // Fields are set from the highest number down, so their sorted order must come from the record
    // and not from the order of the calls.
    for (int i = count - 1; i >= 0; --i) e.setIntegerValueField(static_cast<EventField>(300 + 2 * i), i);
    // Field 300 already exists, so the field count stays at count.
    e.setDoubleValueField(300, 0.5);  // rewritten, as the other kind
    ASSERT_EQ(e.fields().size(), static_cast<std::size_t>(count));
    EventField previous = 0;
    for (const auto& [number, value] : e.fields()) {
      EXPECT_LT(previous, number);
      previous = number;
    }
    EXPECT_EQ(e.doubleValueField(300), 0.5);
    // The highest field must still be found when it lies past the dozen kept in the record.
    EXPECT_EQ(e.integerValueField(static_cast<EventField>(300 + 2 * (count - 1))), count - 1);
    EXPECT_EQ(e.integerValueField(301), 0);  // between two set fields
    // Field 302 exists only when count is above 1.
    EXPECT_EQ(e.fields().count(302), count > 1 ? 1u : 0u);

    Event copy = e;
    EXPECT_EQ(copy, e);
    // Changing an existing field and adding a new one on the copy must not reach the original.
    copy.setIntegerValueField(300, 7);
    copy.setIntegerValueField(999, 1);
    EXPECT_EQ(e.doubleValueField(300), 0.5);
    EXPECT_EQ(e.fields().count(999), 0u);
    EXPECT_NE(copy, e);

    // The moved-to record holds the copy's changed value of 7.
    Event moved = std::move(copy);
    EXPECT_EQ(moved.integerValueField(300), 7);
    copy = e;  // a moved-from record takes a new value
    EXPECT_EQ(copy, e);

    auto back = Event::fromData(e.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
  }
}

// Each field set is read back and every number around, between and beyond them reads 0, for
// records of every size up to past the dozen kept in the record.
TEST_F(EventRecordTest, EveryFieldIsFoundWhateverTheRecordsSize) {
  // Counts run through every size up to past a dozen. With count 2, fields 56 and 59 hold 1 and 2
  // and n runs from 0 to 64, so 57, 58 and 60 to 64 must read 0.
  for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16, 40}) {
    SCOPED_TRACE(count);
    Event e(type::kScrollWheel);
    for (int i = 0; i < count; ++i) e.setIntegerValueField(static_cast<EventField>(56 + 3 * i), i + 1);
    for (EventField n = 0; n < static_cast<EventField>(56 + 3 * count + 3); ++n) {
      // The type field reads the event's type rather than 0, so it is skipped.
      if (n == field::kEventType) continue;
      const bool set = n >= 56 && (n - 56) % 3 == 0 && static_cast<int>((n - 56) / 3) < count;
      const std::int64_t expected = set ? (n - 56) / 3 + 1 : 0;
      EXPECT_EQ(e.integerValueField(n), expected) << n;
      EXPECT_EQ(e.doubleValueField(n), static_cast<double>(expected)) << n;
    }
  }
}

TEST_F(EventRecordTest, AssignedRecordsTakeTheOthersFieldsAndExtensionWhateverTheyHeldBefore) {
  // A record of each kind of storage: none, fields in the record, fields past a dozen (kept
  // apart), and an extension.
  auto withFields = [](int count) {
    Event e(type::kGesture);
    for (int i = 0; i < count; ++i) e.setIntegerValueField(static_cast<EventField>(200 + 2 * i), i + 1);
    return e;
  };
  Event extended = withFields(2);
  auto bytes = extended.data();
  bytes.push_back(0x6D);
  extended = *Event::fromData(bytes);
  // The five records are empty, three fields, a full dozen, twenty, and two fields with an
  // extension. Each is assigned onto a copy of every record, its own included, by copy and by
  // move.
  const std::vector<Event> records = {Event(), withFields(3), withFields(12), withFields(20), extended};
  for (std::size_t from = 0; from < records.size(); ++from) {
    for (std::size_t to = 0; to < records.size(); ++to) {
      SCOPED_TRACE(testing::Message() << from << " onto " << to);
      const Event& source = records[from];
      Event copied = records[to];
      copied = source;
      EXPECT_EQ(copied, source);
      EXPECT_EQ(copied.extension(), source.extension());
      Event moved = records[to];
      moved = Event(source);
      EXPECT_EQ(moved, source);

      // Written after, below and between the fields it took, and in place: the source stays.
      copied.setIntegerValueField(1, 7);
      copied.setIntegerValueField(201, 8);
      copied.setDoubleValueField(200, 0.5);
      EXPECT_EQ(copied.integerValueField(1), 7);
      EXPECT_EQ(copied.integerValueField(201), 8);
      EXPECT_EQ(copied.doubleValueField(200), 0.5);
      // Fields 1 and 201 are always new, and 200 adds one more only when the source lacked it. For
      // example, three fields become 5, and Event() becomes 3.
      EXPECT_EQ(copied.fields().size(), source.fields().size() + 2 + (source.fields().count(200) ? 0 : 1));
      EventField previous = 0;
      for (const auto& [number, value] : copied.fields()) {
        EXPECT_LT(previous, number);
        previous = number;
      }
      EXPECT_EQ(source.integerValueField(1), 0);
      EXPECT_EQ(source.fields().count(201), 0u);
      // withFields sets field 200 to 1, so a source with fields reads 1 there and Event() reads 0.
      EXPECT_EQ(source.integerValueField(200), source.fields().empty() ? 0 : 1);
    }
  }
}

TEST_F(EventRecordTest, AFieldsKindCountsInEqualityAndTheLastOfARepeatedNumberWins) {
  Event i(type::kScrollWheel), d(type::kScrollWheel);
  i.setIntegerValueField(field::kScrollPointDeltaAxis1, 1);
  d.setDoubleValueField(field::kScrollPointDeltaAxis1, 1.0);
  // Equal numeric values still make unequal events when one is held as an integer and the other as
  // a double.
  EXPECT_NE(i, d);

  // A record whose fields come out of order, one number twice: read as if set in that order.
  Event three(type::kScrollWheel);
  three.setIntegerValueField(10, 2);
  three.setIntegerValueField(20, 1);
  three.setIntegerValueField(25, 3);
  auto bytes = three.data();
  // The three fields are 39 bytes from the end in number order, and rewriting a field's first byte
  // renumbers it.
  const std::size_t first = bytes.size() - 3 * 13;  // the fields are the record's last bytes
  bytes[first] = 30;                               // (10, 2) becomes (30, 2)
  bytes[first + 13] = 5;                           // (20, 1) becomes (5, 1)
  bytes[first + 26] = 30;                          // (25, 3) becomes (30, 3)
  auto back = Event::fromData(bytes);
  ASSERT_TRUE(back);
  std::vector<EventField> numbers;
  for (const auto& [number, value] : back->fields()) numbers.push_back(number);
  // fromData sorts the fields by number, and for the repeated 30 the later (30, 3) wins.
  EXPECT_EQ(numbers, (std::vector<EventField>{5, 30}));
  EXPECT_EQ(back->integerValueField(5), 1);
  EXPECT_EQ(back->integerValueField(30), 3);
}

}  // namespace
}  // namespace nv::platform::events
