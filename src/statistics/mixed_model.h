#pragma once

#include <cstddef>
#include <vector>

// The shift between two sets of runs when the cycles of one run share its conditions: a linear mixed
// model with a random intercept per run,
//   y_ri = mu_g(r) + u_r + e_ri,  u_r ~ N(0, sigma_b^2) (run to run),  e_ri ~ N(0, sigma_w^2) (cycle to
//   cycle within a run),
// y_ri the natural logarithm of cycle i's time per iteration in run r, g(r) the run's group: the
// baseline, the candidate, or an earlier series of the same endpoint whose runs only inform the two
// variances (it has a mean of its own). The verdict rests on runs, not cycles: the t test of the shift
// has runs - groups degrees of freedom, so cycles cannot stand in for the spread between runs, and
// the cycles still set a floor under that spread (two runs whose means agree by chance cannot claim
// runs never vary by more than their cycles do).
//
// Every value is finite: the caller leaves out cycles without a positive time (their logarithm) and
// NaN. A run without values is left out.

enum class RunGroup {
  kBaseline,
  kCandidate,
  kEarlierSeries  // informs sigma_b^2 and sigma_w^2 only
};

struct GroupedRun {
  RunGroup Group = RunGroup::kBaseline;
  std::vector<double> Values;  // one per cycle: ln(seconds per iteration)
};

// Why a fit gives no t test (kNone: it does).
enum class ShiftUntested {
  kNone,
  kSideWithoutRuns,  // the baseline or the candidate has no run with values: nothing to compare
  kNoRunDegrees,     // runs - groups <= 0 (one run a side, no earlier series): the spread between
                     // runs cannot be estimated, and the cycles' spread must not stand in for it
  kNoSpread          // the standard error is 0: every run of each group has the same values
};

// "none", "side without runs", "no run-to-run degrees of freedom" or "no spread".
const char* ShiftUntestedName(ShiftUntested reason);

// The fit, by restricted maximum likelihood (REML), with R runs kept, N values in them, G groups
// that have runs, run r's n_r values, mean ybar_r, and SSW the sum over runs of squares about each
// run's mean. For gamma = sigma_b^2 / sigma_w^2 >= 0:
//   w_r = n_r / (1 + n_r gamma),  W_g = sum_{r in g} w_r,  m_g = sum_{r in g} w_r ybar_r / W_g,
//   Q = SSW + sum_r w_r (ybar_r - m_g(r))^2,  sigma_w^2 = Q / (N - G),
//   l(gamma) = -1/2 [(N - G) ln sigma_w^2 + sum_r ln(1 + n_r gamma) + sum_g ln W_g],
//   dl/dgamma = -1/2 [-(N - G) sum_r w_r^2 (ybar_r - m_g(r))^2 / Q + sum_r w_r - sum_g sum_{r in g} w_r^2 /
//   W_g].
// gamma-hat maximises l: l is evaluated at gamma = 0 and at ln gamma = -25, -24.5, ..., 15; where
// gamma = 0 or ln gamma = -25 is best (the first best on equal values), gamma-hat = 0; else the root of
// dl/dgamma between the best point's neighbours, where it changes sign (the bracket widened by 0.5
// steps if not), by bisection to the last bit of gamma (a maximiser found from the values alone is
// good to some 1e-8 only). With equal n_r and gamma-hat > 0 this is the analysis of variance:
// sigma_w^2 = SSW / (N - R) and sigma_w^2 + n sigma_b^2 = n sum_r (ybar_r - m_g)^2 / (R - G).
// SSW = 0 (no run varies within itself, as with one value a run): the limit gamma -> infinity, that is
// sigma_w^2 = 0, each run's mean counts once (m_g their plain mean) and sigma_b^2 = sum_r (ybar_r -
// m_g)^2 / (R - G): the pooled t test of the run means.
// Then, at gamma-hat:
//   Shift d = m_candidate - m_baseline (the change of time is exp(d) - 1), each side's centre exp(m_g)
//   (a geometric mean of its times, the runs weighted by w_r, so that the centres' ratio is the change),
//   SE = sqrt(sigma_w^2 (1 / W_baseline + 1 / W_candidate)),  df = R - G,  t = d / SE,
//   p = StudentTTwoSidedP(t, df),  interval d -+ StudentTUpperQuantile((1 - confidence) / 2, df) SE.
struct ShiftFit {
  std::size_t BaselineRuns = 0;  // runs kept, by group
  std::size_t CandidateRuns = 0;
  std::size_t EarlierRuns = 0;
  double MeanValuesPerComparedRun = 0;  // c: over the baseline's and the candidate's runs
  ShiftUntested Untested = ShiftUntested::kNone;
  // NaN where it cannot be given: everything below with kSideWithoutRuns; with kNoRunDegrees the
  // shift (the difference of the two runs' means), sigma_w^2 (when N > G) and df = 0 remain, as
  // description; with kNoSpread all but t, p and the interval.
  double Gamma = 0;               // sigma_b^2 / sigma_w^2; +infinity when SSW = 0
  double WithinRunVariance = 0;   // sigma_w^2, cycle to cycle
  double BetweenRunVariance = 0;  // sigma_b^2, run to run
  double Shift = 0;               // d
  double BaselineMean = 0;        // m_baseline and m_candidate, the mean log time of each side as the fit
  double CandidateMean = 0;       // weighs its runs: Shift is their difference
  double StandardError = 0;
  double DegreesOfFreedom = 0;
  double T = 0;
  double P = 1;
  double Confidence = 0.95;
  double Low = 0;  // of d, at Confidence
  double High = 0;
};

