#include "base/binary_decode.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/hostile_plist.h"

namespace nv::coding {

enum class Kind { Plain, Fancy };
template <>
struct EnumCases<Kind> {
  static constexpr std::array cases{std::pair{Kind::Plain, "Plain"}, std::pair{Kind::Fancy, "Fancy"}};
};

enum class Step : std::uint64_t { Up = 0, Down = 4 };
template <>
struct RawValue<Step> {
  using Raw = std::uint64_t;
  static Raw toRaw(Step d) { return static_cast<Raw>(d); }
  static std::optional<Step> fromRaw(Raw r) {
    if (r == 0) return Step::Up;
    if (r == 4) return Step::Down;
    return std::nullopt;
  }
};

struct Leaf {
  bool on = true;
  std::vector<double> acc{0.5, 1.5};
  bool operator==(const Leaf&) const = default;
  static constexpr auto codingFields() { return std::tuple{field("on", &Leaf::on), field("acc", &Leaf::acc)}; }
};

struct Record {
  bool b = false;
  std::int8_t i8 = -8;
  std::uint16_t u16 = 65535;
  std::int64_t i64 = std::numeric_limits<std::int64_t>::min();
  std::uint64_t u64 = 0x8000'0000'0000'0001ull;
  double d = 3.162;
  std::string s = "h\u00e9llo \u2318 \U0001F600";
  Kind kind = Kind::Fancy;
  Step step = Step::Down;
  std::vector<std::int64_t> list{10, 25};
  std::map<std::string, Leaf> byText{{"", Leaf{}}, {"com.example", Leaf{false, {1, 2}}}};
  std::map<std::int64_t, std::string> byInt{{-3, "minus three"}, {42, "answer"}};
  std::map<std::uint64_t, std::map<Kind, std::map<Step, Leaf>>> flat{{3, {{Kind::Plain, {{Step::Up, Leaf{}}}}}}};
  Url url{"./", "file:///home/u/"};
  bool operator==(const Record&) const = default;
  static constexpr auto codingFields() {
    return std::tuple{field("b", &Record::b),         field("i8", &Record::i8),       field("u16", &Record::u16),
                      field("i64", &Record::i64),     field("u64", &Record::u64),     field("d", &Record::d),
                      field("s", &Record::s),         field("kind", &Record::kind),   field("step", &Record::step),
                      field("list", &Record::list),   field("byText", &Record::byText), field("byInt", &Record::byInt),
                      field("flat", &Record::flat),   field("url", &Record::url)};
  }
};

// The straight reading alone: NotFast when it gives up.
template <class T>
T straight(const std::vector<std::uint8_t>& bytes) {
  plist::BinaryView view(bytes);
  T out{};
  FastRead<T>::read(view, view.top(), out);
  return out;
}

template <class T>
std::string outcome(const std::function<T()>& f) {
  try {
    f();
  } catch (const DecodeError& e) {
    return std::string("error: ") + e.what();
  }
  return "decoded";
}

// What the program writes is read straight, to the value the tree gives, and writes back to the
// same bytes.
TEST(BinaryDecode, WhatTheProgramWritesIsReadStraightToTheTreesValue) {
  Record fresh;
  Record edges;
  edges.u64 = std::numeric_limits<std::uint64_t>::max();
  edges.i64 = -1;
  edges.u16 = 0;
  edges.d = -0.0;
  edges.s.clear();
  edges.byText = {{"\u00e9t\u00e9", Leaf{false, {}}}, {"a", Leaf{}}, {"\U0001F600", Leaf{}}};
  edges.list.clear();
  edges.url.base.reset();
  Record many;
  for (int i = 0; i < 300; ++i) many.byInt[i - 150] = "text " + std::to_string(i % 7);
  for (int i = 0; i < 40; ++i) many.byText["com.example.app" + std::to_string(i)] = Leaf{i % 2 == 0, {1.0 * i}};
  for (const Record* v : {&fresh, &edges, &many}) {
    auto bytes = encodeToBinary(*v);
    Record viaTree = decodeFromBytes<Record>(bytes);
    ASSERT_EQ(viaTree, *v);
    EXPECT_EQ(straight<Record>(bytes), viaTree);
    Record stored;
    decodeStored(bytes, stored);
    EXPECT_EQ(stored, viaTree);
    EXPECT_EQ(encodeToBinary(stored), bytes);
  }
}

// A store read straight leaves the size its next encoding reserves (the objects and references
// the writer needs for the same value), and the bytes do not depend on that size.
TEST(BinaryDecode, AStoreReadStraightSizesItsNextEncoding) {
  Record many;
  for (int i = 0; i < 500; ++i) many.byInt[i] = "text " + std::to_string(i % 11);
  for (int i = 0; i < 60; ++i) many.byText["com.example.app" + std::to_string(i)] = Leaf{i % 3 == 0, {0.5 * i, 2.0}};
  plist::BinaryBuilder counted;
  writeValue(counted, many);
  const std::uint64_t objects = counted.objectCount(), refs = counted.refCount();
  ASSERT_GT(objects, 500u);

  auto& last = lastBinarySize<Record>;
  last.set(0, 0);
  const auto bytes = encodeToBinary(many);
  EXPECT_EQ(last.objects.load(), objects);
  EXPECT_EQ(last.refs.load(), refs);

  last.set(0, 0);
  Record stored;
  decodeStored(bytes, stored);
  ASSERT_EQ(stored, many);
  EXPECT_EQ(last.objects.load(), objects);
  EXPECT_EQ(last.refs.load(), refs);

  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  for (auto [o, r] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {1, 1}, {objects / 2, refs / 2}, {objects, refs},
                      {objects * 4, refs * 4}, {huge, huge}}) {
    last.set(o, r);
    EXPECT_EQ(encodeToBinary(stored), bytes) << o << " objects, " << r << " references reserved";
  }
}

