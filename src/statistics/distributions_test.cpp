#include "statistics/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

// Expected figures are worked by hand from the definitions in the header (the workings are in the
// comments); tests/oracle checks the same functions against scipy and statsmodels on many more cases.

namespace {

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

}  // namespace

// Expected figures are the true values to 25 digits, worked in 40-digit arithmetic (mpmath); R's
// pbeta, pt and qt agree with them to 2e-15 (1e-11 for the quantile at 1 - 1e-6 on 3 degrees of
// freedom). tests/oracle checks the same functions against R on a wider grid.

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793238462643;

// Relative error, or absolute where the expected value is 0.
double Error(double actual, double expected) {
  return expected == 0 ? std::abs(actual) : std::abs(actual - expected) / std::abs(expected);
}

constexpr double kRelative = 1e-13;

TEST(IncompleteBeta, MatchesTheTrueValues) {
  struct Case {
    double X;
    double A;
    double B;
    double Truth;
  };
  const Case cases[] = {
      {0.5, 0.5, 0.5, 0.5},
      {0.1, 1, 3, 0.271},
      {0.9, 2.5, 0.5, 0.4895897445644275036745453},
      {0.999, 15, 0.5, 0.8635860750895132501964163},
      {1e-05, 0.5, 0.5, 0.002013171839475387220756988},
      {0.3, 19, 0.5, 1.767686826617701384782864e-11},
      {0.7, 0.5, 2.75, 0.9865379953956652377158355},  // beyond the switch: 1 - I_0.3(2.75, 0.5)
      {0.25, 100, 0.5, 4.042394315083130247932303e-62},
  };
  for (const Case& c : cases) {
    EXPECT_LT(Error(RegularizedIncompleteBeta(c.X, c.A, c.B), c.Truth), kRelative)
        << "I_" << c.X << "(" << c.A << ", " << c.B << ")";
  }
}

TEST(IncompleteBeta, EndsAndDomain) {
  EXPECT_EQ(RegularizedIncompleteBeta(0.0, 2, 3), 0.0);
  EXPECT_EQ(RegularizedIncompleteBeta(-1.0, 2, 3), 0.0);
  EXPECT_EQ(RegularizedIncompleteBeta(1.0, 2, 3), 1.0);
  EXPECT_EQ(RegularizedIncompleteBeta(7.0, 2, 3), 1.0);
  EXPECT_TRUE(std::isnan(RegularizedIncompleteBeta(0.5, 0.0, 3)));
  EXPECT_TRUE(std::isnan(RegularizedIncompleteBeta(0.5, 2, -1)));
  EXPECT_TRUE(std::isnan(RegularizedIncompleteBeta(std::nan(""), 2, 3)));
  // I_x(1, 1) = x, and the symmetry I_x(a, b) = 1 - I_{1-x}(b, a) on both sides of the switch.
  EXPECT_NEAR(RegularizedIncompleteBeta(0.375, 1, 1), 0.375, 1e-16);
  for (const double x : {0.05, 0.3, 0.6, 0.95}) {
    EXPECT_NEAR(RegularizedIncompleteBeta(x, 3.5, 7) + RegularizedIncompleteBeta(1 - x, 7, 3.5), 1.0, 4e-16)
        << x;
  }
}

TEST(StudentT, TwoSidedPAndCdfMatchTheTrueValues) {
  struct Case {
    double T;
    double Df;
    double Cdf;
    double P;
  };
  const Case cases[] = {
      {0.5, 1, 0.6475836176504332741754011, 0.7048327646991334516491978},
      {-1.2, 2, 0.1765016803896847528191948, 0.3530033607793695056383896},
      {2, 3.5, 0.9369307387120432327399468, 0.1261385225759135345201065},  // Welch-like df
      {16.4, 2, 0.99815129145889716295634, 0.003697417082205674087319909},
      {3.3, 12, 0.9968296249468564116375819, 0.00634075010628717672483611},
      {-4.5, 38, 0.00003121570607813289851819676, 0.00006243141215626579703639353},
      {8, 38, 0.9999999994303318625750186, 1.13933627484996283061728e-9},
      {2.5, 363, 0.9935700700073085589622674, 0.01285985998538288207546514},
      {1.96, 10000, 0.9749882398840834773072232, 0.05002352023183304538555353},
      {30, 5, 0.9999996140675689751974007, 0.0000007718648620496051985948215},
      {0, 7, 0.5, 1.0},
      {0.001, 4, 0.500374999921875020507807, 0.999250000156249958984386},
  };
  for (const Case& c : cases) {
    EXPECT_LT(Error(StudentTTwoSidedP(c.T, c.Df), c.P), kRelative) << "p of t = " << c.T << " on " << c.Df;
    EXPECT_LT(Error(StudentTCdf(c.T, c.Df), c.Cdf), kRelative) << "cdf of t = " << c.T << " on " << c.Df;
    const double tail = c.T >= 0 ? c.P / 2.0 : 1.0 - c.P / 2.0;
    EXPECT_LT(Error(StudentTUpperTail(c.T, c.Df), tail), kRelative)
        << "tail of t = " << c.T << " on " << c.Df;
  }
}

