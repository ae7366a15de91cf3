#include "statistics/descriptive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SpreadOf, OrderStatisticsMeanAndSampleDeviation) {
  struct Case {
    const char* name;
    std::vector<double> values;
    Spread spread;
  };
  const Case cases[] = {
      // Even count whose median (the mean of the middle two) equals its mean.
      {"0.4 0.1 0.3 0.2", {0.4, 0.1, 0.3, 0.2}, {0.1, 0.25, 0.25, 0.4, 0.1290994449, 0.5163977795}},
      // Odd count: the middle value, not the one below it.
      {"odd", {5, 1, 3}, {1, 3, 3, 5, 2, 2.0 / 3}},
      // Skewed: the median is not the mean; the deviation is over the mean.
      {"skewed", {1, 1, 1, 1, 6}, {1, 1, 2, 6, std::sqrt(5.0), std::sqrt(5.0) / 2}},
      // Even and skewed: the median is the mean of the middle two, apart from the mean.
      {"even skewed", {1, 2, 4, 9}, {1, 3, 4, 9, std::sqrt(38.0 / 3), std::sqrt(38.0 / 3) / 4}},
      {"one value", {7}, {7, 7, 7, 7, 0, 0}},
      {"all zero", {0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Spread spread = SpreadOf(c.values);
    EXPECT_DOUBLE_EQ(spread.Min, c.spread.Min) << c.name;
    EXPECT_DOUBLE_EQ(spread.Median, c.spread.Median) << c.name;
    EXPECT_DOUBLE_EQ(spread.Mean, c.spread.Mean) << c.name;
    EXPECT_DOUBLE_EQ(spread.Max, c.spread.Max) << c.name;
    EXPECT_NEAR(spread.StandardDeviation, c.spread.StandardDeviation, 1e-9) << c.name;
    EXPECT_NEAR(spread.CoefficientOfVariation, c.spread.CoefficientOfVariation, 1e-9) << c.name;
  }
}

}  // namespace
