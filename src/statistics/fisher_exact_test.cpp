#include "statistics/fisher_exact.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Against scipy.stats.fisher_exact([[after, afterTotal - after], [before, beforeTotal - before]],
// alternative='greater') to 1e-9 relative, as tests/oracle holds its full table (each term of ours from
// log-gamma, scipy's from its own hypergeometric tail: they part in the twelfth digit).
TEST(FisherExact, OneSidedAgainstScipy) {
  const struct {
    std::int64_t after, afterTotal, before, beforeTotal;
    double p;
  } cases[] = {
      {1, 32, 0, 32, 0.5},  // one cycle of 32 is no rise
      {24, 30, 0, 30, 1.646978304262419e-11},
      {3, 10, 1, 10, 0.2910216718266254},
      {500, 2000, 400, 2000, 8.794337063031106e-05},
      {0, 5, 0, 5, 1.0},
      {5, 5, 0, 0, 1.0},  // no trials before: nothing to compare
  };
  for (const auto& c : cases)
    EXPECT_NEAR(FisherExactGreaterP(c.after, c.afterTotal, c.before, c.beforeTotal), c.p, 1e-9 * c.p)
        << c.after << "/" << c.afterTotal << " against " << c.before << "/" << c.beforeTotal;
  EXPECT_TRUE(std::isnan(FisherExactGreaterP(6, 5, 0, 5)));
}

}  // namespace
