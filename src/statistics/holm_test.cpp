#include "statistics/holm.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Expected figures are worked by hand from the definitions in the header (the workings are in the
// comments); tests/oracle checks the same functions against scipy and statsmodels on many more cases.

namespace {

TEST(HolmAdjust, WorkedTable) {
  struct Case {
    std::vector<double> P;
    std::vector<double> Adjusted;
  };
  const Case cases[] = {
      {{}, {}},
      {{0.02}, {0.02}},
      // Sorted 0.01 0.03 0.04 times 3 2 1: 0.03 0.06 0.04, and the last may not fall below 0.06.
      {{0.01, 0.04, 0.03}, {0.03, 0.06, 0.06}},
      {{0.6, 0.2}, {0.6, 0.4}},
      {{0.6, 0.7}, {1.0, 1.0}},  // 1.2 capped
      {{0.01, 0.01, 0.5}, {0.03, 0.03, 0.5}},
      {{0.3, 0.0, 1.0}, {0.6, 0.0, 1.0}},
  };
  for (const Case& c : cases) {
    const std::vector<double> adjusted = HolmAdjust(c.P);
    ASSERT_EQ(adjusted.size(), c.Adjusted.size());
    for (std::size_t i = 0; i < adjusted.size(); ++i) EXPECT_NEAR(adjusted[i], c.Adjusted[i], 1e-15);
  }
}

TEST(HolmAdjust, MonotoneInThePAndCapped) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 200; ++round) {
    const auto count = std::uniform_int_distribution<std::size_t>(1, 20)(random);
    std::vector<double> p;
    for (std::size_t i = 0; i < count; ++i) {
      p.push_back(std::uniform_real_distribution<double>(0.0, round % 2 == 0 ? 0.1 : 1.0)(random));
    }
    const std::vector<double> adjusted = HolmAdjust(p);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_GE(adjusted[i], p[i]);
      EXPECT_LE(adjusted[i], 1.0);
      for (std::size_t j = 0; j < count; ++j) {
        if (p[i] <= p[j]) {
          EXPECT_LE(adjusted[i], adjusted[j]);
        }
      }
    }
  }
}

}  // namespace
