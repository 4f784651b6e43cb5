#include <gtest/gtest.h>

#include <map>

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

}  // namespace
}  // namespace nv
