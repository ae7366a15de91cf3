#pragma once

#include <cstddef>

// --- The rank statistics' p-values: the normal tail and chi-square's survival.

// 2 P(Z >= z) for Z standard normal: erfc(z / sqrt 2), exact in the far tail where 1 - Phi(z) would
// cancel. Above 1 for z below 0 (a two-sided p is then capped at 1 by its caller).
double NormalTwoSidedP(double z);

// P(X >= x) for X chi-square distributed with `degreesOfFreedom` (> 0): the regularized upper
// incomplete gamma Q(dof / 2, x / 2). 1 for x <= 0.
double ChiSquareSurvival(double x, double degreesOfFreedom);

// --- (end of the rank statistics' p-values)

// The distributions the comparison's t test, its intervals and the change-point scan need: the
// regularized incomplete beta function and, through it, Student's t and the F distribution, for any
// positive degrees of freedom (Welch's are not whole numbers). Each figure keeps its full relative
// precision in the far tails (a p of 1e-30 is as exact as one of 0.3): nothing is found as one minus
// a number close to one where the answer is small.
//
// Arguments outside a function's domain (a degree of freedom that is not positive, NaN) give NaN.

// I_x(a, b) = B(x; a, b) / B(a, b) for a, b > 0: 0 for x <= 0, 1 for x >= 1. The continued fraction
// of the incomplete beta (modified Lentz, to the last bit) where x < (a + 1) / (a + b + 2), else
// 1 - I_{1-x}(b, a), so the fraction always converges fast and the subtraction only ever meets a
// result that is not small. Its front factor x^a (1-x)^b / (a B(a, b)) is formed from the logarithms
// of x / x0 and (1-x) / (1-x0) about the mode-like point x0 = a / (a + b), with Stirling's series for
// the gamma functions, so large a and b (a t test on 10^6 degrees of freedom) cost no precision to
// the cancelling logarithms of huge gamma values.
double RegularizedIncompleteBeta(double x, double a, double b);

// P(F > f) for F distributed with d1 and d2 degrees of freedom: I_x(d2 / 2, d1 / 2) at
// x = d2 / (d2 + d1 f), with 1 - x = d1 f / (d2 + d1 f) formed directly (not as 1 - x). 1 for
// f <= 0, 0 for f = +infinity.
double FSurvival(double f, double d1, double d2);

// The two-sided p of Student's t on df degrees of freedom: P(|T| >= |t|) = I_x(df / 2, 1 / 2) at
// x = df / (df + t^2) (no subtraction: tiny p stay exact). 1 at t = 0; 0 where t^2 is beyond a double
// (|t| > 1.3e154).
double StudentTTwoSidedP(double t, double df);

// P(T <= t): 1 - p / 2 for t >= 0 and p / 2 below, p the two-sided p of t.
double StudentTCdf(double t, double df);

// P(T > t), the upper tail: p / 2 for t >= 0 and 1 - p / 2 below.
double StudentTUpperTail(double t, double df);

// The t whose upper tail is `upperTail`: P(T > t) = upperTail, so the two-sided critical value at
// level alpha is StudentTUpperQuantile(alpha / 2, df) and the bar Bonferroni sets over m tests is
// StudentTUpperQuantile(alpha / (2 m), df). Passing the tail itself, not 1 - tail, keeps its
// precision when it is small. For 0 < upperTail < 1/2: the root of ln P(T > t) = ln upperTail by
// Newton's method on t (the density is the derivative), kept within a bracket it halves when a step
// would leave it, to the last bit of t. 0 at 1/2; above it, minus the quantile of 1 - upperTail;
// +infinity at 0 and -infinity at 1.
double StudentTUpperQuantile(double upperTail, double df);
