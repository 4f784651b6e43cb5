#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/scroll_event.h"

namespace nv::engine {
namespace {

// Halves go to the even neighbour on both sides of zero; NaN gives 0; whole values from 2^52 up
// stay as they are, and beyond 2^53 they are clamped.
TEST(ScrollEventConversions, RoundingHalvesToEvenAcrossTheWholeRange) {
  constexpr double kTwo52 = 4503599627370496.0, kTwo53 = 9007199254740992.0;
  const struct {
    double value;
    std::int64_t expected;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.3, 0},
      {0.5, 0},
      {0.5000000000000001, 1},
      {0.49999999999999994, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {-2.6, -3},
      {41.0 / 40.0, 1},
      {60.0 / 40.0, 2},
      {-100.0 / 40.0, -2},
      {kTwo52 - 0.5, static_cast<std::int64_t>(kTwo52)},  // a half just below 2^52: even neighbour
      {kTwo52 - 1.5, static_cast<std::int64_t>(kTwo52) - 2},
      {kTwo52 + 1, static_cast<std::int64_t>(kTwo52) + 1},
      {-(kTwo52 + 3), -static_cast<std::int64_t>(kTwo52) - 3},
      {kTwo53, static_cast<std::int64_t>(kTwo53)},
      {kTwo53 * 4, static_cast<std::int64_t>(kTwo53)},
      {-kTwo53 * 4, -static_cast<std::int64_t>(kTwo53)},
      {std::numeric_limits<double>::infinity(), static_cast<std::int64_t>(kTwo53)},
      {-std::numeric_limits<double>::infinity(), -static_cast<std::int64_t>(kTwo53)},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::denorm_min(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
    EXPECT_EQ(roundHalfEven(c.value), c.expected);
    if (std::isfinite(c.value) && std::fabs(c.value) <= kTwo53) {
      EXPECT_EQ(roundHalfEven(c.value), static_cast<std::int64_t>(std::nearbyint(c.value)));
    }
  }
}

}  // namespace
}  // namespace nv::engine
