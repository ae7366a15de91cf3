#include "statistics/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

// Expected figures are worked by hand from the definitions in the header (the workings are in the
// comments); tests/oracle checks the same functions against scipy and statsmodels on many more cases.

namespace {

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
