/*
 * Estimates the shift in mean from baseline runs to candidate runs when each run carries its own
 * offset, by restricted maximum likelihood over gamma, the ratio of between-run to within-run
 * variance. Summarize reduces the runs to counts, means and within-run squares. ProfileAt gives
 * the profiled likelihood at one gamma, Score its derivative, and MaximizingGamma searches a log
 * grid and then bisects the score's root. FitShift handles the degenerate cases before the full
 * fit, and SetTest turns the shift's variance into t, p and interval. The remaining functions take
 * a finished fit to size detectable shifts and runs, or compare run-to-run spread with an earlier
 * series by an F test.
 */
#include "statistics/mixed_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "statistics/as_double.h"
#include "statistics/distributions.h"

namespace {

// NaN marks each result field a path does not compute; kInfinity stands for gamma when nothing
// varies within runs, and for F when the earlier spread is zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Baseline, candidate and earlier series, indexed 0, 1 and 2 by GroupIndex; every per-group array
// has this length.
constexpr std::size_t kGroups = 3;

// The grid of ln gamma the maximum is first looked for on, and how far its bracket may be widened.
constexpr double kLowestLogGamma = -25.0;
constexpr double kHighestLogGamma = 15.0;
constexpr double kLogGammaStep = 0.5;
// The grid holds 81 points from -25 to 15; widening stops past -40 and 60, so a score that never
// changes sign cannot loop forever.
constexpr double kWidestLowLogGamma = -40.0;
constexpr double kWidestHighLogGamma = 60.0;

// Anything other than baseline or candidate, kEarlierSeries included, maps to 2.
std::size_t GroupIndex(RunGroup group) {
  switch (group) {
    case RunGroup::kBaseline:
      return 0;
    case RunGroup::kCandidate:
      return 1;
    case RunGroup::kEarlierSeries:
      break;
  }
  return 2;
}

struct RunSummary {
  std::size_t Group = 0;
  double Count = 0;  // n_r
  double Mean = 0;   // ybar_r
};

// What the fit needs of the runs: each run's count and mean, and the sum of squares within runs.
struct Runs {
  std::vector<RunSummary> Kept;
  // Counts only non-empty runs, so a group adds to G only if at least one of its runs has values.
  std::array<std::size_t, kGroups> PerGroup{};
  double WithinSquares = 0;   // SSW
  double Values = 0;          // N
  double GroupsWithRuns = 0;  // G
};

Runs Summarize(const std::vector<GroupedRun>& runs) {
  Runs summary;
  for (const GroupedRun& run : runs) {
    // Empty runs are dropped here, so they add to no count, mean or degree of freedom.
    if (run.Values.empty()) continue;
    RunSummary kept;
    kept.Group = GroupIndex(run.Group);
    kept.Count = AsDouble(run.Values.size());
    double sum = 0;
    for (const double value : run.Values) sum += value;
    kept.Mean = sum / kept.Count;
    // Squares are taken about the run's finished mean, which is why the values are passed over a
    // second time.
    for (const double value : run.Values) summary.WithinSquares += (value - kept.Mean) * (value - kept.Mean);
    summary.Values += kept.Count;
    ++summary.PerGroup[kept.Group];
    summary.Kept.push_back(kept);
  }
  for (const std::size_t count : summary.PerGroup) summary.GroupsWithRuns += count > 0 ? 1.0 : 0.0;
  return summary;
}

// The REML profile at gamma: the weighted group means, their weights, Q, and the restricted
// log-likelihood l (without its constant).
struct Profile {
  std::array<double, kGroups> Weight{};  // W_g
  std::array<double, kGroups> Mean{};    // m_g
  double Q = 0;
  double LogLikelihood = 0;
};

Profile ProfileAt(const Runs& runs, double gamma) {
  Profile profile;
  std::array<double, kGroups> weighted{};
  for (const RunSummary& run : runs.Kept) {
    // n / (1 + n gamma) = 1 / (gamma + 1/n) is the inverse of a run mean's variance in units of
    // sigma_w^2: n = 4, gamma = 0.25 gives 2; at gamma = 0 it is n, and the group mean becomes the
    // plain mean of its values.
    const double weight = run.Count / (1.0 + run.Count * gamma);
    profile.Weight[run.Group] += weight;
    weighted[run.Group] += weight * run.Mean;
  }
  for (std::size_t g = 0; g < kGroups; ++g) {
    // A group without runs keeps weight 0 and mean 0 rather than 0/0.
    if (profile.Weight[g] > 0) profile.Mean[g] = weighted[g] / profile.Weight[g];
  }
  double logDeterminants = 0;
  // Q is SSW plus each run mean's weighted squared distance from its group's weighted mean.
  profile.Q = runs.WithinSquares;
  for (const RunSummary& run : runs.Kept) {
    const double weight = run.Count / (1.0 + run.Count * gamma);
    const double residual = run.Mean - profile.Mean[run.Group];
    profile.Q += weight * residual * residual;
    // log1p keeps precision where n gamma is tiny, as at the grid's low end near e^-25.
    logDeterminants += std::log1p(run.Count * gamma);
  }
  for (const double weight : profile.Weight) {
    // Groups without runs are skipped, since log 0 is -infinity.
    if (weight > 0) logDeterminants += std::log(weight);
  }
  const double residualDegrees = runs.Values - runs.GroupsWithRuns;
  // sigma_w^2 profiled out as Q / (N - G) leaves this restricted log-likelihood; log Q needs Q >
  // 0, and this code is reached only from the SSW > 0 path.
  profile.LogLikelihood = -0.5 * (residualDegrees * std::log(profile.Q / residualDegrees) + logDeterminants);
  return profile;
}

// dl/dgamma.
double Score(const Runs& runs, double gamma) {
  // Each Score call rebuilds the whole profile, so every bisection step costs two passes over the
  // runs plus this one.
  const Profile profile = ProfileAt(runs, gamma);
  std::array<double, kGroups> squaredWeights{};
  double weightedResiduals = 0;
  double weights = 0;
  for (const RunSummary& run : runs.Kept) {
    const double weight = run.Count / (1.0 + run.Count * gamma);
    const double residual = run.Mean - profile.Mean[run.Group];
    weightedResiduals += weight * weight * residual * residual;
    weights += weight;
    squaredWeights[run.Group] += weight * weight;
  }
  double shares = 0;
  for (std::size_t g = 0; g < kGroups; ++g) {
    if (profile.Weight[g] > 0) shares += squaredWeights[g] / profile.Weight[g];
  }
  const double residualDegrees = runs.Values - runs.GroupsWithRuns;
  // Positive while l still rises with gamma, negative past the maximum; MaximizingGamma brackets
  // the root on that sign change.
  return -0.5 * (-residualDegrees * weightedResiduals / profile.Q + weights - shares);
}

// gamma-hat for SSW > 0: the grid, then the score's root in the best point's bracket.
double MaximizingGamma(const Runs& runs) {
  // gamma = 0 competes with the grid, recorded as log gamma -infinity, so a likelihood highest at
  // 0 is kept.
  double bestLogLikelihood = ProfileAt(runs, 0.0).LogLikelihood;
  double bestLogGamma = -kInfinity;  // gamma = 0
  for (double logGamma = kLowestLogGamma; logGamma <= kHighestLogGamma; logGamma += kLogGammaStep) {
    const double logLikelihood = ProfileAt(runs, std::exp(logGamma)).LogLikelihood;
    if (logLikelihood > bestLogLikelihood) {
      bestLogLikelihood = logLikelihood;
      bestLogGamma = logGamma;
    }
  }
  // A best at 0 or at the lowest grid point e^-25 is taken as the boundary, and the fit uses gamma
  // 0.
  if (bestLogGamma <= kLowestLogGamma) return 0.0;  // on the boundary: no spread between runs

  // Steps down until the score turns positive and up until it turns negative, each bounded by the
  // widest limits.
  double lowLog = bestLogGamma - kLogGammaStep;
  while (Score(runs, std::exp(lowLog)) <= 0 && lowLog > kWidestLowLogGamma) lowLog -= kLogGammaStep;
  double highLog = bestLogGamma + kLogGammaStep;
  while (Score(runs, std::exp(highLog)) >= 0 && highLog < kWidestHighLogGamma) highLog += kLogGammaStep;
  double low = std::exp(lowLog);
  double high = std::exp(highLog);
  // If either end still has the wrong sign, the grid's best gamma is used unrefined.
  if (!(Score(runs, low) > 0 && Score(runs, high) < 0))
    return std::exp(bestLogGamma);  // no sign change found

  for (;;) {
    const double middle = low + (high - low) / 2.0;
    // Stops once the midpoint cannot differ from an end, the bracket being down to adjacent
    // doubles, or on an exactly zero score.
    if (middle <= low || middle >= high) return middle;
    const double score = Score(runs, middle);
    if (score > 0) {
      low = middle;
    } else if (score < 0) {
      high = middle;
    } else {
      return middle;
    }
  }
}

void SetTest(ShiftFit& fit, double variance) {
  fit.StandardError = std::sqrt(variance);
  // A zero or NaN standard error gives kNoSpread, with t, p and both bounds NaN, instead of
  // dividing by it.
  if (!(fit.StandardError > 0)) {
    fit.Untested = ShiftUntested::kNoSpread;
    fit.T = fit.P = fit.Low = fit.High = kNaN;
    return;
  }
  fit.T = fit.Shift / fit.StandardError;
  fit.P = StudentTTwoSidedP(fit.T, fit.DegreesOfFreedom);
  // The upper quantile at (1 - confidence) / 2, so 0.95 leaves 0.025 in each tail; the bounds sit
  // symmetrically about the shift.
  const double critical = StudentTUpperQuantile((1.0 - fit.Confidence) / 2.0, fit.DegreesOfFreedom);
  fit.Low = fit.Shift - critical * fit.StandardError;
  fit.High = fit.Shift + critical * fit.StandardError;
}

// Group means of the run means, each run counted once or by its values.
std::array<double, kGroups> GroupMeans(const Runs& runs, bool byValues) {
  std::array<double, kGroups> sums{};
  std::array<double, kGroups> weights{};
  for (const RunSummary& run : runs.Kept) {
    // byValues weights each run by its count, giving the mean of all the group's values; otherwise
    // each run mean counts once.
    const double weight = byValues ? run.Count : 1.0;
    sums[run.Group] += weight * run.Mean;
    weights[run.Group] += weight;
  }
  std::array<double, kGroups> means{};
  // A group without runs gets mean 0, not NaN.
  for (std::size_t g = 0; g < kGroups; ++g) means[g] = weights[g] > 0 ? sums[g] / weights[g] : 0.0;
  return means;
}

}  // namespace

