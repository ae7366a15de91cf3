#include "compare/rank_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Expected figures are worked by hand from the definitions in the header (the workings are in the
// comments); tests/oracle checks the same functions against scipy and statsmodels on many more cases.

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::vector<double> Range(double from, std::size_t count, double step = 1.0) {
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(from + step * static_cast<double>(i));
  return values;
}

TEST(Rejects, OnlyBelowAlphaAndNotThroughRounding) {
  struct Case {
    double P;
    double Alpha;
    bool Rejected;
  };
  const Case cases[] = {
      {0.0499, 0.05, true},
      {0.05, 0.05, false},
      {0.05, 1.0 - 0.95, false},  // 0.05000000000000004: an exact p of 0.05 is not below it
      {0.05 * (1.0 - 1e-10), 0.05, false},
      {0.0, 0.05, true},
      {1.0, 0.05, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Rejects(c.P, c.Alpha), c.Rejected) << c.P << " at " << c.Alpha;
}

TEST(MannWhitney, ExactWorkedExamples) {
  // 5 against 4: U = 17 of 20, P(U >= 17) = P(U <= 3) = (1 + 1 + 2 + 3) / C(9, 4) = 7 / 126.
  const MannWhitneyResult ages = MannWhitney({19, 22, 16, 29, 24}, {20, 11, 17, 12});
  EXPECT_EQ(ages.Method, RankTestMethod::kExact);
  EXPECT_DOUBLE_EQ(ages.U, 17.0);
  EXPECT_NEAR(ages.P, 2.0 * 7.0 / 126.0, 1e-15);

  // 4 against 4 wholly apart, either way round: the extreme, 2 / 70.
  const MannWhitneyResult above = MannWhitney({5, 6, 7, 8}, {1, 2, 3, 4});
  EXPECT_DOUBLE_EQ(above.U, 16.0);
  EXPECT_NEAR(above.P, 2.0 / 70.0, 1e-15);
  const MannWhitneyResult below = MannWhitney({1, 2, 3, 4}, {5, 6, 7, 8});
  EXPECT_DOUBLE_EQ(below.U, 0.0);
  EXPECT_NEAR(below.P, 2.0 / 70.0, 1e-15);

  // 3 against 7 wholly apart: 2 / C(10, 3) = 2 / 120.
  EXPECT_NEAR(MannWhitney(Range(10, 3), Range(0, 7)).P, 2.0 / 120.0, 1e-15);

  // 1 against 39: every U equally likely, p a multiple of 0.05. U = 21 pairs above: 2 P(U <= 18) = 0.95.
  const MannWhitneyResult one = MannWhitney({20.5}, Range(0, 39));
  EXPECT_DOUBLE_EQ(one.U, 21.0);
  EXPECT_NEAR(one.P, 0.95, 1e-14);
}

TEST(MannWhitney, ExactTailKeepsItsPrecisionAtTheLargestExactSize) {
  // 50 against 50 wholly apart: 2 / C(100, 50) = 1.98233...e-29, far below any sum's rounding of 1.
  const MannWhitneyResult apart = MannWhitney(Range(0, 50), Range(100, 50));
  EXPECT_EQ(apart.Method, RankTestMethod::kExact);
  EXPECT_NEAR(apart.P / 1.9823306042836678e-29, 1.0, 1e-12);
}

TEST(MannWhitney, MethodFollowsSizeAndTies) {
  EXPECT_EQ(MannWhitney(Range(0, 50, 2), Range(1, 50, 2)).Method, RankTestMethod::kExact);
  EXPECT_EQ(MannWhitney(Range(0, 51, 2), Range(1, 50, 2)).Method, RankTestMethod::kAsymptotic);
  EXPECT_EQ(MannWhitney(Range(0, 50, 2), Range(1, 51, 2)).Method, RankTestMethod::kAsymptotic);
  EXPECT_EQ(MannWhitney({1, 2, 3}, {3, 4}).Method, RankTestMethod::kAsymptotic);  // tied across
  EXPECT_EQ(MannWhitney({1, 1, 3}, {4, 5}).Method, RankTestMethod::kAsymptotic);  // tied within
}

TEST(MannWhitney, TiesUseTheCorrectedNormalApproximation) {
  // Pooled 1 2 2 2 3 3 3 4: midranks 1, 3, 3, 3, 6, 6, 6, 8. x's rank sum 1 + 3 + 3 + 6 = 13, so
  // U = 13 - 10 = 3 and max(U, 16 - U) = 13. Ties 3 and 3: sum(t^3 - t) = 48.
  // sigma^2 = 16 / 12 (9 - 48 / 56) = 10.857142..., z = (13 - 8 - 0.5) / sigma = 1.3656982...,
  // p = erfc(z / sqrt 2) = 0.17203370892182...
  const MannWhitneyResult tied = MannWhitney({1, 2, 2, 3}, {2, 3, 3, 4});
  EXPECT_EQ(tied.Method, RankTestMethod::kAsymptotic);
  EXPECT_DOUBLE_EQ(tied.U, 3.0);
  const double sigma = std::sqrt(16.0 / 12.0 * (9.0 - 48.0 / 56.0));
  EXPECT_NEAR(tied.P, std::erfc((13.0 - 8.0 - 0.5) / sigma / std::sqrt(2.0)), 1e-15);
  EXPECT_NEAR(tied.P, 0.1720337089218229, 1e-13);
}

TEST(MannWhitney, NoEvidenceGivesOneNeverNaN) {
  const MannWhitneyResult allEqual = MannWhitney({2, 2, 2}, {2, 2});
  EXPECT_EQ(allEqual.Method, RankTestMethod::kAsymptotic);
  EXPECT_DOUBLE_EQ(allEqual.U, 3.0);
  EXPECT_EQ(allEqual.P, 1.0);

  const MannWhitneyResult identical = MannWhitney({1, 2, 3}, {1, 2, 3});  // U = m n / 2
  EXPECT_DOUBLE_EQ(identical.U, 4.5);
  EXPECT_EQ(identical.P, 1.0);

  const MannWhitneyResult oneEach = MannWhitney({1}, {2});
  EXPECT_EQ(oneEach.Method, RankTestMethod::kExact);
  EXPECT_EQ(oneEach.P, 1.0);

  for (const auto& [x, y] : {std::pair<std::vector<double>, std::vector<double>>{{}, {}},
                             {{1.0}, {}},
                             {{}, {1.0, 2.0}}}) {
    const MannWhitneyResult empty = MannWhitney(x, y);
    EXPECT_EQ(empty.Method, RankTestMethod::kUntested);
    EXPECT_EQ(empty.U, 0.0);
    EXPECT_EQ(empty.P, 1.0);
  }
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
      {{}, {}}, {{1}, {}}, {{}, {1, 2}}, {{1}, {1}}, {{1}, {2}}, {{2, 2, 2}, {2, 2}},
      {{1, 2, 3}, {1, 2, 3}}, {{5}, {5, 5, 5}}, {{0, 0}, {7, 7, 7}},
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

TEST(KruskalWallis, WorkedExamples) {
  // 1 3 5 7 9 against 2 4 6 8 10: rank sums 25 and 30, H = 12 / 110 (625 + 900) / 5 - 33 = 3 / 11;
  // one degree of freedom: p = erfc(sqrt(H / 2)).
  const KruskalWallisResult two = KruskalWallis({{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}});
  EXPECT_EQ(two.Groups, 2U);
  EXPECT_NEAR(two.H, 3.0 / 11.0, 1e-14);
  EXPECT_NEAR(two.P, std::erfc(std::sqrt(3.0 / 22.0)), 1e-14);

  // Pooled 1 2 2 2 3 3 3 4 5 (N = 9): midranks 1, 3, 6, 8, 9; rank sums 7, 9, 29 over sizes 3, 2, 4;
  // sum n (mean rank - 5)^2 = 64/3 + 1/2 + 81/4 = 42.0833...; times 12 / 90 is 5.6111...; ties 3 and 3
  // correct by 1 - 48 / 720, H = 6.0119...; two degrees of freedom: p = exp(-H / 2).
  const KruskalWallisResult tied = KruskalWallis({{1, 2, 2}, {2, 3}, {3, 3, 4, 5}});
  const double h = 12.0 / 90.0 * (64.0 / 3.0 + 0.5 + 81.0 / 4.0) / (1.0 - 48.0 / 720.0);
  EXPECT_EQ(tied.Groups, 3U);
  EXPECT_NEAR(tied.H, h, 1e-13);
  EXPECT_NEAR(tied.P, std::exp(-h / 2.0), 1e-14);
  EXPECT_NEAR(tied.P, 0.049491597021841596, 1e-13);
}

TEST(KruskalWallis, EmptyGroupsLeftOutAndNoEvidenceGivesOne) {
  const KruskalWallisResult withEmpty = KruskalWallis({{}, {1, 3, 5, 7, 9}, {}, {2, 4, 6, 8, 10}});
  EXPECT_EQ(withEmpty.Groups, 2U);
  EXPECT_NEAR(withEmpty.H, 3.0 / 11.0, 1e-14);

  const std::vector<std::vector<double>> noEvidence[] = {
      {}, {{1, 2, 3}}, {{1, 2, 3}, {}}, {{4, 4}, {4}, {4, 4, 4}}};
  for (const auto& groups : noEvidence) {
    const KruskalWallisResult result = KruskalWallis(groups);
    EXPECT_EQ(result.H, 0.0);
    EXPECT_EQ(result.P, 1.0);
  }
}

TEST(ChiSquareSurvival, MatchesClosedFormsOnBothSidesOfTheSeriesSwitch) {
  // Closed forms: 1 dof erfc(sqrt(x/2)); 2 dof exp(-x/2); 3 dof erfc(sqrt(x/2)) + sqrt(2x/pi) exp(-x/2);
  // 4 dof exp(-x/2) (1 + x/2). The series serves x/2 < dof/2 + 1, the continued fraction the rest.
  const double pi = std::acos(-1.0);
  for (const double x : {1e-6, 0.01, 0.5, 1.0, 2.9, 3.0, 5.5, 10.0, 37.0, 200.0, 1400.0}) {
    const double e = std::exp(-x / 2.0);
    const double forms[] = {std::erfc(std::sqrt(x / 2.0)), e,
                            std::erfc(std::sqrt(x / 2.0)) + std::sqrt(2.0 * x / pi) * e, e * (1.0 + x / 2.0)};
    for (int dof = 1; dof <= 4; ++dof) {
      const double expected = forms[dof - 1];
      const double got = ChiSquareSurvival(x, dof);
      if (expected == 0.0) {
        EXPECT_EQ(got, 0.0) << dof << " dof at " << x;
      } else {
        EXPECT_NEAR(got / expected, 1.0, 1e-12) << dof << " dof at " << x;
      }
    }
  }
  EXPECT_EQ(ChiSquareSurvival(0.0, 3.0), 1.0);
  EXPECT_EQ(ChiSquareSurvival(-1e-15, 1.0), 1.0);
}

TEST(SmallestTwoSidedP, Table) {
  struct Case {
    std::size_t N;
    std::size_t M;
    double P;
  };
  const Case cases[] = {
      {4, 4, 2.0 / 70.0},   {1, 39, 0.05},      {39, 1, 0.05},          {1, 1, 1.0},
      {0, 5, 1.0},          {2, 3, 2.0 / 10.0}, {6, 6, 2.0 / 924.0},    {10, 10, 2.0 / 184756.0},
      {50, 50, 1.9823306042836678e-29},          {1000, 1000, 0.0},  // C(2000, 1000) is beyond a double
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(SmallestTwoSidedP(c.N, c.M), c.P, c.P * 1e-14) << c.N << " and " << c.M;
  }
}

TEST(CountPerSideToReach, Table) {
  struct Case {
    double Alpha;
    std::size_t Comparisons;
    std::size_t Count;
  };
  const Case cases[] = {
      {0.05, 14, 6},  // 5: 28 / 252 = 0.111; 6: 28 / 924 = 0.0303
      {0.05, 1, 4},   // 3: 2 / 20 = 0.1; 4: 2 / 70 = 0.0286
      {0.1, 1, 4},    // 3 gives 0.1 exactly, which is not below 0.1
      {0.05, 2, 5},   // 4: 4 / 70 = 0.057; 5: 4 / 252
      {0.01, 14, 7},  // 6: 28 / 924 = 0.0303; 7: 28 / 3432 = 0.0082
      {0.0, 14, 0},   // never
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountPerSideToReach(c.Alpha, c.Comparisons), c.Count) << c.Alpha << ", " << c.Comparisons;
  }
}

}  // namespace
