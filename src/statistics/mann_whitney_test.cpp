#include "statistics/mann_whitney.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

// Expected figures are worked by hand from the definitions in the header (the workings are in the
// comments); tests/oracle checks the same functions against scipy and statsmodels on many more cases.

namespace {

std::vector<double> Range(double from, std::size_t count, double step = 1.0) {
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(from + step * static_cast<double>(i));
  return values;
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

  for (const auto& [x, y] :
       {std::pair<std::vector<double>, std::vector<double>>{{}, {}}, {{1.0}, {}}, {{}, {1.0, 2.0}}}) {
    const MannWhitneyResult empty = MannWhitney(x, y);
    EXPECT_EQ(empty.Method, RankTestMethod::kUntested);
    EXPECT_EQ(empty.U, 0.0);
    EXPECT_EQ(empty.P, 1.0);
  }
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

TEST(SmallestTwoSidedP, Table) {
  struct Case {
    std::size_t N;
    std::size_t M;
    double P;
  };
  const Case cases[] = {
      {4, 4, 2.0 / 70.0},
      {1, 39, 0.05},
      {39, 1, 0.05},
      {1, 1, 1.0},
      {0, 5, 1.0},
      {2, 3, 2.0 / 10.0},
      {6, 6, 2.0 / 924.0},
      {10, 10, 2.0 / 184756.0},
      {50, 50, 1.9823306042836678e-29},
      {1000, 1000, 0.0},  // C(2000, 1000) is beyond a double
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