const char* ShiftUntestedName(ShiftUntested reason) {
  switch (reason) {
    case ShiftUntested::kNone:
      return "none";
    case ShiftUntested::kSideWithoutRuns:
      return "side without runs";
    case ShiftUntested::kNoRunDegrees:
      return "no run-to-run degrees of freedom";
    case ShiftUntested::kNoSpread:
      break;
  }
  return "no spread";
}

ShiftFit FitShift(const std::vector<GroupedRun>& runs, double confidence) {
  const Runs summary = Summarize(runs);
  ShiftFit fit;
  fit.Confidence = confidence;
  fit.BaselineRuns = summary.PerGroup[0];
  fit.CandidateRuns = summary.PerGroup[1];
  fit.EarlierRuns = summary.PerGroup[2];
  double comparedValues = 0;
  // Only baseline and candidate values (groups 0 and 1) count toward the average run size.
  for (const RunSummary& run : summary.Kept) comparedValues += run.Group < 2 ? run.Count : 0.0;
  const std::size_t comparedRuns = fit.BaselineRuns + fit.CandidateRuns;
  fit.MeanValuesPerComparedRun = comparedRuns > 0 ? comparedValues / AsDouble(comparedRuns) : kNaN;
  // Every derived field starts NaN, so each early return leaves what it did not compute as NaN.
  fit.Gamma = fit.WithinRunVariance = fit.BetweenRunVariance = fit.Shift = fit.StandardError = kNaN;
  fit.BaselineMean = fit.CandidateMean = kNaN;
  fit.DegreesOfFreedom = fit.T = fit.P = fit.Low = fit.High = kNaN;
  if (fit.BaselineRuns == 0 || fit.CandidateRuns == 0) {
    fit.Untested = ShiftUntested::kSideWithoutRuns;
    return fit;
  }
  const double runCount = AsDouble(summary.Kept.size());
  // Runs minus groups with runs, earlier series included: 3 baseline, 3 candidate and 2 earlier
  // runs give 8 - 3 = 5.
  fit.DegreesOfFreedom = runCount - summary.GroupsWithRuns;
  if (fit.DegreesOfFreedom <= 0) {
    // One run in every group: its mean is the group's whatever gamma is, and nothing tells the runs'
    // spread apart from the cycles'.
    fit.Untested = ShiftUntested::kNoRunDegrees;
    // Only value-weighted means and the shift are reported; the Untested reason keeps any test
    // from following.
    const std::array<double, kGroups> means = GroupMeans(summary, true);
    fit.BaselineMean = means[0];
    fit.CandidateMean = means[1];
    fit.Shift = means[1] - means[0];
    // Needs more values than groups: one value in each run leaves the within-run variance NaN.
    if (summary.Values > summary.GroupsWithRuns) {
      fit.WithinRunVariance = summary.WithinSquares / (summary.Values - summary.GroupsWithRuns);
    }
    return fit;
  }

  if (!(summary.WithinSquares > 0)) {
    // Nothing varies within a run: the likelihood grows without bound as sigma_w^2 -> 0, and its
    // limit is the pooled t test of the run means.
    const std::array<double, kGroups> means = GroupMeans(summary, false);
    double squares = 0;
    for (const RunSummary& run : summary.Kept)
      squares += (run.Mean - means[run.Group]) * (run.Mean - means[run.Group]);
    fit.Gamma = kInfinity;
    fit.WithinRunVariance = 0;
    // Run means pooled about their group's unweighted mean over runs minus groups; the shift's
    // variance scales it by 1 / baseline runs + 1 / candidate runs.
    fit.BetweenRunVariance = squares / fit.DegreesOfFreedom;
    fit.BaselineMean = means[0];
    fit.CandidateMean = means[1];
    fit.Shift = means[1] - means[0];
    SetTest(fit,
            fit.BetweenRunVariance * (1.0 / AsDouble(fit.BaselineRuns) + 1.0 / AsDouble(fit.CandidateRuns)));
    return fit;
  }

  // Reached only with SSW > 0 and positive degrees of freedom, which MaximizingGamma and the log
  // of Q rely on.
  fit.Gamma = MaximizingGamma(summary);
  const Profile profile = ProfileAt(summary, fit.Gamma);
  // The profiled sigma_w^2 at gamma-hat; sigma_b^2 then follows as gamma times it.
  fit.WithinRunVariance = profile.Q / (summary.Values - summary.GroupsWithRuns);
  fit.BetweenRunVariance = fit.Gamma * fit.WithinRunVariance;
  fit.BaselineMean = profile.Mean[0];
  fit.CandidateMean = profile.Mean[1];
  fit.Shift = profile.Mean[1] - profile.Mean[0];
  // Each weighted group mean has variance sigma_w^2 / W_g, so the shift's variance is sigma_w^2
  // (1/W_0 + 1/W_1).
  SetTest(fit, fit.WithinRunVariance * (1.0 / profile.Weight[0] + 1.0 / profile.Weight[1]));
  return fit;
}

