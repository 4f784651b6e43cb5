#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/events/per_home.h"
#include "support/temp_home.h"

namespace nv::platform {
namespace {

struct Instance {
  int value = 0;
};

// Each thread keeps the instance it was last given: a reset, another home or another owner of the
// same type must still give the right one, and a forgotten instance must not live on in a keep.
TEST(PerHome, GivesTheCurrentInstanceAfterResetsAndHomeChangesOnEveryThread) {
  PerHome<Instance> owner, other;
  std::weak_ptr<Instance> first;
  {
    test::TempHome home;
    auto a = owner.get();
    a->value = 1;
    EXPECT_EQ(owner.get(), a);
    auto b = other.get();  // same type, another owner: its own instance
    EXPECT_NE(b, a);
    EXPECT_EQ(owner.get(), a);

    std::shared_ptr<Instance> seen;
    std::thread([&] { seen = owner.get(); }).join();
    EXPECT_EQ(seen, a);
    seen.reset();

    first = a;
    a.reset();
    owner.reset();
    EXPECT_TRUE(first.expired());  // kept by no thread
    auto c = owner.get();
    EXPECT_EQ(c->value, 0);
    std::thread([&] { seen = owner.get(); }).join();
    EXPECT_EQ(seen, c);
    EXPECT_EQ(other.get(), b);
  }
  test::TempHome another;
  auto d = owner.get();
  EXPECT_EQ(d->value, 0);
  d->value = 4;
  std::shared_ptr<Instance> seen;
  std::thread([&] { seen = owner.get(); }).join();
  EXPECT_EQ(seen, d);
}

}  // namespace
}  // namespace nv::platform
