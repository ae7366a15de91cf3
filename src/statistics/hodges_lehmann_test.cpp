#include "statistics/hodges_lehmann.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "statistics/kruskal_wallis.h"
#include "statistics/mann_whitney.h"

// Expected figures are worked by hand from the definitions in the header (the workings are in the
// comments); tests/oracle checks the same functions against scipy and statsmodels on many more cases.

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::vector<double> Range(double from, std::size_t count, double step = 1.0) {
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(from + step * static_cast<double>(i));
  return values;
}

// Every pairwise difference, sorted: what the selection must agree with.
std::vector<double> AllDifferences(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> differences;
  for (const double a : x) {
    for (const double b : y) differences.push_back(b - a);
  }
  std::sort(differences.begin(), differences.end());
  return differences;
}

TEST(KthSmallestDifference, AgreesWithSortingAllDifferences) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    const auto m = std::uniform_int_distribution<std::size_t>(1, round < 300 ? 30 : 150)(random);
    const auto n = std::uniform_int_distribution<std::size_t>(1, round < 300 ? 30 : 150)(random);
    const int kind = round % 4;  // continuous, a few levels, heavy ties, one side constant
    auto draw = [&](std::size_t count, bool constant) {
      std::vector<double> values;
      for (std::size_t i = 0; i < count; ++i) {
        const double value = normal(random);
        if (kind == 0) values.push_back(value);
        if (kind == 1) values.push_back(std::round(value * 3.0));
        if (kind == 2) values.push_back(std::round(value) * 0.25);
        if (kind == 3) values.push_back(constant ? 1.5 : std::round(value * 2.0));
      }
      return values;
    };
    const std::vector<double> x = draw(m, true);
    const std::vector<double> y = draw(n, false);
    const std::vector<double> sorted = AllDifferences(x, y);
    const std::size_t pairs = sorted.size();
    for (std::size_t k = 1; k <= pairs; k += pairs <= 400 ? 1 : pairs / 97) {
      ASSERT_EQ(KthSmallestDifference(x, y, k), sorted[k - 1]) << m << " x " << n << ", k " << k;
      ++checked;
    }
    ASSERT_EQ(KthSmallestDifference(x, y, pairs), sorted.back());
  }
  EXPECT_GT(checked, 20000);
  EXPECT_THROW(KthSmallestDifference({1}, {2}, 0), std::out_of_range);
  EXPECT_THROW(KthSmallestDifference({1}, {2}, 2), std::out_of_range);
}

TEST(HodgesLehmannShift, ExactWorkedExample) {
  // x = 0 1 2 3, y = 10 11 13 17: the 16 differences sorted are
  //   7 8 8 9 9 10 10 10 | 11 11 12 13 14 15 16 17, so the estimate is (10 + 11) / 2.
  // 4 against 4: P(U = 0, 1, 2) = 1, 1, 2 in 70. At 95 % the count 0 gives p = 2/70 < 0.05 and is
  // rejected, 1 gives 4/70 and is not: k = 1, [D(1), D(16)], achieved 1 - 2/70.
  // At 90 % the count 1 is rejected too (4/70 < 0.1), 2 gives 8/70: k = 2, [D(2), D(15)], 1 - 4/70.
  const std::vector<double> x = {3, 1, 0, 2};
  const std::vector<double> y = {13, 10, 17, 11};
  const ShiftEstimate at95 = HodgesLehmannShift(x, y);
  EXPECT_EQ(at95.Method, RankTestMethod::kExact);
  EXPECT_DOUBLE_EQ(at95.Estimate, 10.5);
  EXPECT_DOUBLE_EQ(at95.Low, 7.0);
  EXPECT_DOUBLE_EQ(at95.High, 17.0);
  EXPECT_NEAR(at95.AchievedConfidence, 68.0 / 70.0, 1e-15);
  const ShiftEstimate at90 = HodgesLehmannShift(x, y, 0.90);
  EXPECT_DOUBLE_EQ(at90.Low, 8.0);
  EXPECT_DOUBLE_EQ(at90.High, 16.0);
  EXPECT_NEAR(at90.AchievedConfidence, 66.0 / 70.0, 1e-15);

  // An odd count of differences: 1 2 5, the middle one.
  EXPECT_DOUBLE_EQ(HodgesLehmannShift({0}, {5, 1, 2}).Estimate, 2.0);
}

TEST(HodgesLehmannShift, UnboundedWhenNoShiftIsRejected) {
  const ShiftEstimate oneEach = HodgesLehmannShift({1}, {3});
  EXPECT_EQ(oneEach.Method, RankTestMethod::kExact);
  EXPECT_DOUBLE_EQ(oneEach.Estimate, 2.0);
  EXPECT_EQ(oneEach.Low, -kInfinity);
  EXPECT_EQ(oneEach.High, kInfinity);
  EXPECT_EQ(oneEach.AchievedConfidence, 1.0);

  // 1 against 39: the smallest p is 2/40 = 0.05, not below 1 - 0.95, so nothing is rejected at 95 %.
  // At 90 % the counts 0 and 39 are (p 0.05 < 0.1): [D(1), D(39)], achieved 1 - 2/40.
  const std::vector<double> many = Range(0, 39);
  const ShiftEstimate at95 = HodgesLehmannShift({0.5}, many);
  EXPECT_EQ(at95.Low, -kInfinity);
  EXPECT_EQ(at95.High, kInfinity);
  EXPECT_EQ(at95.AchievedConfidence, 1.0);
  const ShiftEstimate at90 = HodgesLehmannShift({0.5}, many, 0.90);
  EXPECT_DOUBLE_EQ(at90.Low, -0.5);
  EXPECT_DOUBLE_EQ(at90.High, 37.5);
  EXPECT_NEAR(at90.AchievedConfidence, 0.95, 1e-15);
}

