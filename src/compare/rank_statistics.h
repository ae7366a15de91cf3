#pragma once

#include <cstddef>
#include <limits>
#include <vector>

// Rank statistics for comparing a baseline set of runs with a candidate set, metric by metric. The
// comparison passes natural logarithms of seconds per iteration, so a shift between the two samples is
// a ratio of times. Every sample holds finite values only: the caller drops NaN and infinities first,
// nothing here checks for them.

enum class RankTestMethod {
  kExact,       // the exact null distribution of U
  kAsymptotic,  // the normal approximation, continuity 0.5, variance corrected for ties
  kUntested     // a side is empty: there is nothing to compare
};

// "exact", "asymptotic" or "untested".
const char* RankTestMethodName(RankTestMethod method);

// Neither side larger than this and no tied values: the exact null distribution. Building it takes
// some 1.5 million steps at 50 against 50 (it grows as m^2 n^2), each adding two non-negative
// probabilities, so nothing cancels and even the far tails keep their full relative precision.
inline constexpr std::size_t kExactLargestSide = 50;

// Whether a test rejects at level `alpha`: p < alpha. A p within a relative 1e-9 of alpha counts as
// alpha itself, so that rounding cannot reject an exact p of 0.05 at 1 - 0.95 (0.05000000000000004).
bool Rejects(double p, double alpha);

struct MannWhitneyResult {
  double U = 0;  // x's statistic: pairs with x > y plus half the tied pairs
  double P = 1;  // two-sided
  RankTestMethod Method = RankTestMethod::kUntested;
};

// Two-sided Mann-Whitney U test of x against y.
//  - Exact when neither side has more than kExactLargestSide values and the pooled values are all
//    distinct: p = min(1, 2 min(P(U <= u), P(U >= u))).
//  - Otherwise the normal approximation: z = (max(U, m n - U) - m n / 2 - 0.5) / sigma, with sigma^2 =
//    m n / 12 ((N + 1) - sum(t^3 - t) / (N (N - 1))) over the groups of t tied pooled values, and
//    p = min(1, 2 P(Z >= z)).
// Every value equal (zero variance): p = 1, no evidence either way. An empty side: U = 0, p = 1 and
// kUntested.
MannWhitneyResult MannWhitney(const std::vector<double>& x, const std::vector<double>& y);

struct ShiftEstimate {
  double Estimate = 0;  // Hodges-Lehmann: the median of the pairwise differences y_j - x_i
  double Low = -std::numeric_limits<double>::infinity();
  double High = std::numeric_limits<double>::infinity();
  double AchievedConfidence = 1;  // exact method: 1 - P(reject) under the null; else as asked
  RankTestMethod Method = RankTestMethod::kUntested;
};

// The shift d that takes x to y (y - d looks like x), with the interval of the shifts that the test
// above, run on (x, y - d), does not reject at alpha = 1 - confidence (0 < confidence < 1). For a shift
// between two neighbouring distinct differences the test's U is the number of differences below it
// and the only ties left are those within each sample, so the method is chosen for that: exact when
// neither side is larger than kExactLargestSide and neither has tied values (ties between the sides do
// not count, unlike MannWhitney). The interval is [D(k), D(mn + 1 - k)] in the sorted differences,
// with k the smallest count the test does not reject; when it rejects no shift at all (1 against 1,
// or 1 against 39 at 95 %), Low = -inf and High = +inf. Low == High, the estimate, when every count it
// accepts falls within one run of equal differences: data on a grid too coarse for their spread (say
// timer ticks), where it rejects every shift between differences and, with the ties across the samples
// that shift makes, possibly that one too. Read that as unresolved rather than as an exact shift.
// An empty side: estimate 0, unbounded interval, achieved confidence 1 and kUntested.
ShiftEstimate HodgesLehmannShift(const std::vector<double>& x, const std::vector<double>& y,
                                 double confidence = 0.95);

// The k-th smallest (1 <= k <= m n; std::out_of_range otherwise) of the m n differences y_j - x_i,
// found without forming them: expected O((m + n) log(m n)) time and O(m + n) memory.
double KthSmallestDifference(const std::vector<double>& x, const std::vector<double>& y, std::size_t k);

// Holm's step-down adjusted p-values, in the order given: the i-th smallest p becomes the largest of
// (count - j) p(j) over j <= i, capped at 1.
std::vector<double> HolmAdjust(const std::vector<double>& p);

struct KruskalWallisResult {
  double H = 0;  // corrected for ties
  double P = 1;
  std::size_t Groups = 0;  // the non-empty groups compared; degrees of freedom Groups - 1
};

// Kruskal-Wallis H test: H from the midranks of the pooled values, divided by 1 - sum(t^3 - t) /
// (N^3 - N) for the ties, and p = P(chi-square with Groups - 1 degrees of freedom >= H). Empty groups
// are left out; fewer than two groups left, or every value equal: H = 0, p = 1.
KruskalWallisResult KruskalWallis(const std::vector<std::vector<double>>& groups);

// P(X >= x) for X chi-square distributed with `degreesOfFreedom` (> 0): the regularized upper
// incomplete gamma Q(dof / 2, x / 2). 1 for x <= 0.
double ChiSquareSurvival(double x, double degreesOfFreedom);

// The smallest two-sided p the exact rank test can give for sizes n and m: 2 / C(n + m, n), capped
// at 1 (4 against 4: 2 / 70 = 0.0286). 0 once C(n + m, n) is beyond a double.
double SmallestTwoSidedP(std::size_t n, std::size_t m);

// The smallest count per side n for which `comparisons` Holm-adjusted tests can reject at `alpha`,
// that is Rejects(comparisons * SmallestTwoSidedP(n, n), alpha): Holm's first step tests the smallest
// p at alpha / comparisons. 14 metrics at 0.05 need 6. 0 when alpha <= 0 (never reached).
std::size_t CountPerSideToReach(double alpha, std::size_t comparisons);
