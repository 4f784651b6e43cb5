#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/observable.h"
#include "base/text.h"

namespace nv {
namespace {

TEST(Published, EverySetAndModifyNotifiesOnce) {
  Published<std::map<int, int>> p;
  int notified = 0;
  auto id = p.observe([&] { ++notified; });
  p.set({{1, 1}});
  p.set({{1, 1}});  // the same value still notifies
  EXPECT_EQ(notified, 2);
  p.modify([](auto& m) { m[2] = 2; });
  p.modify([](auto&) {});
  EXPECT_EQ(notified, 4);
  EXPECT_EQ(p.get().size(), 2u);
  p.removeObserver(id);
  p.set({});
  EXPECT_EQ(notified, 4);
}

// Readers keep what they derived from a value (an element's address) while its stamp is the same.
TEST(Published, TheStampIsNewAfterEverySetAndModifyAndNeverAnotherPropertys) {
  std::set<std::uint64_t> seen;
  Published<std::map<int, int>> p;
  EXPECT_TRUE(seen.insert(p.stamp()).second);
  p.set({{1, 1}});
  EXPECT_TRUE(seen.insert(p.stamp()).second);
  p.set({{1, 1}});  // the same value: the elements are new all the same
  EXPECT_TRUE(seen.insert(p.stamp()).second);
  p.modify([](auto& m) { m.erase(1); });
  EXPECT_TRUE(seen.insert(p.stamp()).second);
  p = std::map<int, int>{};
  EXPECT_TRUE(seen.insert(p.stamp()).second);
  const auto last = p.stamp();
  (void)p.get();
  p.notify();
  EXPECT_EQ(p.stamp(), last) << "reading and notifying change nothing";
  for (int i = 0; i < 3; ++i) {
    Published<int> another(i);  // may take a former one's address, never its stamp
    EXPECT_TRUE(seen.insert(another.stamp()).second);
  }
}

TEST(Published, ObserversMayRemoveThemselvesWhileNotified) {
  Published<int> p;
  int a = 0, b = 0;
  std::uint64_t idA = 0;
  idA = p.observe([&] {
    ++a;
    p.removeObserver(idA);
  });
  p.observe([&] { ++b; });
  p = 1;
  p = 2;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST(Text, CanonicalEquivalence) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  for (auto c : std::vector<Case>{{"caf\u00e9", "cafe\u0301", true},
                                  {"\u212b", "\u00c5", true},  // Angstrom sign and A with ring
                                  {"cafe", "caf\u00e9", false},
                                  {"A", "a", false},
                                  {"", "", true},
                                  {"\xff\xfe", "\xff\xfe", true}})
    EXPECT_EQ(text::equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Text, LossyUtf8ReplacesEachInvalidSequenceOnce) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"ascii", "8700", "8700"},
      {"valid two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation", "a\x80" "b", "a" + r + "b"},
      {"lone 0xFF", "87\xFF", "87" + r},
      {"truncated at the end", "x\xE2\x82", "x" + r},
      {"truncated before ascii", "\xF0\x9F\x98" "1", r + "1"},
      {"overlong two bytes", "\xC0\xAF", r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"two invalid in a row", "\xC3\xC3\xA9", r + "\xC3\xA9"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::fromUtf8Lossy(c.in), c.out) << c.name;
}

// The run records (session events, service properties, notifications) are read by other tools as
// JSON: texts escaped, numbers read back as reals, nothing JSON cannot hold.
TEST(Text, JsonLiterals) {
  EXPECT_EQ(text::jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(text::jsonString("\xff"), "\"\xef\xbf\xbd\"") << "invalid bytes become U+FFFD";
  const std::pair<double, const char*> numbers[] = {
      {3, "3.0"}, {-0.5, "-0.5"}, {0.1, "0.1"}, {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), "null"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (auto [v, want] : numbers) EXPECT_EQ(text::jsonNumber(v), want) << v;
}

}  // namespace
}  // namespace nv
