/*
 * Fixes the generator's first draws from state 1 and checks that 100000 draws stay within 15 bits.
 */
#include "metrics/metric_random.h"

#include <gtest/gtest.h>

namespace {

TEST(MetricRandom, FirstDrawsFromAFreshState) {
  MetricRandom random;
  for (std::uint32_t expected : {41U, 18467U, 6334U, 26500U, 19169U}) EXPECT_EQ(random.Next(), expected);
}

TEST(MetricRandom, StaysWithinFifteenBits) {
  MetricRandom random;
  for (int i = 0; i < 100000; ++i) ASSERT_LE(random.Next(), 32767U);
}

}  // namespace
