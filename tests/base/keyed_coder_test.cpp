/*
 * Checks the keyed coder, which maps C++ values to property-list trees and bytes and back again.
 * Records list their keys through codingFields; enums are registered either by case name through
 * EnumCases or by integer through RawValue. Three helpers drive the tests: roundTrip encodes to
 * binary and decodes the result, fromXml wraps an XML body in a plist envelope and decodes it, and
 * decodeError turns a thrown DecodeError into its message. The tests cover round trips, byte
 * equality with writing through libplist, key order and node shapes, strict decoding errors that
 * name their path, and integer range checks.
 */
#include "base/keyed_coder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nv::coding {

enum class Shape { Round, Square };
template <>
struct EnumCases<Shape> {
  // Each pair gives a case and the key it is written under: a named enum encodes as a dictionary
  // with exactly that one key, as the shape checks further down confirm.
  static constexpr std::array cases{std::pair{Shape::Round, "Round"}, std::pair{Shape::Square, "Square"}};
};

// The raw values are 0 and 4, so the gap lets a test feed 5, a number of the right type that names
// no case.
enum class Dir : std::uint8_t { Up = 0, Down = 4 };
template <>
struct RawValue<Dir> {
  using Raw = std::uint64_t;
  static Raw toRaw(Dir d) { return static_cast<Raw>(d); }
  // Any raw value other than 0 or 4 gives nullopt, which makes decoding fail; for example, 5 is
  // refused while 4 decodes to Down.
  static std::optional<Dir> fromRaw(Raw r) {
    if (r == 0) return Dir::Up;
    if (r == 4) return Dir::Down;
    return std::nullopt;
  }
};

// A small record used as a map value and as the target of the strict-decoding cases; its fields go
// under the keys "on" and "acc".
struct Inner {
  bool on = true;
  std::vector<double> acc{0.5, 1.5};
  bool operator==(const Inner&) const = default;
  // The tuple order is the key order in the encoded dictionary, which is what the
  // declaration-order test reads back.
  static constexpr auto codingFields() {
    return std::tuple{field("on", &Inner::on), field("acc", &Inner::acc)};
  }
};

// One field per mapping rule: integers of several widths at or near their limits, a non-ASCII
// string, both enum kinds, a list, maps keyed by text, by signed integers and by unsigned
// integers, and a Url.
struct Everything {
  bool b = false;
  std::int8_t i8 = -8;
  std::uint16_t u16 = 65535;
  std::int32_t i32 = -2147483647;
  std::int64_t i64 = std::numeric_limits<std::int64_t>::min();
  // Its top bit is set, so this value lies above the int64 maximum and only fits the unsigned
  // path.
  std::uint64_t u64 = 0x8000'0000'0000'0001ull;
  double d = 3.162;
  std::string s = "h\u00e9llo";
  Shape shape = Shape::Square;
  Dir dir = Dir::Down;
  std::vector<std::int64_t> list{10, 25};
  // The empty string is a key here, so an empty dictionary key must survive both encoding and
  // decoding.
  std::map<std::string, Inner> byText{{"", Inner{}}, {"com.example", Inner{false, {1, 2}}}};
  std::map<std::int64_t, std::string> byInt{{-3, "minus three"}, {42, "answer"}};
  // A map keyed by an unsigned integer encodes as an array of alternating keys and values, so this
  // one entry becomes a two-element array.
  std::map<std::uint64_t, std::map<Shape, std::map<Dir, Inner>>> flat{
      {3, {{Shape::Round, {{Dir::Up, Inner{}}}}}}};
  Url url{"./", "file:///home/u/"};
  bool operator==(const Everything&) const = default;
  static constexpr auto codingFields() {
    return std::tuple{field("b", &Everything::b),         field("i8", &Everything::i8),
                      field("u16", &Everything::u16),     field("i32", &Everything::i32),
                      field("i64", &Everything::i64),     field("u64", &Everything::u64),
                      field("d", &Everything::d),         field("s", &Everything::s),
                      field("shape", &Everything::shape), field("dir", &Everything::dir),
                      field("list", &Everything::list),   field("byText", &Everything::byText),
                      field("byInt", &Everything::byInt), field("flat", &Everything::flat),
                      field("url", &Everything::url)};
  }
};

