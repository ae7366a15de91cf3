/*
 * Checks SaturatingTruncate against a table of inputs: fractions truncate toward zero, values at
 * or beyond either 32-bit limit give that limit, infinities saturate to their side, and NaN gives
 * the lowest value.
 */
#include "common/numeric.h"

#include <gtest/gtest.h>

namespace {

TEST(SaturatingTruncate, TruncatesTowardZeroAndSaturates) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    double value;
    std::int32_t result;
  };
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.0, 0},
      {2147483647.0, kMax},
      {2147483647.9, kMax},
      {2147483648.0, kMax},
      {-2147483648.0, kMin},
      {-2147483649.0, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), kMin},
  };
  // Streaming the input into the failure message names which case failed.
  for (const Case& c : cases) EXPECT_EQ(SaturatingTruncate(c.value), c.result) << c.value;
}

}  // namespace
