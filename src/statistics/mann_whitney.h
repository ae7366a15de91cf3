#pragma once

#include <cstddef>
#include <vector>

// The Mann-Whitney U test of a baseline sample against a candidate sample, and the null distribution
// of U it shares with the shift's interval (hodges_lehmann.h), which inverts it. The comparison passes
// natural logarithms of seconds per iteration. Every sample holds finite values only: the caller drops
// NaN and infinities first, nothing here checks for them.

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

// P(U <= k) for k = 0 .. floor(m n / 2), m values of x against n of y, every arrangement of the pooled
// ranks equally likely.
std::vector<double> ExactLowerCumulative(std::size_t m, std::size_t n);

// The exact two-sided p of x's statistic u (a whole count of the m n pairs), from ExactLowerCumulative.
double ExactP(const std::vector<double>& lowerCumulative, std::size_t u, std::size_t pairs);

// The two-sided p of the normal approximation for x's statistic u, continuity 0.5, ties corrected by
// `tieTerm` (sum(t^3 - t) over the tie groups).
double AsymptoticP(double u, std::size_t m, std::size_t n, double tieTerm);

// --- Sizes and levels: what a rank test on so many values can reach.

// Whether a test rejects at level `alpha`: p < alpha. A p within a relative 1e-9 of alpha counts as
// alpha itself, so that rounding cannot reject an exact p of 0.05 at 1 - 0.95 (0.05000000000000004).
bool Rejects(double p, double alpha);

// The smallest two-sided p the exact rank test can give for sizes n and m: 2 / C(n + m, n), capped
// at 1 (4 against 4: 2 / 70 = 0.0286). 0 once C(n + m, n) is beyond a double.
double SmallestTwoSidedP(std::size_t n, std::size_t m);

// The smallest count per side n for which `comparisons` Holm-adjusted tests can reject at `alpha`,
// that is Rejects(comparisons * SmallestTwoSidedP(n, n), alpha): Holm's first step tests the smallest
// p at alpha / comparisons. 14 metrics at 0.05 need 6. 0 when alpha <= 0 (never reached).
std::size_t CountPerSideToReach(double alpha, std::size_t comparisons);