template <class T>
T roundTrip(const T& v) {
  // The value is encoded straight to binary bytes and decoded again, so equality with the input
  // covers both directions.
  auto bytes = encodeToBinary(v);
  return decodeFromBytes<T>(bytes);
}

template <class T>
T fromXml(const std::string& body) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
  // The text is handed over as raw bytes, so decoding sees exactly the XML document built above.
  return decodeFromBytes<T>(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
}

// Only DecodeError is caught; any other exception escapes and fails the test, and a call that
// throws nothing yields "<no error>".
std::string decodeError(const std::function<void()>& f) {
  try {
    f();
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(KeyedCoder, RoundTripsEveryMappingRule) {
  Everything v;
  EXPECT_EQ(roundTrip(v), v);
  // A second pass flips the edges: the largest int64, a small u64, an empty text-keyed map and a
  // Url without a base.
  v.i64 = std::numeric_limits<std::int64_t>::max();
  v.u64 = 7;
  v.byText.clear();
  v.url.base.reset();
  EXPECT_EQ(roundTrip(v), v);
}

// Values are written straight to bytes; the bytes are those of writing their libplist tree.
TEST(KeyedCoder, DirectWritingGivesTheBytesOfTheTree) {
  // Builds the libplist tree with encode, lets the Node own it, and writes it with
  // plist::toBinary; this is the reference the direct writer must match byte for byte.
  auto viaTree = [](const auto& v) {
    plist::Node root(encode(v));
    return plist::toBinary(root.get());
  };
  Everything fresh;
  Everything edges;
  edges.u64 = std::numeric_limits<std::uint64_t>::max();
  edges.i64 = -1;
  edges.s = std::string("cut\0here", 8);  // kept up to the NUL
  // These keys cover an embedded NUL, a key that is a prefix of another, and a character outside
  // the Basic Multilingual Plane.
  edges.byText = {{std::string("a\0b", 3), Inner{false, {}}}, {"a", Inner{}}, {"\U0001F600", Inner{}}};
  edges.list.clear();
  edges.url.base.reset();
  Everything many;
  // There are 300 entries, but i % 7 leaves only seven distinct texts, so many values repeat and
  // the object count goes past 255.
  for (int i = 0; i < 300; ++i) many.byInt[i] = "text " + std::to_string(i % 7);
  for (const Everything* v : {&fresh, &edges, &many}) EXPECT_EQ(encodeToBinary(*v), viaTree(*v));
  // The roots here are an array and a bare string, not records.
  EXPECT_EQ(encodeToBinary(std::vector<bool>{true, false}), viaTree(std::vector<bool>{true, false}));
  EXPECT_EQ(encodeToBinary(std::string("only")), viaTree(std::string("only")));
}

TEST(KeyedCoder, EncodesRecordsInDeclarationOrderWithExpectedShapes) {
  plist::Node root(encode(Everything{}));
  std::vector<std::string> keys;
  plist_dict_iter it = nullptr;
  // The libplist iterator walks the keys in stored order; the loop ends when next_item leaves v
  // null.
  plist_dict_new_iter(root.get(), &it);
  for (;;) {
    char* k = nullptr;
    plist_t v = nullptr;
    plist_dict_next_item(root.get(), it, &k, &v);
    if (!v) break;
    keys.push_back(k);
    // libplist allocates each returned key, so it is freed here; the iterator is freed after the
    // loop.
    free(k);
  }
  free(it);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "i8", "u16", "i32", "i64", "u64", "d", "s", "shape", "dir",
                                            "list", "byText", "byInt", "flat", "url"}));
  // The default shape is Square, so the node must be a dictionary holding only the key "Square".
  plist_t shape = plist_dict_get_item(root.get(), "shape");
  ASSERT_EQ(plist_get_node_type(shape), PLIST_DICT);
  EXPECT_EQ(plist_dict_get_size(shape), 1u);
  EXPECT_NE(plist_dict_get_item(shape, "Square"), nullptr);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root.get(), "dir")), PLIST_UINT);
  plist_t byInt = plist_dict_get_item(root.get(), "byInt");
  // Signed integer map keys are written as decimal text keys, including the minus sign.
  EXPECT_NE(plist_dict_get_item(byInt, "-3"), nullptr);
  EXPECT_NE(plist_dict_get_item(byInt, "42"), nullptr);
  plist_t flat = plist_dict_get_item(root.get(), "flat");
  ASSERT_EQ(plist_get_node_type(flat), PLIST_ARRAY);
  EXPECT_EQ(plist_array_get_size(flat), 2u);  // [3, [...]]
}

