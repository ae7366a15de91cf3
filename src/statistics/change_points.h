#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// Change points in one metric's history: a series of one value per run in the order of the runs'
// starts (a run's mean of ln(seconds per iteration) over its cycles), searched for steps in its level.
// Deterministic: the same series always gives the same changes, with no random permutation.
//
// A segment x_0 .. x_{n-1} of n >= 2L values (L the minimum segment) is scanned for one change (a split
// at j, L <= j <= n - L: N1 = n - 2L + 1 candidates) and for two (the inside segment [i, j) against the
// rest, L <= i, i + L <= j <= n - L, j - i <= W = kLongestInsideSegment: while n <= W + 2L, which holds
// a year of daily runs, every one of them, N2 = max(0, n - 3L + 1) max(0, n - 3L + 2) / 2), each by
// the pooled two-sample t test of inside against outside on n - 2 degrees of freedom. All candidates
// of a segment share those degrees of freedom, so the largest between-pieces sum of squares
// B = n S^2 / (n_in n_out) (S the sum of the values inside, less their share of the segment's mean) is
// the smallest p; candidates are ranked by B (ties: the earliest i, then j) and only the ones tried get
// a p, from the two samples themselves (scipy's ttest_ind). Bonferroni gives each kind alpha / 2,
// shared among its candidates and the M metrics searched: q = p x 2 N_kind M. The candidates of both
// kinds are tried in order of q (ties: one change first, then the earliest i and j); the first whose
// q < alpha and whose jackknife q < alpha too is a change, the jackknife q being the largest p of the
// same test with any one run of the smaller side (the inside segment, or the shorter piece of a split;
// the inside on equal sizes) left out, times the same factor: a change that rests on one odd run is
// none. The search stops at the first candidate with q >= alpha or after the bound on candidates
// tried. A segment whose values are all equal has none. A change cuts the segment at i and/or j, and
// each piece is scanned again (binary segmentation) with its own N1 and N2 and M = 1: the first scan
// of the whole series is the gate that shares alpha among the M series; a series that passed it is
// known to move, and what is found in it further answers for that series alone.
//
// Refinement, per series, with changes c_1 < ... < c_K and c_0 = 0, c_{K+1} = n: (1) each c_k moves to
// the split of [c_{k-1}, c_{k+1}) with the largest B and at least L runs a side, in turn, until none
// moves (at most 20 rounds); (2) each change's jackknife q in its window, the jackknife p of
// [c_{k-1}, c_k) against [c_k, c_{k+1}) times 2 (c_{k+1} - c_{k-1} - 2L + 1) (M = 1, as for the
// pieces); if the largest is >= alpha, that change goes (the first of equal ones) and (1) starts again.
// Stop when all pass.
//
// Cost: a scan of n values costs O(n min(n, W)), the one-change ranking and each jackknife O(n) (by
// running sums), refinement's re-placing O(n) a round (splits only): linear in n for long series. A long
// history's steps that go back after more than W runs are found as two splits, by the one-change scan
// and binary segmentation, whose power grows with the runs on either side.
//
// On a series without a change only the first scan of each metric can err, so over all M metrics the
// chance of any change found is at most alpha where the run values are normal. Within a series that
// has a change, further false changes are held at alpha for that series.
//
// Values are finite: the caller leaves out runs without a value for the metric.

// The longest inside segment of the two-change scan: every one in a year of daily runs, and a cost linear
// in the runs beyond.
inline constexpr std::size_t kLongestInsideSegment = 400;

struct ChangePointOptions {
  std::size_t MinimumSegment = 5;   // L: runs in every segment; below 2 counts as 2
  std::size_t MetricsSearched = 1;  // M, for Bonferroni; 0 counts as 1
  double Alpha = 0.05;
  double Confidence = 0.95;              // of each step's interval
  std::size_t MostCandidatesTried = 50;  // per segment scanned; 0 counts as 1
};

// A candidate of a scan: the inside segment [Start, End) against the rest of the segment scanned
// (Start = 0: one change, the split at End). Adjusted figures are capped at 1.
struct ScanCandidate {
  std::size_t Start = 0;
  std::size_t End = 0;
  double P = 1;          // pooled two-sample t, two-sided
  double AdjustedP = 1;  // q = P x 2 N_kind M
  double JackknifeP = 1;
  double JackknifeAdjustedP = 1;
};

// The first scan of a whole series (as FindChangePoints makes it), with the best candidate of each
// kind: none of a kind without candidates (n < 2L for one change, n < 3L for two).
struct SegmentScan {
  std::size_t OneChangeCandidates = 0;  // N1
  std::size_t TwoChangeCandidates = 0;  // N2
  std::optional<ScanCandidate> BestOneChange;
  std::optional<ScanCandidate> BestTwoChanges;
};
SegmentScan ScanSegment(const std::vector<double>& values, const ChangePointOptions& options);

// A change found: the runs before it are [BeforeStart, FirstRunAfter), those after it
// [FirstRunAfter, AfterEnd), up to the neighbouring changes or the series' ends. The step d = mean
// after - mean before (as a time ratio, exp(d)); its interval is Welch's,
//   SE = sqrt(s_a^2 / n_a + s_b^2 / n_b),  nu = SE^4 / ((s_a^2 / n_a)^2 / (n_a - 1) + (s_b^2 / n_b)^2 / (n_b
//   - 1)), d -+ StudentTUpperQuantile((1 - confidence) / 2, nu) SE,
// per change and not adjusted for the choice of its place; with SE = 0 (no spread on either side) the
// interval is d itself and nu NaN.
struct ChangePoint {
  std::size_t FirstRunAfter = 0;
  std::size_t BeforeStart = 0;
  std::size_t AfterEnd = 0;
  double Step = 0;
  double StandardError = 0;
  double DegreesOfFreedom = 0;  // nu
  double Low = 0;
  double High = 0;
  // The change's test in its window [BeforeStart, AfterEnd): the pooled t p of the runs before
  // against those after, times 2 (AfterEnd - BeforeStart - 2L + 1) (its series passed the gate, so M
  // is not counted again); and the same for its jackknife p, which refinement held below alpha. Both
  // capped at 1.
  double AdjustedP = 1;
  double JackknifeAdjustedP = 1;
};

struct ChangePointSearch {
  bool TooFewRuns = false;           // fewer than 2L values: not searched
  std::vector<ChangePoint> Changes;  // in the order of the series
};
ChangePointSearch FindChangePoints(const std::vector<double>& series, const ChangePointOptions& options);