// The fit above (0 < confidence < 1).
ShiftFit FitShift(const std::vector<GroupedRun>& runs, double confidence = 0.95);

// What a comparison is to detect: a two-sided test at alpha / comparisons (the bar Holm sets for a
// change that is alone among `comparisons` metrics), found with probability `power`.
struct DetectionGoal {
  double Alpha = 0.05;
  std::size_t Comparisons = 1;
  double Power = 0.8;
};

// The smallest shift the fit could have detected: (t_alpha + t_power) SE with
// t_alpha = StudentTUpperQuantile(alpha / (2 comparisons), df) and t_power =
// StudentTUpperQuantile(1 - power, df), at the fit's SE and df. NaN where the fit gives no t test.
// As a slowdown exp(mdc) - 1, as a speed-up 1 - exp(-mdc).
double SmallestDetectableShift(const ShiftFit& fit, const DetectionGoal& goal);

// How many runs a side detect a shift (|shift|, in the same log units) with the goal's power: the least
// n >= 2 with (t_alpha + t_power) sqrt(2 v / n) <= |shift|, the quantiles on 2 n - 2 degrees of
// freedom, v the variance of one run's mean. The left side falls as n grows, so the least n is found
// by halving the range 2 .. mostRuns. BeyondLimit when not even mostRuns a side do (a shift of 0
// never is), with Runs = mostRuns.
struct RunsPerSide {
  std::size_t Runs = 0;
  bool BeyondLimit = false;
};
RunsPerSide RunsPerSideToDetect(double runMeanVariance, double shift, const DetectionGoal& goal,
                                std::size_t mostRuns = 1000);

// The variance of one run's mean at the compared runs' cycles: v = sigma_b^2 + sigma_w^2 / c, c the
// fit's MeanValuesPerComparedRun. NaN where the fit has no sigma_b^2.
double RunMeanVariance(const ShiftFit& fit);

// Whether the compared runs vary more between themselves than the earlier series' runs did: the
// between-run mean squares
//   compared: sum_{r in baseline, candidate} n_r (ybar_r - ybar_g(r))^2 / (R - 2),
//   earlier:  sum_{r in earlier} n_r (ybar_r - ybar_earlier)^2 / (R_earlier - 1),
// ybar_g the mean of group g's values, and the one-sided F test of their ratio,
// p = FSurvival(F, R - 2, R_earlier - 1). Exact under the model when every run has the same number of
// values (the same arguments), else an approximation. Untested when R - 2 < 1 or R_earlier - 1 < 1
// (or a side has no runs); the earlier mean square 0: F = +infinity and p = 0 where the compared
// one is positive, untested where both are 0.
struct SpreadComparison {
  bool Tested = false;
  double ComparedMeanSquare = 0;
  double EarlierMeanSquare = 0;
  double ComparedDegrees = 0;  // R - 2
  double EarlierDegrees = 0;   // R_earlier - 1
  double F = 0;
  double P = 1;
};
SpreadComparison CompareSpreadWithEarlier(const std::vector<GroupedRun>& runs);