TEST(StudentT, QuantileByUpperTailMatchesTheTrueValues) {
  struct Case {
    double UpperTail;
    double Df;
    double Truth;
  };
  const Case cases[] = {
      {0.025, 1, 12.70620473617470464602168},
      {0.025, 2, 4.302652729749463852320944},
      {0.025, 38, 2.02439416391196964440542},
      {0.2, 2, 1.060660171779821286601267},
      {0.2, 14, 0.8680547815574203836097285},
      {0.05 / 28, 2, 16.68834606707275909718958},  // Bonferroni's bar over 14 metrics
      {0.05 / 28, 14, 3.49487088033317739182595},
      {0.05 / 28, 38, 3.106608015046241499675338},
      {0.1, 5.5, 1.45597703346407171689074},
      {1e-6, 3, 103.299467780419342740967},
      {0.4, 1000, 0.2534145158394987647699173},
      {0.025, 1e6, 1.959966356814107035258961},
  };
  for (const Case& c : cases) {
    EXPECT_LT(Error(StudentTUpperQuantile(c.UpperTail, c.Df), c.Truth), kRelative)
        << "upper tail " << c.UpperTail << " on " << c.Df;
    // Above 1/2 the quantile is the mirror image (where 1 - tail keeps the tail's digits).
    if (c.UpperTail >= 1e-3) {
      EXPECT_LT(Error(StudentTUpperQuantile(1.0 - c.UpperTail, c.Df), -c.Truth), 1e-12)
          << "lower tail " << c.UpperTail << " on " << c.Df;
    }
  }
}

TEST(StudentT, QuantileInvertsTheTailEvenFarOut) {
  for (const double df : {0.3, 1.0, 2.5, 7.0, 30.0, 363.0, 1e5}) {
    for (const double tail : {0.49, 0.3, 0.1, 0.025, 1e-3, 1e-6, 1e-12, 1e-30}) {
      const double t = StudentTUpperQuantile(tail, df);
      ASSERT_TRUE(std::isfinite(t)) << tail << " on " << df;
      EXPECT_LT(Error(StudentTUpperTail(t, df), tail), 1e-13) << tail << " on " << df;
    }
  }
}

TEST(StudentT, EdgesAndDomain) {
  EXPECT_EQ(StudentTTwoSidedP(0.0, 3), 1.0);
  EXPECT_EQ(StudentTTwoSidedP(kInfinity, 3), 0.0);
  EXPECT_EQ(StudentTTwoSidedP(-kInfinity, 3), 0.0);
  EXPECT_EQ(StudentTCdf(-kInfinity, 3), 0.0);
  EXPECT_EQ(StudentTCdf(kInfinity, 3), 1.0);
  EXPECT_DOUBLE_EQ(StudentTTwoSidedP(-2.5, 9), StudentTTwoSidedP(2.5, 9));
  // A t far beyond what t^2 can hold still has its (tiny) p: on one degree of freedom 2 / (pi t).
  EXPECT_LT(Error(StudentTTwoSidedP(1e200, 1), 2.0 / (kPi * 1e200)), 1e-13);
  EXPECT_TRUE(std::isnan(StudentTTwoSidedP(1.0, 0.0)));
  EXPECT_TRUE(std::isnan(StudentTTwoSidedP(1.0, -2.0)));
  EXPECT_TRUE(std::isnan(StudentTTwoSidedP(std::nan(""), 2.0)));
  EXPECT_EQ(StudentTUpperQuantile(0.5, 4), 0.0);
  EXPECT_EQ(StudentTUpperQuantile(0.0, 4), kInfinity);
  EXPECT_EQ(StudentTUpperQuantile(1.0, 4), -kInfinity);
  EXPECT_TRUE(std::isnan(StudentTUpperQuantile(0.05, 0.0)));
  EXPECT_TRUE(std::isnan(StudentTUpperQuantile(std::nan(""), 3.0)));
}

TEST(FDistribution, SurvivalMatchesTheTrueValues) {
  struct Case {
    double F;
    double D1;
    double D2;
    double Truth;
  };
  const Case cases[] = {
      {2.5, 3, 10, 0.1190395626582781542639388},     {0.5, 1, 1, 0.6081734479693927298291444},
      {4.0, 2, 38, 0.02651487193024937985227399},    {1.0, 5, 5, 0.5},
      {30, 4, 4, 0.003054613809539793897485818},     {0.01, 10, 3, 0.9999999067247471328320064},
      {1.8, 7.5, 12.25, 0.173245702029613606649294}, {100, 2, 20, 3.855432894295317473644036e-11},
  };
  for (const Case& c : cases) {
    EXPECT_LT(Error(FSurvival(c.F, c.D1, c.D2), c.Truth), kRelative) << c.F << " on " << c.D1 << ", " << c.D2;
  }
  // t^2 on (1, df) is the two-sided t test.
  EXPECT_LT(Error(FSurvival(3.3 * 3.3, 1, 12), 0.00634075010628717672483611), 1e-13);
  EXPECT_EQ(FSurvival(0.0, 3, 4), 1.0);
  EXPECT_EQ(FSurvival(-1.0, 3, 4), 1.0);
  EXPECT_EQ(FSurvival(kInfinity, 3, 4), 0.0);
  EXPECT_TRUE(std::isnan(FSurvival(1.0, 0.0, 4)));
  EXPECT_TRUE(std::isnan(FSurvival(1.0, 3, 0.0)));
}

}  // namespace