TEST(HodgesLehmannShift, AsymptoticWithTiesWithinTheSamples) {
  // Five 0s against five 1s: every difference is 1. Ties within the samples only (5 and 5):
  // sigma^2 = 25 / 12 (11 - 240 / 90) = 17.36..., sigma = 4.1667. A count c <= 12 gives
  // z = (25 - c - 12.5 - 0.5) / sigma, accepted while z <= 1.95996: c >= 3.83, so k = 4 and the
  // interval is [D(4), D(22)], the single shift 1.
  const ShiftEstimate point = HodgesLehmannShift({0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
  EXPECT_EQ(point.Method, RankTestMethod::kAsymptotic);
  EXPECT_EQ(point.Estimate, 1.0);
  EXPECT_EQ(point.Low, 1.0);
  EXPECT_EQ(point.High, 1.0);
  EXPECT_EQ(point.AchievedConfidence, 0.95);

  // 60 against 60, x = 0 .. 59 and y = x + 0.25 (no ties at all, too many for the exact method):
  // sigma^2 = 3600 * 121 / 12, so the largest accepted max(c, mn - c) is
  // floor(1800.5 + 1.959963984540054 sigma) = floor(2173.92) = 2173 and k = 3600 - 2173 = 1427.
  const std::vector<double> x = Range(0, 60);
  const std::vector<double> y = Range(0.25, 60);
  const ShiftEstimate wide = HodgesLehmannShift(x, y);
  EXPECT_EQ(wide.Method, RankTestMethod::kAsymptotic);
  const double sigma = std::sqrt(3600.0 * 121.0 / 12.0);
  const auto largest = static_cast<std::size_t>(std::floor(1800.5 + 1.959963984540054 * sigma));
  ASSERT_EQ(largest, 2173U);
  const std::vector<double> sorted = AllDifferences(x, y);
  EXPECT_EQ(wide.Low, sorted[3600 - largest - 1]);
  EXPECT_EQ(wide.High, sorted[largest]);
  EXPECT_EQ(wide.Estimate, 0.25);
}

TEST(HodgesLehmannShift, ExactWhenTiesAreOnlyBetweenTheSamples) {
  // x and y share the value 2: MannWhitney goes asymptotic, but between two distinct differences the
  // shifted samples have no ties left, so the interval is exact.
  EXPECT_EQ(MannWhitney({1, 2, 4}, {2, 5, 6}).Method, RankTestMethod::kAsymptotic);
  EXPECT_EQ(HodgesLehmannShift({1, 2, 4}, {2, 5, 6}).Method, RankTestMethod::kExact);
  EXPECT_EQ(HodgesLehmannShift({1, 1, 4}, {2, 5, 6}).Method, RankTestMethod::kAsymptotic);
  EXPECT_EQ(HodgesLehmannShift({1, 3, 4}, {2, 5, 5}).Method, RankTestMethod::kAsymptotic);
}

TEST(DegenerateInputs, NeverGiveNaN) {
  using Samples = std::vector<double>;
  const std::pair<Samples, Samples> cases[] = {
      {{}, {}},
      {{1}, {}},
      {{}, {1, 2}},
      {{1}, {1}},
      {{1}, {2}},
      {{2, 2, 2}, {2, 2}},
      {{1, 2, 3}, {1, 2, 3}},
      {{5}, {5, 5, 5}},
      {{0, 0}, {7, 7, 7}},
  };
  for (const auto& [x, y] : cases) {
    const MannWhitneyResult test = MannWhitney(x, y);
    EXPECT_FALSE(std::isnan(test.U) || std::isnan(test.P));
    EXPECT_GE(test.P, 0.0);
    EXPECT_LE(test.P, 1.0);
    const ShiftEstimate shift = HodgesLehmannShift(x, y);
    EXPECT_FALSE(std::isnan(shift.Estimate) || std::isnan(shift.Low) || std::isnan(shift.High) ||
                 std::isnan(shift.AchievedConfidence));
    EXPECT_LE(shift.Low, shift.Estimate);
    EXPECT_GE(shift.High, shift.Estimate);
    const KruskalWallisResult groups = KruskalWallis({x, y});
    EXPECT_FALSE(std::isnan(groups.H) || std::isnan(groups.P));
    if (x.empty() || y.empty()) {
      EXPECT_EQ(test.Method, RankTestMethod::kUntested);
      EXPECT_EQ(shift.Method, RankTestMethod::kUntested);
      EXPECT_EQ(shift.Low, -kInfinity);
      EXPECT_EQ(shift.High, kInfinity);
    }
  }
}

}  // namespace
