#include "statistics/distributions.h"

#include <algorithm>
#include <cmath>

// --- The rank statistics' p-values: the normal tail, chi-square's survival, when a p rejects, and
// --- the least p the exact rank test can give.

namespace {

constexpr double kRejectionTolerance = 1e-9;

}  // namespace

bool Rejects(double p, double alpha) { return p < alpha * (1.0 - kRejectionTolerance); }

double NormalTwoSidedP(double z) { return std::erfc(z / std::sqrt(2.0)); }

double ChiSquareSurvival(double x, double degreesOfFreedom) {
  if (!(x > 0.0)) return 1.0;
  const double a = degreesOfFreedom / 2.0;
  const double halfX = x / 2.0;
  const double logPrefactor = a * std::log(halfX) - halfX - std::lgamma(a);
  constexpr double kSmallestStep = 1e-16;
  constexpr int kMaximumSteps = 10000;
  if (halfX < a + 1.0) {
    // The series of the lower part P(a, x) converges fast here, and Q = 1 - P stays away from 0.
    double term = 1.0 / a;
    double sum = term;
    for (int step = 1; step < kMaximumSteps; ++step) {
      term *= halfX / (a + static_cast<double>(step));
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kSmallestStep) break;
    }
    return std::max(0.0, 1.0 - sum * std::exp(logPrefactor));
  }
  // Q(a, x) directly by its continued fraction (modified Lentz), accurate far into the tail.
  constexpr double kTiny = 1e-300;
  double b = halfX + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double fraction = d;
  for (int step = 1; step < kMaximumSteps; ++step) {
    const double an = -static_cast<double>(step) * (static_cast<double>(step) - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double factor = d * c;
    fraction *= factor;
    if (std::fabs(factor - 1.0) < kSmallestStep) break;
  }
  return std::exp(logPrefactor) * fraction;
}

double SmallestTwoSidedP(std::size_t n, std::size_t m) {
  // C(n + m, n) as a running product of C(large + i, i): each step's product divides exactly, so it
  // stays an exact integer while it fits in 53 bits, and rounds by no more than an ulp a step after.
  const std::size_t smaller = std::min(n, m);
  const std::size_t larger = std::max(n, m);
  double ways = 1.0;
  for (std::size_t i = 1; i <= smaller; ++i) ways = ways * static_cast<double>(larger + i) / static_cast<double>(i);
  return std::min(1.0, 2.0 / ways);
}

std::size_t CountPerSideToReach(double alpha, std::size_t comparisons) {
  if (!(alpha > 0.0)) return 0;
  // Ends a little past n = 500 at the latest, where C(2n, n) leaves the double range and the p is 0.
  for (std::size_t n = 1;; ++n) {
    if (Rejects(static_cast<double>(comparisons) * SmallestTwoSidedP(n, n), alpha)) return n;
  }
}

// --- (end of the rank statistics' p-values)
