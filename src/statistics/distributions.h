#pragma once

#include <cstddef>

// --- The rank statistics' p-values: the normal tail, chi-square's survival, when a p rejects, and
// --- the least p the exact rank test can give.

// Whether a test rejects at level `alpha`: p < alpha. A p within a relative 1e-9 of alpha counts as
// alpha itself, so that rounding cannot reject an exact p of 0.05 at 1 - 0.95 (0.05000000000000004).
bool Rejects(double p, double alpha);

// 2 P(Z >= z) for Z standard normal: erfc(z / sqrt 2), exact in the far tail where 1 - Phi(z) would
// cancel. Above 1 for z below 0 (a two-sided p is then capped at 1 by its caller).
double NormalTwoSidedP(double z);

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

// --- (end of the rank statistics' p-values)