double SmallestDetectableShift(const ShiftFit& fit, const DetectionGoal& goal) {
  // NaN for any fit that was not tested.
  if (fit.Untested != ShiftUntested::kNone) return kNaN;
  // A count of 0 comparisons counts as 1; alpha is split over the comparisons and both tails, then
  // the power's quantile is added before scaling by the standard error.
  const double comparisons = AsDouble(std::max<std::size_t>(goal.Comparisons, 1));
  return (StudentTUpperQuantile(goal.Alpha / (2.0 * comparisons), fit.DegreesOfFreedom) +
          StudentTUpperQuantile(1.0 - goal.Power, fit.DegreesOfFreedom)) *
         fit.StandardError;
}

double RunMeanVariance(const ShiftFit& fit) {
  // The variance of one compared run's mean at the average run size, sigma_b^2 + sigma_w^2 /
  // n-bar; NaN whenever the fit left any of the three NaN.
  return fit.BetweenRunVariance + fit.WithinRunVariance / fit.MeanValuesPerComparedRun;
}

RunsPerSide RunsPerSideToDetect(double runMeanVariance, double shift, const DetectionGoal& goal,
                                std::size_t mostRuns) {
  // At least two runs per side, so df = 2n - 2 is never below 2.
  const std::size_t most = std::max<std::size_t>(mostRuns, 2);
  const double size = std::abs(shift);
  const double comparisons = AsDouble(std::max<std::size_t>(goal.Comparisons, 1));
  const auto detects = [&](std::size_t n) {
    const double df = 2.0 * AsDouble(n) - 2.0;
    const double bar = StudentTUpperQuantile(goal.Alpha / (2.0 * comparisons), df) +
                       StudentTUpperQuantile(1.0 - goal.Power, df);
    // A side's mean of n run means has variance v / n, so the difference has 2v / n; the bar
    // matches SmallestDetectableShift's.
    return bar * std::sqrt(2.0 * runMeanVariance / AsDouble(n)) <= size;
  };
  // A zero or NaN shift, a non-finite variance or no detection even at `most` gives most with the
  // flag set; past this point detection at high is known.
  if (!(size > 0) || !std::isfinite(runMeanVariance) || !detects(most)) return {most, true};
  std::size_t low = 2;  // the answer is in [low, high]
  std::size_t high = most;
  // Finds the smallest detecting n, assuming detection never turns off as n grows: both quantiles
  // and sqrt(2v / n) fall with n.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (detects(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return {low, false};
}