// An error message is the path to the bad node, then a colon and the fault; path parts are keys or
// array indices, joined by "/".
TEST(KeyedCoder, StrictDecodingFailuresNameThePath) {
  struct Case {
    const char* name;
    std::string xml;
    std::string error;
  };
  // The cases are: a missing key, a wrong container type, a bad element at index 1, and an integer
  // where a boolean is expected (no conversion).
  const std::vector<Case> cases = {
      {"missing key", "<dict><key>on</key><true/></dict>", "acc: missing key"},
      {"wrong type", "<dict><key>on</key><true/><key>acc</key><string>x</string></dict>", "acc: expected array"},
      {"element type", "<dict><key>on</key><true/><key>acc</key><array><real>1</real><true/></array></dict>",
       "acc/1: expected real"},
      {"bool as integer", "<dict><key>on</key><integer>1</integer><key>acc</key><array/></dict>",
       "on: expected boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeError([&] { fromXml<Inner>(c.xml); }), c.error);
  }
  // Nested map keys join the path, so the fault two levels down reads "apps/com.example/acc".
  EXPECT_EQ(decodeError([] {
              fromXml<std::map<std::string, std::map<std::string, Inner>>>(
                  "<dict><key>apps</key><dict><key>com.example</key><dict><key>on</key><true/>"
                  "<key>acc</key><dict/></dict></dict></dict>");
            }),
            "apps/com.example/acc: expected array");
}

TEST(KeyedCoder, UnknownKeysAreIgnored) {
  // The extra key is skipped, and the integer 2 is accepted for a double element and becomes 2.0.
  auto v = fromXml<Inner>("<dict><key>on</key><false/><key>acc</key><array><integer>2</integer></array>"
                          "<key>extra</key><string>x</string></dict>");
  EXPECT_EQ(v, (Inner{false, {2.0}}));
}

TEST(KeyedCoder, NamedEnumNeedsExactlyOneKnownKey) {
  EXPECT_EQ(fromXml<Shape>("<dict><key>Round</key><dict/></dict>"), Shape::Round);
  // The bad forms are no key, two known keys and one unknown key; all three fail with the same
  // message.
  const char* bad[] = {"<dict/>", "<dict><key>Round</key><dict/><key>Square</key><dict/></dict>",
                       "<dict><key>Oval</key><dict/></dict>"};
  for (const char* xml : bad)
    EXPECT_EQ(decodeError([&] { fromXml<Shape>(xml); }), "Invalid number of keys found, expected one.") << xml;
  // The single key is valid, but its value must be a dictionary, and the error names that key.
  EXPECT_EQ(decodeError([] { fromXml<Shape>("<dict><key>Round</key><true/></dict>"); }),
            "Round: expected dictionary");
}

TEST(KeyedCoder, RawEnumRefusesUnknownRawValues) {
  EXPECT_EQ(fromXml<Dir>("<integer>4</integer>"), Dir::Down);
  EXPECT_NE(decodeError([] { fromXml<Dir>("<integer>5</integer>"); }), "<no error>");
}

TEST(KeyedCoder, FlatMapsNeedEvenLengthAndKeepTheLaterValue) {
  using M = std::map<std::uint64_t, std::string>;
  // Key 1 appears twice, and the later pair wins, giving {1: "b"}.
  EXPECT_EQ(fromXml<M>("<array><integer>1</integer><string>a</string><integer>1</integer><string>b</string>"
                       "</array>"),
            (M{{1, "b"}}));
  EXPECT_EQ(decodeError([] { fromXml<M>("<array><integer>1</integer></array>"); }),
            "expected an even number of elements in a keyed array");
  // Keys are read at even indices, so a string at index 0 fails there before its value is looked
  // at.
  EXPECT_EQ(decodeError([] { fromXml<M>("<array><string>1</string><string>a</string></array>"); }),
            "0: expected integer");
}

TEST(KeyedCoder, IntegerMapKeysMustBeDecimal) {
  using M = std::map<std::int64_t, bool>;
  EXPECT_EQ(fromXml<M>("<dict><key>-7</key><true/></dict>"), (M{{-7, true}}));
  // The whole key must be decimal: "-7" parses, while "7x" is refused with the key as its path.
  EXPECT_EQ(decodeError([] { fromXml<M>("<dict><key>7x</key><true/></dict>"); }), "7x: expected an integer key");
}

// Each integer must fit the target width: -128 fits int8, but 128 does not; 65536 is past uint16;
// -1 is below uint8.
TEST(KeyedCoder, IntegerWidthsAreRangeChecked) {
  EXPECT_EQ(fromXml<std::int8_t>("<integer>-128</integer>"), -128);
  EXPECT_EQ(decodeError([] { fromXml<std::int8_t>("<integer>128</integer>"); }), "integer out of range");
  EXPECT_EQ(decodeError([] { fromXml<std::uint16_t>("<integer>65536</integer>"); }), "integer out of range");
  EXPECT_EQ(decodeError([] { fromXml<std::uint8_t>("<integer>-1</integer>"); }), "integer out of range");
  EXPECT_EQ(fromXml<std::int64_t>("<integer>-1</integer>"), -1);
  // Integers widen into double, but a real is never narrowed into an integer field.
  EXPECT_EQ(fromXml<double>("<integer>5</integer>"), 5.0);
  EXPECT_NE(decodeError([] { fromXml<std::int64_t>("<real>5.0</real>"); }), "<no error>");
}

TEST(KeyedCoder, UrlKeepsRelativeAndBase) {
  // The base is a nested dictionary with its own "relative" key, decoded into the optional base
  // string.
  auto u = fromXml<Url>("<dict><key>relative</key><string>./</string><key>base</key><dict><key>relative</key>"
                        "<string>file:///Users/a/</string></dict></dict>");
  EXPECT_EQ(u.relative, "./");
  EXPECT_EQ(u.base, "file:///Users/a/");
  EXPECT_EQ(u.absolute(), "file:///Users/a/");
  // With no base, absolute() gives the relative text as it stands.
  EXPECT_EQ((Url{"file:///Applications/Safari.app/", std::nullopt}).absolute(), "file:///Applications/Safari.app/");
}

TEST(KeyedCoder, RefusesDeepOrMalformedBytesBeforeParsing) {
  std::string deep;
  // 100 nested arrays is past the depth limit, so the input is refused before a tree is built.
  for (int i = 0; i < 100; ++i) deep += "<array>";
  for (int i = 0; i < 100; ++i) deep += "</array>";
  EXPECT_NE(decodeError([&] { fromXml<std::vector<bool>>(deep); }), "<no error>");
  // Here a binary header is followed by bytes that form no valid body; the empty input below must
  // also throw rather than decode to a default.
  std::vector<std::uint8_t> junk{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  EXPECT_THROW(decodeFromBytes<Inner>(junk), DecodeError);
  EXPECT_THROW(decodeFromBytes<Inner>(std::vector<std::uint8_t>{}), DecodeError);
}

}  // namespace nv::coding
