#include "statistics/median_interval.h"

#include <gtest/gtest.h>

// Expected ranks and coverage from scipy.stats.binom (scipy 1.10): k the largest with
// binom.cdf(k - 1, n, 0.5) <= 0.025, coverage 1 - 2 binom.cdf(k - 1, n, 0.5).

namespace {

TEST(MedianConfidenceInterval, MatchesScipyBinomial) {
  struct Case {
    std::size_t N;
    std::size_t Low;
    std::size_t High;
    double Coverage;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {2, 0, 1, 0.5},
      {5, 0, 4, 0.9375},  // below 95 % even from the smallest to the largest
      {6, 0, 5, 0.96875},
      {8, 0, 7, 0.9921875},  // k = 2 would leave 2 x 9/256 = 7 % outside
      {9, 1, 7, 0.9609375},
      {10, 1, 8, 0.978515625},
      {15, 3, 11, 0.96484375},
      {16, 3, 12, 0.978729248046875},
      {17, 4, 12, 0.950958251953125},
      {20, 5, 14, 0.95861053466796875},
      {21, 5, 15, 0.97339630126953125},
      {24, 6, 17, 0.97734415531158447},
      {25, 7, 17, 0.95671474933624268},
      {30, 9, 20, 0.95722605474293232},
      {31, 9, 21, 0.97055062651634216},
      {100, 39, 60, 0.96479979978229513},
      {1000, 468, 531, 0.95370880263950186},  // 2^-1000 would underflow a product of halves
  };
  for (const Case& c : cases) {
    const MedianInterval interval = MedianConfidenceInterval(c.N, 0.95);
    EXPECT_EQ(interval.Low, c.Low) << c.N;
    EXPECT_EQ(interval.High, c.High) << c.N;
    EXPECT_NEAR(interval.Coverage, c.Coverage, 1e-12) << c.N;
  }
}

}  // namespace