// Forms the straight reading does not copy are read by the tree, with the tree's value or error.
TEST(BinaryDecode, OtherFormsAndFailuresAreTheTreesReading) {
  using test::binaryPlist;
  using B = std::vector<std::uint8_t>;
  const B on{0x52, 'o', 'n'}, acc{0x53, 'a', 'c', 'c'}, yes{0x09}, no{0x08}, empty{0xA0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"a key twice", binaryPlist({{0xD3, 1, 1, 2, 3, 4, 5}, on, acc, yes, no, empty})},
      {"a missing key", binaryPlist({{0xD1, 1, 2}, on, yes})},
      {"a value of the wrong kind", binaryPlist({{0xD2, 1, 2, 3, 3}, on, acc, yes})},
      {"an integer where a real is read", binaryPlist({{0xD2, 1, 2, 3, 4}, on, acc, yes, {0xA1, 5}, {0x10, 7}})},
      {"a real of four bytes", binaryPlist({{0xD2, 1, 2, 3, 4}, on, acc, yes, {0xA1, 5}, {0x22, 0x3F, 0xC0, 0, 0}})},
      {"a key in UTF-16", binaryPlist({{0xD2, 1, 2, 3, 4}, {0x62, 0, 'o', 0, 'n'}, acc, yes, empty})},
      {"a text key holding NUL", binaryPlist({{0xD2, 1, 2, 3, 4}, {0x53, 'o', 'n', 0}, acc, yes, empty})},
      {"not a dictionary", binaryPlist({{0xA1, 1}, yes})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tree = outcome<Leaf>([&] { return decodeFromBytes<Leaf>(c.bytes); });
    const std::string stored = outcome<Leaf>([&] {
      Leaf l;
      decodeStored(c.bytes, l);
      return l;
    });
    EXPECT_EQ(stored, tree);
    if (tree == "decoded") {
      Leaf a, b;
      decodeStored(c.bytes, a);
      b = decodeFromBytes<Leaf>(c.bytes);
      EXPECT_EQ(a, b);
    }
  }
  // Text the tree might read otherwise: an unpaired surrogate, bytes above 127 in one-byte text.
  const Case texts[] = {
      {"unpaired surrogate", binaryPlist({{0x62, 0xD8, 0x3D, 0, 'x'}})},
      {"high bytes in one-byte text", binaryPlist({{0x52, 0xC3, 0xA9}})},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(straight<std::string>(c.bytes), plist::NotFast);
    std::string a, b;
    const std::string tree = outcome<std::string>([&] { return b = decodeFromBytes<std::string>(c.bytes); });
    const std::string stored = outcome<std::string>([&] {
      decodeStored(c.bytes, a);
      return a;
    });
    EXPECT_EQ(stored, tree);
    EXPECT_EQ(a, b);
  }
  // Integer keys that only the tree's text map tells apart.
  using M = std::map<std::int64_t, bool>;
  auto keys = binaryPlist({{0xD2, 1, 2, 3, 3}, {0x52, '0', '1'}, {0x51, '1'}, yes});
  EXPECT_THROW(straight<M>(keys), plist::NotFast);
  M a;
  decodeStored(keys, a);
  EXPECT_EQ(a, decodeFromBytes<M>(keys));
}

// Bytes damaged at random (a fixed seed): the straight reading never reads outside them, and
// whatever it makes of them is what the tree makes of them.
TEST(BinaryDecode, DamagedBytesAreReadAsTheTreeReadsThem) {
  Record r;
  for (int i = 0; i < 20; ++i) r.byInt[i * 7] = "t" + std::to_string(i);
  const auto good = encodeToBinary(r);
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    auto bytes = good;
    const int flips = 1 + static_cast<int>(next() % 4);
    for (int f = 0; f < flips; ++f) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
    Record viaTree, stored;
    const std::string tree = outcome<Record>([&] { return viaTree = decodeFromBytes<Record>(bytes); });
    const std::string mine = outcome<Record>([&] {
      decodeStored(bytes, stored);
      return stored;
    });
    ASSERT_EQ(mine, tree) << "round " << round;
    if (tree == "decoded") {
      ++decoded;
      // Compared as written back: a damaged real may be NaN, which equals nothing.
      ASSERT_EQ(encodeToBinary(stored), encodeToBinary(viaTree)) << "round " << round;
    }
  }
  EXPECT_GT(decoded, 100) << "most damage should still leave a readable store";
}

// The bounds checks stand before either reading: a few bytes that expand past the object limit
// are refused, and the value handed in is left as it was.
TEST(BinaryDecode, BoundsAreCheckedBeforeEitherReading) {
  auto bytes = test::sharedReferenceDictionary("on", 30);
  Leaf l{false, {9}};
  EXPECT_THROW(decodeStored(bytes, l), DecodeError);
  EXPECT_EQ(l, (Leaf{false, {9}}));
  std::vector<std::uint8_t> truncated = encodeToBinary(Leaf{});
  truncated.resize(truncated.size() - 5);
  EXPECT_THROW(decodeStored(truncated, l), DecodeError);
  EXPECT_EQ(l, (Leaf{false, {9}}));
}

}  // namespace nv::coding
