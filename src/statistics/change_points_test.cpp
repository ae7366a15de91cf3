#include "statistics/change_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// Expected figures come from a separate implementation of the same search in Python (numpy), its
// p-values checked against scipy's ttest_ind and its intervals from scipy's t quantile (good to 2e-9
// relative, hence the 1e-8 on interval ends); tests/oracle checks the places against R's
// strucchange and the p-values against scipy on more series.

namespace {

double Error(double actual, double expected) {
  return expected == 0 ? std::abs(actual) : std::abs(actual - expected) / std::abs(expected);
}

// Runs of a real series: a year's worth would be ln(seconds per iteration) of one metric.
const std::vector<double> kR1 = {-2.329611, -1.792963, -2.064475, -2.098153, -1.965009, -2.092635, -1.821417,
                                 -2.294223, -2.033526, -1.880699, -2.344753, -1.795813, -0.834865, -1.002722,
                                 -0.929864, -1.075936, -0.993338, -1.255517, -0.722994, -1.042041};
const std::vector<double> kR2 = {-2.329611, -1.792963, -2.064475, -2.098153, -1.965009, -2.092635, -1.821417,
                                 -2.294223, -0.833526, -0.680699, -1.144753, -0.595813, -0.634865, -0.802722,
                                 -0.729864, -2.075936, -1.993338, -2.255517, -1.722994, -2.042041, -1.861129,
                                 -2.278096, -2.124391, -2.009835, -2.520800};
const std::vector<double> kR3 = {-2.329611, -1.792963, -2.064475, -2.098153, -1.965009, -2.092635, -1.821417,
                                 -2.294223, -2.033526, -1.880699, -2.344753, -1.795813, -1.834865, -2.002722,
                                 -1.929864, -2.075936, -1.993338, -2.255517, -1.722994, -2.042041};
const std::vector<double> kR4 = {-2.329611, -1.792963, -2.064475, -2.098153, -1.965009, -2.092635, -1.821417,
                                 -2.294223, -2.033526, 1.119301,  -2.344753, -1.795813, -1.834865, -2.002722,
                                 -1.929864, -2.075936, -1.993338, -2.255517, -1.722994, -2.042041};

// x_t = ((7919 t) mod 101) / 101 - 0.5: spread evenly over [-0.5, 0.5), in no order.
std::vector<double> Scattered(std::size_t count) {
  std::vector<double> values;
  for (std::size_t t = 0; t < count; ++t)
    values.push_back(static_cast<double>((7919 * t) % 101) / 101.0 - 0.5);
  return values;
}

std::vector<double> Shifted(std::vector<double> values, std::size_t from, std::size_t to, double by) {
  for (std::size_t t = from; t < to; ++t) values[t] += by;
  return values;
}

std::vector<double> KR5() { return Shifted(Scattered(120), 60, 61, 5.0); }

TEST(ChangePointScan, ReferenceCases) {
  struct Best {
    std::size_t Start, End;
    double P, AdjustedP, JackknifeP;
  };
  struct Case {
    std::string Name;
    std::vector<double> Values;
    std::size_t OneChangeCandidates, TwoChangeCandidates;
    Best Split, Pair;
  };
  const Case cases[] = {
      {"R1 one step",
       kR1,
       11,
       21,
       {0, 12, 2.77401398641e-10, 6.10283077009e-09, 1.77490934789e-09},
       {5, 12, 0.0102024454198, 0.428502707632, 0.0243324486355}},
      {"R2 a raised stretch",
       kR2,
       16,
       66,
       {0, 15, 0.0105907016561, 0.338902452996, 0.021727845018},
       {8, 15, 4.55665614855e-13, 6.01478611608e-11, 5.18843633197e-12}},
      {"R3 nothing",
       kR3,
       11,
       21,
       {0, 11, 0.218856894718, 1, 0.37865689343},
       {5, 11, 0.359357043725, 1, 0.736671913646}},
      {"R4 one odd run",
       kR4,
       11,
       21,
       {0, 9, 0.312578254273, 1, 0.390357721366},
       {9, 14, 0.0763608368665, 1, 0.717108623839}},
      // One odd run in 120: a 5-run stretch holding it passes Bonferroni (q = 0.037), its jackknife
      // does not (0.354 x 2 x 5671 is far beyond 1).
      {"R5 one odd run among many",
       KR5(),
       111,
       5671,
       {0, 67, 0.280761374892, 1, std::nan("")},
       {60, 65, 3.29822781776e-06, 0.0374084999091, 0.354457757912}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const SegmentScan scan = ScanSegment(c.Values, ChangePointOptions{});
    EXPECT_EQ(scan.OneChangeCandidates, c.OneChangeCandidates);
    EXPECT_EQ(scan.TwoChangeCandidates, c.TwoChangeCandidates);
    ASSERT_TRUE(scan.BestOneChange && scan.BestTwoChanges);
    const std::pair<const ScanCandidate&, const Best&> kinds[] = {{*scan.BestOneChange, c.Split},
                                                                  {*scan.BestTwoChanges, c.Pair}};
    for (const auto& [actual, expected] : kinds) {
      EXPECT_EQ(actual.Start, expected.Start);
      EXPECT_EQ(actual.End, expected.End);
      EXPECT_LT(Error(actual.P, expected.P), 1e-9) << actual.P;
      EXPECT_LT(Error(actual.AdjustedP, expected.AdjustedP), 1e-9) << actual.AdjustedP;
      if (!std::isnan(expected.JackknifeP)) {
        EXPECT_LT(Error(actual.JackknifeP, expected.JackknifeP), 1e-9);
      }
      EXPECT_NEAR(actual.JackknifeAdjustedP, std::min(1.0, actual.JackknifeP * actual.AdjustedP / actual.P),
                  1e-15);
    }
  }
}

TEST(ChangePointScan, CandidateCountsFollowTheMinimumSegment) {
  struct Case {
    std::size_t Runs, Minimum, One, Two;
  };
  const Case cases[] = {
      {9, 5, 0, 0},  // shorter than 2L: nothing to scan
      {10, 5, 1, 0},
      {14, 5, 5, 0},
      {15, 5, 6, 1},  // 3L: the first two-change candidate, [5, 10)
      {20, 5, 11, 21},
      {20, 3, 15, 78},
      {20, 1, 17, 120},  // L below 2 counts as 2
      // Inside segments of at most 400 runs: all of them up to 410 runs, beyond that 396 a start
      // while they fit and fewer at the end (591 x 396 + 395 x 396 / 2).
      {410, 5, 401, 78606},
      {1000, 5, 991, 312246},
  };
  for (const Case& c : cases) {
    ChangePointOptions options;
    options.MinimumSegment = c.Minimum;
    const SegmentScan scan = ScanSegment(Scattered(c.Runs), options);
    EXPECT_EQ(scan.OneChangeCandidates, c.One) << c.Runs << " runs, L = " << c.Minimum;
    EXPECT_EQ(scan.TwoChangeCandidates, c.Two) << c.Runs << " runs, L = " << c.Minimum;
    EXPECT_EQ(scan.BestOneChange.has_value(), c.One > 0);
    EXPECT_EQ(scan.BestTwoChanges.has_value(), c.Two > 0);
  }
}

TEST(ChangePoints, ALongSeriesFindsShortAndLongStepsThatGoBack) {
  // 2,000 runs: a stretch of 10 runs 7 deviations up, found by the two-change scan; one of 600 runs,
  // longer than its longest inside segment, 3.4 deviations up, found by splits and binary segmentation.
  struct Case {
    const char* Name;
    std::size_t From, To;
    double By;
  };
  const Case cases[] = {{"10 runs up", 1000, 1010, 2.0}, {"600 runs up", 700, 1300, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ChangePointSearch search = FindChangePoints(Shifted(Scattered(2000), c.From, c.To, c.By), {});
    ASSERT_EQ(search.Changes.size(), 2U);
    EXPECT_EQ(search.Changes[0].FirstRunAfter, c.From);
    EXPECT_EQ(search.Changes[1].FirstRunAfter, c.To);
    EXPECT_GT(search.Changes[0].Step, 0);
    EXPECT_LT(search.Changes[1].Step, 0);
  }
  EXPECT_TRUE(FindChangePoints(Scattered(2000), {}).Changes.empty());
}

struct ExpectedChange {
  std::size_t FirstRunAfter, BeforeStart, AfterEnd;
  double Step, Low, High;
};

void ExpectChanges(const ChangePointSearch& search, const std::vector<ExpectedChange>& expected,
                   double tolerance) {
  ASSERT_EQ(search.Changes.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const ChangePoint& found = search.Changes[k];
    const ExpectedChange& want = expected[k];
    SCOPED_TRACE("change " + std::to_string(k));
    EXPECT_EQ(found.FirstRunAfter, want.FirstRunAfter);
    EXPECT_EQ(found.BeforeStart, want.BeforeStart);
    EXPECT_EQ(found.AfterEnd, want.AfterEnd);
    EXPECT_LT(Error(found.Step, want.Step), tolerance) << found.Step;
    EXPECT_LT(Error(found.Low, want.Low), tolerance) << found.Low;
    EXPECT_LT(Error(found.High, want.High), tolerance) << found.High;
    EXPECT_LT(found.JackknifeAdjustedP, 0.05);
    EXPECT_LT(found.AdjustedP, 0.05);
  }
}

TEST(ChangePoints, ReferenceCases) {
  struct Case {
    std::string Name;
    std::vector<double> Values;
    std::vector<ExpectedChange> Changes;
  };
  const Case cases[] = {
      {"R1 one step", kR1, {{12, 0, 20, 1.06061345833, 0.889565748579, 1.23166116809}}},
      {"R2 a raised stretch",
       kR2,
       {{8, 0, 15, 1.28270475, 1.07065405296, 1.49475544704},
        {15, 8, 25, -1.3138017, -1.52651158161, -1.10109181839}}},
      {"R3 nothing", kR3, {}},
      {"R4 one odd run", kR4, {}},
      {"R5 one odd run among many", KR5(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ChangePointSearch search = FindChangePoints(c.Values, ChangePointOptions{});
    EXPECT_FALSE(search.TooFewRuns);
    ExpectChanges(search, c.Changes, 1e-9);
  }
}

TEST(ChangePoints, EachChangesTestInItsWindow) {
  // R2's two changes, each tested between its neighbours: the pooled t p of the runs before against
  // those after, and the largest with one run of the smaller side left out, times 2 x the window's
  // splits (scipy's ttest_ind, tests/oracle's way). Fourteen metrics searched change neither: the
  // series passed its first scan.
  struct Expected {
    double AdjustedP, JackknifeAdjustedP;
  };
  const Expected expected[] = {{9.34854323608e-08, 6.07912146308e-07},
                               {3.09174010313e-08, 2.10809397465e-07}};
  for (const std::size_t metrics : {std::size_t{1}, std::size_t{14}}) {
    SCOPED_TRACE(std::to_string(metrics) + " metrics");
    ChangePointOptions options;
    options.MetricsSearched = metrics;
    const ChangePointSearch search = FindChangePoints(kR2, options);
    ASSERT_EQ(search.Changes.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_LT(Error(search.Changes[k].AdjustedP, expected[k].AdjustedP), 1e-9)
          << search.Changes[k].AdjustedP;
      EXPECT_LT(Error(search.Changes[k].JackknifeAdjustedP, expected[k].JackknifeAdjustedP), 1e-9)
          << search.Changes[k].JackknifeAdjustedP;
    }
  }
}

TEST(ChangePoints, SeriesShapes) {
  struct Case {
    std::string Name;
    std::vector<double> Values;
    std::vector<ExpectedChange> Changes;
  };
  const std::vector<double> noise = Scattered(30);
  const Case cases[] = {
      {"no change", noise, {}},
      {"every run alike", std::vector<double>(30, 1.0), {}},
      {"one step up", Shifted(noise, 12, 30, 2.0), {{12, 0, 30, 2.144664466, 1.918799754, 2.370529179}}},
      {"one step down",
       Shifted(noise, 20, 30, -2.0),
       {{20, 0, 30, -1.910891089, -2.155986643, -1.665795535}}},
      {"up and back down",
       Shifted(noise, 10, 20, 2.0),
       {{10, 0, 20, 2.059405941, 1.774651319, 2.344160562},
        {20, 10, 30, -1.940594059, -2.225348681, -1.655839438}}},
      {"up twice",
       Shifted(Shifted(noise, 10, 30, 2.0), 20, 30, 2.0),
       {{10, 0, 20, 2.059405941, 1.774651319, 2.344160562},
        {20, 10, 30, 2.059405941, 1.774651319, 2.344160562}}},
      {"one odd run", Shifted(noise, 14, 15, 5.0), {}},
      {"a small step the jackknife does not trust", Shifted(noise, 12, 30, 0.25), {}},
      {"a small step", Shifted(noise, 12, 30, 0.3), {{12, 0, 30, 0.444664466, 0.218799754, 0.670529179}}},
      // A slow drift over 10 standard deviations: a staircase of steps up.
      {"slow drift",
       [&] {
         std::vector<double> drift = noise;
         for (std::size_t t = 0; t < drift.size(); ++t) drift[t] += 3.0 * static_cast<double>(t) / 30.0;
         return drift;
       }(),
       {{7, 0, 16, 0.90466761, 0.494251646, 1.315083573},
        {16, 7, 22, 0.794554455, 0.435908784, 1.153200127},
        {22, 16, 30, 0.791584158, 0.404558069, 1.178610248}}},
      {"the fewest runs that can change",
       Shifted(Scattered(10), 5, 10, 3.0),
       {{5, 0, 10, 3.02970297, 2.561502295, 3.497903646}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectChanges(FindChangePoints(c.Values, ChangePointOptions{}), c.Changes, 1e-8);
  }
}

TEST(ChangePoints, SearchAndRefinementPaths) {
  struct Case {
    std::string Name;
    std::vector<double> Values;
    std::vector<ExpectedChange> Changes;
  };
  const Case cases[] = {
      // Segmentation puts the first change at 7; between its neighbours the best split is 8.
      {"refinement moves a change",
       {-0.113, -0.639, 1.972, 1.294, 0.034, 0.366,  -0.405, 1.083,  1.723,  2.538,  2.085,  2.131,
        2.614,  2.280,  1.980, 0.762, 1.722, -0.464, -0.334, -1.533, -1.080, -0.396, -0.147, -1.895},
       {{8, 0, 17, 1.532666667, 0.716147016, 2.349186318},
        {17, 8, 24, -2.817238095, -3.505548562, -2.128927629}}},
      // Segmentation finds 5, 11, 16 and 22; two no longer hold between their new neighbours.
      {"refinement drops changes",
       {0.017,  0.291, 0.655, -0.397, 0.385,  -2.123, -1.159, -0.793, -0.270, -0.267,
        -1.353, 0.366, 0.214, 1.371,  -0.355, -0.173, 1.645,  3.197,  5.243,  0.816,
        1.721,  3.208, 0.127, 0.898,  0.776,  -0.258, 0.313,  -0.576, -0.944},
       {{16, 0, 22, 2.862770833, 1.203197282, 4.522344385},
        {22, 16, 29, -2.590333333, -4.259821115, -0.920845551}}},
      // The best candidate fails its jackknife; the next one in order of q holds.
      {"the next candidate after a jackknife failure",
       {-0.688, -0.745, 1.336, 0.491, -2.158, -0.963, 0.165,  0.196, -1.157, -0.105, 2.340, -2.233,
        1.191,  2.440,  3.906, 3.960, 2.184,  1.677,  -0.516, 0.537, 0.357,  0.685,  0.619, 0.476},
       {{13, 0, 18, 3.012630769, 1.675035956, 4.350225582},
        {18, 13, 24, -2.473733333, -3.742448914, -1.205017753}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectChanges(FindChangePoints(c.Values, ChangePointOptions{}), c.Changes, 1e-8);
  }
  // Trying only the best candidate, the last series has no change.
  ChangePointOptions onlyTheBest;
  onlyTheBest.MostCandidatesTried = 1;
  EXPECT_TRUE(FindChangePoints(cases[2].Values, onlyTheBest).Changes.empty());
}

TEST(ChangePoints, MultiplicityAcrossMetrics) {
  // q = p x 2 x 21 x M: the small step holds for one metric (q = 0.0144, jackknife 0.039), not when
  // fourteen were searched.
  const std::vector<double> series = Shifted(Scattered(30), 12, 30, 0.3);
  ChangePointOptions options;
  EXPECT_EQ(FindChangePoints(series, options).Changes.size(), 1u);
  options.MetricsSearched = 14;
  EXPECT_TRUE(FindChangePoints(series, options).Changes.empty());
  options.MetricsSearched = 1;
  options.Alpha = 0.01;
  EXPECT_TRUE(FindChangePoints(series, options).Changes.empty());
}

TEST(ChangePoints, OnlyTheFirstScanSharesAlphaAmongMetrics) {
  // Two steps in 20 runs, 5 a side of the first, with fourteen metrics searched. The first scan passes
  // the gate shared by the metrics; the piece [0, 10) then holds its step at 5 only at the series' own
  // level (q = 0.001 there, 0.015 counting the metrics again, its jackknife 0.004 and 0.053).
  struct Case {
    std::string Name;
    std::vector<double> Values;
    std::vector<std::size_t> Places;
  };
  const Case cases[] = {
      {"up and back down", Shifted(Scattered(20), 5, 10, 1.1), {5, 10}},
      {"up twice", Shifted(Shifted(Scattered(20), 5, 20, 1.1), 10, 20, 1.1), {5, 10}},
      {"one step, nothing more in its pieces", Shifted(Scattered(20), 10, 20, 1.1), {10}},
  };
  ChangePointOptions options;
  options.MetricsSearched = 14;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ChangePointSearch search = FindChangePoints(c.Values, options);
    std::vector<std::size_t> places;
    for (const ChangePoint& change : search.Changes) {
      places.push_back(change.FirstRunAfter);
      EXPECT_LT(change.JackknifeAdjustedP, 0.05);
    }
    EXPECT_EQ(places, c.Places);
  }
}

TEST(ChangePoints, StepIntervalAtTheConfidenceAsked) {
  ChangePointOptions options;
  options.Confidence = 0.99;
  const ChangePointSearch wide = FindChangePoints(kR1, options);
  const ChangePointSearch usual = FindChangePoints(kR1, ChangePointOptions{});
  ASSERT_EQ(wide.Changes.size(), 1u);
  ASSERT_EQ(usual.Changes.size(), 1u);
  const ChangePoint& at99 = wide.Changes[0];
  const ChangePoint& at95 = usual.Changes[0];
  EXPECT_EQ(at99.Step, at95.Step);
  EXPECT_EQ(at99.StandardError, at95.StandardError);
  EXPECT_GT(at99.High - at99.Low, at95.High - at95.Low);
  // Welch's degrees of freedom of R1's sides, and the 95 % quantile on them.
  EXPECT_NEAR(at95.Low, at95.Step - (at95.High - at95.Step), 1e-14);
  EXPECT_GT(at95.DegreesOfFreedom, 17.0);
  EXPECT_LT(at95.DegreesOfFreedom, 18.0);
}

TEST(ChangePoints, TooFewRuns) {
  EXPECT_TRUE(FindChangePoints(Shifted(Scattered(9), 5, 9, 10.0), ChangePointOptions{}).TooFewRuns);
  EXPECT_TRUE(FindChangePoints({}, ChangePointOptions{}).TooFewRuns);
  ChangePointOptions shorter;
  shorter.MinimumSegment = 3;
  const ChangePointSearch search = FindChangePoints(Shifted(Scattered(9), 4, 9, 10.0), shorter);
  EXPECT_FALSE(search.TooFewRuns);
  ASSERT_EQ(search.Changes.size(), 1u);
  EXPECT_EQ(search.Changes[0].FirstRunAfter, 4u);
}

TEST(ChangePoints, StepsWithoutSpread) {
  // Two flat levels: a change certain beyond doubt (p = 0) whose interval is the step itself.
  std::vector<double> levels(12, 1.0);
  for (std::size_t t = 6; t < levels.size(); ++t) levels[t] = 3.0;
  const ChangePointSearch search = FindChangePoints(levels, ChangePointOptions{});
  ASSERT_EQ(search.Changes.size(), 1u);
  const ChangePoint& change = search.Changes[0];
  EXPECT_EQ(change.FirstRunAfter, 6u);
  EXPECT_EQ(change.Step, 2.0);
  EXPECT_EQ(change.Low, 2.0);
  EXPECT_EQ(change.High, 2.0);
  EXPECT_TRUE(std::isnan(change.DegreesOfFreedom));
  EXPECT_EQ(change.AdjustedP, 0.0);
}

}  // namespace
