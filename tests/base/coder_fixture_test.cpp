// Property lists written by Python's plistlib decode to the values we expect, and our encoding
// of the same values reads back identically with plistlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "base/keyed_coder.h"
#include "platform/defaults/atomic_file.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::coding {

// Each enumerator is paired with the text it is coded as, so a rename here must match the text in
// the fixture files.
enum class Shape2 { Round, Square };
template <>
struct EnumCases<Shape2> {
  static constexpr std::array cases{std::pair{Shape2::Round, "Round"}, std::pair{Shape2::Square, "Square"}};
};
// The raw values 0 and 4 leave a gap, so a raw value of 1 to 3 matches no case.
enum class Dir2 : std::uint64_t { Up = 0, Down = 4 };
template <>
struct RawValue<Dir2> {
  using Raw = std::uint64_t;
  static Raw toRaw(Dir2 d) { return static_cast<Raw>(d); }
  static std::optional<Dir2> fromRaw(Raw r) {
    // Only the raw values of the two enumerators map back; any other number gives nullopt rather
    // than an unnamed Dir2.
    if (r == 0 || r == 4) return static_cast<Dir2>(r);
    return std::nullopt;
  }
};

namespace {

struct Inner {
  bool on = true;
  std::vector<double> acc{0.5, 1.5};
  bool operator==(const Inner&) const = default;
  static constexpr auto codingFields() { return std::tuple{field("on", &Inner::on), field("acc", &Inner::acc)}; }
};

// Every default here must equal what the fixture files hold, because the fixture test compares the
// decoded value against a default-built Sample; changing one default without rewriting the
// fixtures fails that test.
struct Sample {
  bool b = false;
  std::int8_t i8 = -8;
  std::uint16_t u16 = 65535;
  std::int32_t i32 = -2147483647;
  std::int64_t i64 = std::numeric_limits<std::int64_t>::min();
  std::uint64_t u64 = 4611686018427387905ull;
  double d = 3.162;
  std::string s = "h\u00e9llo";
  Shape2 shape = Shape2::Square;
  Dir2 dir = Dir2::Down;
  std::vector<std::int64_t> list{10, 25};
  std::map<std::string, Inner> byText{{"", Inner{}}, {"com.example", Inner{false, {1, 2}}}};
  std::map<std::int64_t, std::string> byInt{{-3, "minus three"}, {42, "answer"}};
  // Nests maps keyed by an unsigned integer, an enum with named cases and an enum with raw values,
  // so each kind of key is covered in one field.
  std::map<std::uint64_t, std::map<Shape2, std::map<Dir2, Inner>>> flat{{3, {{Shape2::Round, {{Dir2::Up, Inner{}}}}}}};
  Url url{"./", "file:///home/u/"};
  bool operator==(const Sample&) const = default;
  static constexpr auto codingFields() {
    return std::tuple{field("b", &Sample::b),         field("i8", &Sample::i8),       field("u16", &Sample::u16),
                      field("i32", &Sample::i32),     field("i64", &Sample::i64),     field("u64", &Sample::u64),
                      field("d", &Sample::d),         field("s", &Sample::s),         field("shape", &Sample::shape),
                      field("dir", &Sample::dir),     field("list", &Sample::list),   field("byText", &Sample::byText),
                      field("byInt", &Sample::byInt), field("flat", &Sample::flat),   field("url", &Sample::url)};
  }
};

// EXPECT_TRUE lets the test go on after a failed read, so the caller still gets whatever bytes
// were read, possibly none.
std::vector<std::uint8_t> readFixture(const char* name) {
  std::string bytes;
  EXPECT_TRUE(platform::readWholeFile(test::fixturesDir() / name, bytes)) << name;
  return {bytes.begin(), bytes.end()};
}

// Reads the binary and the XML fixture alike, so both formats must decode to the same default
// Sample.
TEST(CoderFixtures, IndependentWriterDecodesToTheExpectedValues) {
  for (const char* name : {"coder_sample.bplist", "coder_sample.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(decodeFromBytes<Sample>(readFixture(name)), Sample{});
  }
}

// The script's exit status is the verdict: zero means it accepted the file written from a default
// Sample.
TEST(CoderFixtures, IndependentReaderReadsOurEncodingBack) {
  test::TempHome home;
  auto file = home.path() / "ours.bplist";
  ASSERT_TRUE(platform::writeFileAtomically(file, encodeToBinary(Sample{})));
  EXPECT_EQ(test::run({"/usr/bin/python3", (test::fixturesDir() / "plist_tool.py").string(), "compare", file.string()}),
            0);
}

// Values at and beside the point where an unsigned 64-bit number stops fitting a signed one: top
// is 9223372036854775808, below is one less.
struct WideIntegers {
  std::uint64_t top = 1ull << 63;
  std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t below = (1ull << 63) - 1;
  std::int64_t minusOne = -1;
  std::int64_t min = std::numeric_limits<std::int64_t>::min();
  bool operator==(const WideIntegers&) const = default;
  static constexpr auto codingFields() {
    return std::tuple{field("top", &WideIntegers::top), field("max", &WideIntegers::max),
                      field("below", &WideIntegers::below), field("minusOne", &WideIntegers::minusOne),
                      field("min", &WideIntegers::min)};
  }
};

TEST(CoderFixtures, UnsignedValuesFromTwoToTheSixtyThreeUpStayPositiveForOtherReaders) {
  test::TempHome home;
  auto bytes = encodeToBinary(WideIntegers{});
  // The largest one as a sixteen-byte integer (marker 0x14, eight zero bytes, then its bits).
  std::vector<std::uint8_t> wide{0x14, 0, 0, 0, 0, 0, 0, 0, 0};
  // The pattern becomes 17 bytes: the marker, eight zero bytes, then eight 0xFF bytes holding max.
  wide.insert(wide.end(), 8, 0xFF);
  // Finding the pattern shows max was written in sixteen bytes; its eight 0xFF bytes alone would
  // read as -1 to a signed reader.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end()), bytes.end());
  EXPECT_EQ(decodeFromBytes<WideIntegers>(bytes), WideIntegers{});
  auto file = home.path() / "wide.bplist";
  ASSERT_TRUE(platform::writeFileAtomically(file, bytes));
  // Each name=value argument is the decimal form of that field's default, for the script to check
  // against the file.
  EXPECT_EQ(test::run({"/usr/bin/python3", (test::fixturesDir() / "plist_tool.py").string(), "check-ints",
                       file.string(), "top=9223372036854775808", "max=18446744073709551615",
                       "below=9223372036854775807", "minusOne=-1", "min=-9223372036854775808"}),
            0);
}

}  // namespace
}  // namespace nv::coding
