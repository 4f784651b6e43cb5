// Outside input is read in time that grows in proportion to its arrays, up to the largest the
// readers' bounds let through. The cost of one element is compared across sizes, so the check
// holds on a slow or busy machine; reading an array element by element from its start, as
// libplist's indexed lookup does, makes that cost grow with the size and fails.
#include <gtest/gtest.h>

#include "support/array_reading.h"
#include "support/temp_home.h"

namespace nv::test::arrays {
namespace {

class LinearReadingTest : public HomeTest {};

TEST_F(LinearReadingTest, CostOfOneElementStaysFlatUpToTheBounds) {
  // A million nodes in memory make one element up to about six times dearer (cache and page
  // misses); an indexed walk makes it about thirty times dearer at 40,000 bindings and hundreds
  // of times at 100,000 elements.
  constexpr double kAllowedGrowth = 20;
  for (const Case& c : kCases) {
    std::size_t largest = largestWithinBounds(c);
    ASSERT_GT(largest, 10'000u) << c.name;
    auto sizes = sizesUpTo(largest);
    double smallest = 0;
    for (std::size_t n : sizes) {
      Bytes bytes = c.make(n);
      ASSERT_TRUE(plist::scan(bytes).has_value()) << c.name << " at " << n << " is refused by the bounds";
      double perElement = secondsPerElement(c, bytes, n, std::min<std::size_t>(largest, 200'000));
      ASSERT_GT(perElement, 0) << c.name << " at " << n << ": not every element was read";
      if (n == sizes.front()) smallest = perElement;
      double growth = perElement / smallest;
      RecordProperty(std::string(c.name) + " @" + std::to_string(n), std::to_string(growth));
      // Stops at the first size that grows too much: the next would take minutes.
      ASSERT_LT(growth, kAllowedGrowth) << c.name << ": one element of " << n << " costs " << growth
                                        << " times one element of " << sizes.front();
    }
  }
}

}  // namespace
}  // namespace nv::test::arrays
