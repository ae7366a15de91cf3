#include "statistics/mixed_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Expected figures: R's nlme::lme(y ~ side [+ earlier], random = ~1 | run, method = "REML"), which
// agrees with them to 1e-15 where its estimate of the run-to-run spread is inside (T1, T3, T4); T2's
// lies on the boundary sigma_b = 0, which nlme only approaches (it stops at sigma_b = 2.3e-6), so its
// figures are the closed form at gamma = 0, as are T4's intervals (R's qt). The smallest detectable
// shift and the runs a side are R's qt in the formulas of the header; the pooled t test is R's
// t.test(var.equal = TRUE), the spread test R's anova() and pf(). tests/oracle checks the fit
// against nlme on many more datasets.

namespace {

constexpr RunGroup kB = RunGroup::kBaseline;
constexpr RunGroup kC = RunGroup::kCandidate;
constexpr RunGroup kE = RunGroup::kEarlierSeries;

double Error(double actual, double expected) {
  return expected == 0 ? std::abs(actual) : std::abs(actual - expected) / std::abs(expected);
}

std::vector<GroupedRun> CaseT1() {
  return {{kB, {0.10, 0.30, 0.20}}, {kB, {0.50, 0.40}},       {kB, {0.00, 0.10, 0.20, 0.15}},
          {kC, {0.60, 0.80}},       {kC, {0.90, 1.00, 0.70}}, {kC, {0.40, 0.55, 0.50}}};
}

TEST(MixedModel, ReferenceCases) {
  struct Case {
    std::string Name;
    std::vector<GroupedRun> Runs;
    double Gamma, WithinRunVariance, BetweenRunVariance, Shift, StandardError, DegreesOfFreedom, T, P, Low,
        High;
  };
  const Case cases[] = {
      {"T1 unbalanced cycles", CaseT1(), 2.61205243815107, 0.0113731217495893, 0.0297071903954037,
       0.433774653237638, 0.15042213658723, 4, 2.8837155426661, 0.0448452202475193, 0.016135848396630126,
       0.85141345807864610},
      {"T2 gamma on the boundary",
       {{kB, {1.0, 1.1}}, {kB, {1.05, 0.95, 1.0}}, {kC, {1.2, 0.9, 1.1}}, {kC, {1.0, 1.3}}},
       0,
       0.014125,
       0,
       0.08,
       0.075166481891864541354,
       2,
       1.0643041683803828864,
       0.39868317759773691639,
       -0.24341526849769461284,
       0.40341526849769461284},
      {"T3 one run a side and an earlier series",
       {{kB, {0.10, 0.30, 0.20, 0.25, 0.05}},
        {kC, {0.60, 0.80, 0.75, 0.50, 0.65}},
        {kE, {0.2, 0.3, 0.25}},
        {kE, {0.6, 0.5, 0.4, 0.55}},
        {kE, {0.1, 0.15}},
        {kE, {0.35, 0.3, 0.45, 0.4}}},
       2.9454786988328,
       0.00828492803622945,
       0.0244030790520765,
       0.48,
       0.228298334025119,
       3,
       2.10251205752201,
       0.126262952073921,
       -0.246547189620665241,
       1.20654718962066543},
      {"T4 balanced: the analysis of variance",
       {{kB, {2.0, 2.2, 2.1}}, {kB, {2.6, 2.5, 2.7}}, {kC, {3.0, 3.1, 2.9}}, {kC, {2.4, 2.6, 2.5}}},
       73.0 / 6.0,
       0.01,
       0.73 / 6.0,
       0.4,
       0.3535533905932737622,
       2,
       1.131370849898476039,
       0.37530495244557573792,
       -1.1212174611483277681,
       1.9212174611483277681},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ShiftFit fit = FitShift(c.Runs);
    EXPECT_EQ(fit.Untested, ShiftUntested::kNone);
    // The memo-style reference values carry 15 digits; the root of the score is found to the last bit.
    EXPECT_LT(Error(fit.Gamma, c.Gamma), 1e-12) << fit.Gamma;
    EXPECT_LT(Error(fit.WithinRunVariance, c.WithinRunVariance), 1e-12);
    EXPECT_LT(Error(fit.BetweenRunVariance, c.BetweenRunVariance), 1e-12);
    EXPECT_LT(Error(fit.Shift, c.Shift), 1e-12);
    EXPECT_LT(Error(fit.StandardError, c.StandardError), 1e-12);
    EXPECT_EQ(fit.DegreesOfFreedom, c.DegreesOfFreedom);
    EXPECT_LT(Error(fit.T, c.T), 1e-12);
    EXPECT_LT(Error(fit.P, c.P), 1e-12);
    EXPECT_LT(Error(fit.Low, c.Low), 1e-11);
    EXPECT_LT(Error(fit.High, c.High), 1e-11);
  }
}

TEST(MixedModel, RunCounts) {
  const ShiftFit fit =
      FitShift({{kB, {1, 2}}, {kB, {}}, {kC, {3, 4, 5}}, {kC, {6}}, {kC, {7, 8}}, {kE, {0, 1}}});
  EXPECT_EQ(fit.BaselineRuns, 1u);  // the run without values is left out
  EXPECT_EQ(fit.CandidateRuns, 3u);
  EXPECT_EQ(fit.EarlierRuns, 1u);
  EXPECT_DOUBLE_EQ(fit.MeanValuesPerComparedRun, 8.0 / 4.0);  // the earlier run does not count
  EXPECT_EQ(fit.DegreesOfFreedom, 5.0 - 3.0);
}

TEST(MixedModel, NoTestWhereTheDataCannotCarryOne) {
  struct Case {
    std::string Name;
    std::vector<GroupedRun> Runs;
    ShiftUntested Untested;
    double Shift;              // NaN: none
    double WithinRunVariance;  // NaN: none
    double DegreesOfFreedom;   // NaN: none
  };
  const double none = std::nan("");
  const Case cases[] = {
      {"no baseline", {{kC, {1, 2}}, {kC, {2, 3}}}, ShiftUntested::kSideWithoutRuns, none, none, none},
      {"a candidate without values",
       {{kB, {1, 2}}, {kB, {2, 3}}, {kC, {}}},
       ShiftUntested::kSideWithoutRuns,
       none,
       none,
       none},
      // One run a side: the shift and the cycles' spread as description, SSW / (N - 2), and no test.
      {"one run a side",
       {{kB, {1.0, 1.2, 1.1}}, {kC, {2.0, 2.4}}},
       ShiftUntested::kNoRunDegrees,
       2.2 - 1.1,
       (0.02 + 0.08) / 3.0,
       0},
      {"one run in each of three groups",
       {{kB, {1.0, 1.2}}, {kC, {2.0}}, {kE, {5.0, 5.0}}},
       ShiftUntested::kNoRunDegrees,
       2.0 - 1.1,
       0.02 / 2.0,
       0},
      {"one value a run, one run a side",
       {{kB, {1.0}}, {kC, {2.0}}},
       ShiftUntested::kNoRunDegrees,
       1.0,
       none,
       0},
      {"every run alike",
       {{kB, {3, 3}}, {kB, {3}}, {kC, {5, 5, 5}}, {kC, {5}}},
       ShiftUntested::kNoSpread,
       2.0,
       0.0,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ShiftFit fit = FitShift(c.Runs);
    EXPECT_EQ(fit.Untested, c.Untested) << ShiftUntestedName(fit.Untested);
    const auto same = [](double actual, double expected) {
      return std::isnan(expected) ? std::isnan(actual) : std::abs(actual - expected) <= 1e-14;
    };
    EXPECT_TRUE(same(fit.Shift, c.Shift)) << fit.Shift;
    EXPECT_TRUE(same(fit.WithinRunVariance, c.WithinRunVariance)) << fit.WithinRunVariance;
    EXPECT_TRUE(same(fit.DegreesOfFreedom, c.DegreesOfFreedom)) << fit.DegreesOfFreedom;
    EXPECT_TRUE(std::isnan(fit.P));
    EXPECT_TRUE(std::isnan(fit.Low) && std::isnan(fit.High));
    EXPECT_TRUE(std::isnan(SmallestDetectableShift(fit, DetectionGoal{})));
  }
  EXPECT_STREQ(ShiftUntestedName(ShiftUntested::kNoRunDegrees), "no run-to-run degrees of freedom");
  EXPECT_STREQ(ShiftUntestedName(ShiftUntested::kSideWithoutRuns), "side without runs");
  EXPECT_STREQ(ShiftUntestedName(ShiftUntested::kNoSpread), "no spread");
  EXPECT_STREQ(ShiftUntestedName(ShiftUntested::kNone), "none");
}

TEST(MixedModel, RunsThatDoNotVaryWithinAreThePooledTTestOfTheirMeans) {
  // R: t.test(c(4, 6), c(1, 2, 3), var.equal = TRUE): t = 2.84604989415154, p = 0.06532071006198,
  // interval -0.3545929519613551 .. 6.3545929519613553. A run repeating its value counts once.
  const std::vector<std::vector<GroupedRun>> forms = {
      {{kB, {1}}, {kB, {2}}, {kB, {3}}, {kC, {4}}, {kC, {6}}},
      {{kB, {1, 1, 1}}, {kB, {2, 2}}, {kB, {3}}, {kC, {4, 4, 4, 4}}, {kC, {6}}},
  };
  for (const std::vector<GroupedRun>& runs : forms) {
    const ShiftFit fit = FitShift(runs);
    EXPECT_EQ(fit.Untested, ShiftUntested::kNone);
    EXPECT_EQ(fit.Gamma, std::numeric_limits<double>::infinity());
    EXPECT_EQ(fit.WithinRunVariance, 0.0);
    EXPECT_NEAR(fit.BetweenRunVariance, 4.0 / 3.0, 1e-15);
    EXPECT_NEAR(fit.Shift, 3.0, 1e-15);
    EXPECT_EQ(fit.DegreesOfFreedom, 3.0);
    EXPECT_LT(Error(fit.T, 2.84604989415154), 1e-13);
    EXPECT_LT(Error(fit.P, 0.06532071006198), 1e-12);
    EXPECT_LT(Error(fit.Low, -0.3545929519613551), 1e-13);
    EXPECT_LT(Error(fit.High, 6.3545929519613553), 1e-13);
  }
}

TEST(MixedModel, EarlierSeriesInformsOnlyTheSpread) {
  // Its level is its own: moving all of it leaves every figure as it was.
  std::vector<GroupedRun> runs = {{kB, {0.1, 0.3, 0.2}},  {kB, {0.6, 0.5, 0.55}}, {kC, {0.9, 1.1, 1.0}},
                                  {kE, {0.2, 0.25, 0.3}}, {kE, {0.7, 0.6, 0.65}}, {kE, {0.4, 0.45, 0.35}}};
  const ShiftFit here = FitShift(runs);
  for (GroupedRun& run : runs) {
    if (run.Group != kE) continue;
    for (double& value : run.Values) value += 100.0;
  }
  const ShiftFit moved = FitShift(runs);
  EXPECT_EQ(here.Untested, ShiftUntested::kNone);
  EXPECT_EQ(here.DegreesOfFreedom, 3.0);  // 6 runs, 3 groups
  EXPECT_LT(Error(moved.Gamma, here.Gamma), 1e-10);
  EXPECT_LT(Error(moved.Shift, here.Shift), 1e-12);
  EXPECT_LT(Error(moved.StandardError, here.StandardError), 1e-10);
  EXPECT_LT(Error(moved.P, here.P), 1e-10);
  // And without it, one run a side of the compared runs' own could not be tested at all.
  EXPECT_EQ(FitShift({runs[0], runs[2]}).Untested, ShiftUntested::kNoRunDegrees);
}

TEST(MixedModel, IntervalAtTheConfidenceAsked) {
  // T4 at 90 %: 0.4 -+ qt(0.95, 2) sqrt(0.125), qt(0.95, 2) = 2.9199855803537247.
  const ShiftFit fit = FitShift(
      {{kB, {2.0, 2.2, 2.1}}, {kB, {2.6, 2.5, 2.7}}, {kC, {3.0, 3.1, 2.9}}, {kC, {2.4, 2.6, 2.5}}}, 0.90);
  EXPECT_EQ(fit.Confidence, 0.90);
  EXPECT_LT(Error(fit.High - fit.Shift, 2.9199855803537247 * std::sqrt(0.125)), 1e-13);
  EXPECT_LT(Error(fit.Shift - fit.Low, 2.9199855803537247 * std::sqrt(0.125)), 1e-13);
}

TEST(MixedModel, SmallestDetectableShiftAndRunsNeeded) {
  // T1 with R: (qt(1 - 0.05 / (2 m), 4) + qt(0.8, 4)) SE, and the least n with
  // (qt(1 - 0.05 / (2 m), 2n - 2) + qt(0.8, 2n - 2)) sqrt(2 v / n) <= log(1 + T).
  const ShiftFit fit = FitShift(CaseT1());
  EXPECT_LT(Error(RunMeanVariance(fit), 0.033721233366), 1e-10);
  EXPECT_DOUBLE_EQ(fit.MeanValuesPerComparedRun, 17.0 / 6.0);
  struct Case {
    std::size_t Metrics;
    double Smallest;
    std::size_t ForFivePercent;
    std::size_t ForFiftyPercent;
  };
  const Case cases[] = {{1, 0.559180707002, 224, 5}, {14, 1.064838972731, 402, 8}};
  for (const Case& c : cases) {
    const DetectionGoal goal{0.05, c.Metrics, 0.8};
    EXPECT_LT(Error(SmallestDetectableShift(fit, goal), c.Smallest), 1e-11) << c.Metrics;
    const RunsPerSide five = RunsPerSideToDetect(RunMeanVariance(fit), std::log(1.05), goal);
    EXPECT_EQ(five.Runs, c.ForFivePercent);
    EXPECT_FALSE(five.BeyondLimit);
    const RunsPerSide fifty =
        RunsPerSideToDetect(RunMeanVariance(fit), -std::log(1.5), goal);  // a speed-up too
    EXPECT_EQ(fifty.Runs, c.ForFiftyPercent);
    EXPECT_FALSE(fifty.BeyondLimit);
  }
}

TEST(MixedModel, RunsNeededAtTheirBounds) {
  const DetectionGoal goal{0.05, 14, 0.8};
  // 402 needed: a limit of 402 is enough, 401 is not.
  const double v = 0.033721233366;
  EXPECT_EQ(RunsPerSideToDetect(v, std::log(1.05), goal, 402).Runs, 402u);
  EXPECT_FALSE(RunsPerSideToDetect(v, std::log(1.05), goal, 402).BeyondLimit);
  const RunsPerSide short_of = RunsPerSideToDetect(v, std::log(1.05), goal, 401);
  EXPECT_TRUE(short_of.BeyondLimit);
  EXPECT_EQ(short_of.Runs, 401u);
  EXPECT_TRUE(RunsPerSideToDetect(v, std::log(1.001), goal).BeyondLimit);  // more than 1000
  EXPECT_EQ(RunsPerSideToDetect(v, std::log(1.001), goal).Runs, 1000u);
  EXPECT_TRUE(RunsPerSideToDetect(v, 0.0, goal).BeyondLimit);  // no shift is ever detected
  EXPECT_TRUE(RunsPerSideToDetect(std::nan(""), 1.0, goal).BeyondLimit);
  // No spread at all: two a side are the fewest there are.
  const RunsPerSide noSpread = RunsPerSideToDetect(0.0, 0.01, goal);
  EXPECT_EQ(noSpread.Runs, 2u);
  EXPECT_FALSE(noSpread.BeyondLimit);
}

TEST(MixedModel, SpreadAgainstTheEarlierSeries) {
  // R: anova(lm(y ~ side + run)) for the compared runs (run: 2 df, mean square 0.09375) and
  // anova(lm(y ~ run)) for the earlier ones (2 df, 0.0036111...); pf(F, 2, 2, lower.tail = FALSE).
  std::vector<GroupedRun> runs = {{kB, {0.1, 0.3, 0.2}},  {kB, {0.5, 0.4, 0.45}}, {kC, {0.6, 0.8, 0.7}},
                                  {kC, {0.9, 1.0, 0.95}}, {kE, {0.2, 0.3, 0.25}}, {kE, {0.3, 0.35, 0.3}},
                                  {kE, {0.22, 0.28, 0.3}}};
  const SpreadComparison spread = CompareSpreadWithEarlier(runs);
  EXPECT_TRUE(spread.Tested);
  EXPECT_EQ(spread.ComparedDegrees, 2.0);
  EXPECT_EQ(spread.EarlierDegrees, 2.0);
  EXPECT_LT(Error(spread.ComparedMeanSquare, 0.09375), 1e-13);
  EXPECT_LT(Error(spread.EarlierMeanSquare, 0.0036111111111111057), 1e-13);
  EXPECT_LT(Error(spread.F, 25.961538461538485), 1e-13);
  EXPECT_LT(Error(spread.P, 0.03708987161198285), 1e-13);

  struct Untested {
    std::string Name;
    std::vector<GroupedRun> Runs;
  };
  const Untested untested[] = {
      {"one run a side", {runs[0], runs[2], runs[4], runs[5]}},
      {"one earlier run", {runs[0], runs[1], runs[2], runs[4]}},
      {"no earlier series", {runs[0], runs[1], runs[2], runs[3]}},
      {"no candidate", {runs[0], runs[1], runs[4], runs[5]}},
      {"neither spreads", {{kB, {1}}, {kB, {1}}, {kC, {2}}, {kE, {3}}, {kE, {3}}}},
  };
  for (const Untested& c : untested) EXPECT_FALSE(CompareSpreadWithEarlier(c.Runs).Tested) << c.Name;

  // The earlier runs all alike: the compared ones vary infinitely more.
  const SpreadComparison still =
      CompareSpreadWithEarlier({runs[0], runs[1], runs[2], {kE, {0.3, 0.3}}, {kE, {0.3}}});
  EXPECT_TRUE(still.Tested);
  EXPECT_EQ(still.F, std::numeric_limits<double>::infinity());
  EXPECT_EQ(still.P, 0.0);
}

}  // namespace
