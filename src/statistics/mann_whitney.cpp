#include "statistics/mann_whitney.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "statistics/as_double.h"
#include "statistics/distributions.h"
#include "statistics/ranks.h"

double AsymptoticP(double u, std::size_t m, std::size_t n, double tieTerm) {
  const double pairs = AsDouble(m) * AsDouble(n);
  const double total = AsDouble(m + n);
  const double variance = pairs / 12.0 * ((total + 1.0) - tieTerm / (total * (total - 1.0)));
  if (!(variance > 0.0)) return 1.0;  // every value tied: no evidence either way
  const double z = (std::max(u, pairs - u) - pairs / 2.0 - 0.5) / std::sqrt(variance);
  return std::min(1.0, NormalTwoSidedP(z));
}

// Recurrence on the pooled largest value: an x with probability i / (i + j), when it exceeds all j
// values of y and adds j to U; a y otherwise, adding nothing. Only k <= m n / 2 is ever needed, and
// the recurrence reaches only smaller k, so every row stops there.
std::vector<double> ExactLowerCumulative(std::size_t m, std::size_t n) {
  const std::size_t half = m * n / 2;
  const std::size_t width = half + 1;
  // Row j of `previous`: P(U = k) with i - 1 values of x and j of y; of `current`: with i and j. A
  // row is written up to min(i j, half) and stays zero beyond, as it only ever grows.
  std::vector<double> previous((n + 1) * width, 0.0);
  std::vector<double> current((n + 1) * width, 0.0);
  for (std::size_t j = 0; j <= n; ++j) previous[j * width] = 1.0;  // no x: U = 0
  current[0] = 1.0;                                                // no y: U = 0
  for (std::size_t i = 1; i <= m; ++i) {
    for (std::size_t j = 1; j <= n; ++j) {
      const double xLargest = AsDouble(i) / AsDouble(i + j);
      const double yLargest = AsDouble(j) / AsDouble(i + j);
      const double* withoutThatX = &previous[j * width];
      const double* withoutThatY = &current[(j - 1) * width];
      double* row = &current[j * width];
      const std::size_t top = std::min(i * j, half);
      for (std::size_t k = 0; k <= top; ++k) {
        row[k] = yLargest * withoutThatY[k] + (k >= j ? xLargest * withoutThatX[k - j] : 0.0);
      }
    }
    std::swap(previous, current);
  }
  std::vector<double> cumulative(previous.begin() + static_cast<std::ptrdiff_t>(n * width), previous.end());
  std::partial_sum(cumulative.begin(), cumulative.end(), cumulative.begin());
  return cumulative;
}

double ExactP(const std::vector<double>& lowerCumulative, std::size_t u, std::size_t pairs) {
  return std::min(1.0, 2.0 * lowerCumulative[std::min(u, pairs - u)]);
}

MannWhitneyResult MannWhitney(const std::vector<double>& x, const std::vector<double>& y) {
  MannWhitneyResult result;
  if (x.empty() || y.empty()) return result;
  const std::size_t m = x.size();
  const std::size_t n = y.size();
  const GroupRanks ranks = RankPooled({&x, &y});
  result.U = ranks.RankSums[0] - AsDouble(m) * AsDouble(m + 1) / 2.0;
  const bool exact = m <= kExactLargestSide && n <= kExactLargestSide && ranks.TieTerm == 0.0;
  if (exact) {
    result.Method = RankTestMethod::kExact;
    result.P = ExactP(ExactLowerCumulative(m, n), static_cast<std::size_t>(result.U), m * n);
  } else {
    result.Method = RankTestMethod::kAsymptotic;
    result.P = AsymptoticP(result.U, m, n, ranks.TieTerm);
  }
  return result;
}

const char* RankTestMethodName(RankTestMethod method) {
  switch (method) {
    case RankTestMethod::kExact:
      return "exact";
    case RankTestMethod::kAsymptotic:
      return "asymptotic";
    case RankTestMethod::kUntested:
      break;
  }
  return "untested";
}

namespace {

constexpr double kRejectionTolerance = 1e-9;

}  // namespace

bool Rejects(double p, double alpha) { return p < alpha * (1.0 - kRejectionTolerance); }

double SmallestTwoSidedP(std::size_t n, std::size_t m) {
  // C(n + m, n) as a running product of C(large + i, i): each step's product divides exactly, so it
  // stays an exact integer while it fits in 53 bits, and rounds by no more than an ulp a step after.
  const std::size_t smaller = std::min(n, m);
  const std::size_t larger = std::max(n, m);
  double ways = 1.0;
  for (std::size_t i = 1; i <= smaller; ++i)
    ways = ways * static_cast<double>(larger + i) / static_cast<double>(i);
  return std::min(1.0, 2.0 / ways);
}

std::size_t CountPerSideToReach(double alpha, std::size_t comparisons) {
  if (!(alpha > 0.0)) return 0;
  // Ends a little past n = 500 at the latest, where C(2n, n) leaves the double range and the p is 0.
  for (std::size_t n = 1;; ++n) {
    if (Rejects(static_cast<double>(comparisons) * SmallestTwoSidedP(n, n), alpha)) return n;
  }
}