SpreadComparison CompareSpreadWithEarlier(const std::vector<GroupedRun>& runs) {
  const Runs summary = Summarize(runs);
  // Each group's squares are count-weighted deviations of its run means from the group's
  // value-weighted mean, a between-run sum of squares.
  const std::array<double, kGroups> means = GroupMeans(summary, true);
  std::array<double, kGroups> squares{};
  for (const RunSummary& run : summary.Kept) {
    squares[run.Group] += run.Count * (run.Mean - means[run.Group]) * (run.Mean - means[run.Group]);
  }
  SpreadComparison comparison;
  // Baseline and candidate pool their squares and lose one degree each; the earlier series loses
  // one.
  comparison.ComparedDegrees = AsDouble(summary.PerGroup[0] + summary.PerGroup[1]) - 2.0;
  comparison.EarlierDegrees = AsDouble(summary.PerGroup[2]) - 1.0;
  // 2 baseline, 1 candidate and 2 earlier runs give 1 and 1 degrees, the least that is tested.
  if (summary.PerGroup[0] == 0 || summary.PerGroup[1] == 0 || comparison.ComparedDegrees < 1 ||
      comparison.EarlierDegrees < 1) {
    return comparison;
  }
  comparison.ComparedMeanSquare = (squares[0] + squares[1]) / comparison.ComparedDegrees;
  comparison.EarlierMeanSquare = squares[2] / comparison.EarlierDegrees;
  // Zero earlier spread: no test if the compared spread is zero too, otherwise F infinite and p 0.
  if (!(comparison.EarlierMeanSquare > 0)) {
    if (!(comparison.ComparedMeanSquare > 0)) return comparison;
    comparison.Tested = true;
    comparison.F = kInfinity;
    comparison.P = 0;
    return comparison;
  }
  comparison.Tested = true;
  comparison.F = comparison.ComparedMeanSquare / comparison.EarlierMeanSquare;
  // Upper tail of F on compared and earlier degrees: a small P means the compared runs spread more
  // than the earlier ones.
  comparison.P = FSurvival(comparison.F, comparison.ComparedDegrees, comparison.EarlierDegrees);
  return comparison;
}
