#include "statistics/hodges_lehmann.h"

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>

#include "statistics/as_double.h"
#include "statistics/distributions.h"
#include "statistics/mann_whitney.h"
#include "statistics/ranks.h"

namespace {

// The k-th smallest (1-based) difference ys[j] - xs[i] of two ascending samples. The differences form
// a matrix that grows along each row (y ascending) and shrinks down each column (x ascending); rounding
// is monotone, so the computed differences do too. The answer stays among each row's candidate columns
// [first, end): everything left of them is below it, everything right of them above. A random
// candidate as pivot, counted against in one walk down the rows, cuts the candidates by a constant
// share on average; once they are as few as the values, they are picked from directly.
double SelectDifference(const std::vector<double>& xs, const std::vector<double>& ys, std::size_t k) {
  const std::size_t m = xs.size();
  const std::size_t n = ys.size();
  std::vector<std::size_t> first(m, 0);
  std::vector<std::size_t> end(m, n);
  std::vector<std::size_t> below(m);
  std::vector<std::size_t> atOrBelow(m);
  std::mt19937_64 random(20240611);  // fixed: the same input always takes the same steps
  for (;;) {
    std::size_t candidates = 0;
    std::size_t excludedBelow = 0;
    for (std::size_t i = 0; i < m; ++i) {
      candidates += end[i] - first[i];
      excludedBelow += first[i];
    }
    if (candidates <= m + n) {
      std::vector<double> left;
      left.reserve(candidates);
      for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = first[i]; j < end[i]; ++j) left.push_back(ys[j] - xs[i]);
      }
      const auto nth = left.begin() + static_cast<std::ptrdiff_t>(k - excludedBelow - 1);
      std::nth_element(left.begin(), nth, left.end());
      return *nth;
    }

    std::size_t pick = std::uniform_int_distribution<std::size_t>(0, candidates - 1)(random);
    std::size_t row = 0;
    while (pick >= end[row] - first[row]) {
      pick -= end[row] - first[row];
      ++row;
    }
    const double pivot = ys[first[row] + pick] - xs[row];

    // A larger x shifts each row's boundary to the right only: one pass for both counts.
    std::size_t less = 0;
    std::size_t lessOrEqual = 0;
    for (std::size_t i = 0, strict = 0, loose = 0; i < m; ++i) {
      while (strict < n && ys[strict] - xs[i] < pivot) ++strict;
      while (loose < n && ys[loose] - xs[i] <= pivot) ++loose;
      below[i] = strict;
      atOrBelow[i] = loose;
      less += strict;
      lessOrEqual += loose;
    }
    if (k <= less) {
      for (std::size_t i = 0; i < m; ++i) end[i] = std::min(end[i], below[i]);
    } else if (k > lessOrEqual) {
      for (std::size_t i = 0; i < m; ++i) first[i] = std::max(first[i], atOrBelow[i]);
    } else {
      return pivot;
    }
  }
}

// The smallest count c in [0, half] the test accepts, given the p of each count; p grows with c on
// that range and p(half) = 1.
std::size_t SmallestAcceptedCount(std::size_t half, double alpha,
                                  const std::function<double(std::size_t)>& pAt) {
  std::size_t low = 0;
  std::size_t high = half;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (Rejects(pAt(middle), alpha)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

ShiftEstimate HodgesLehmannShift(const std::vector<double>& x, const std::vector<double>& y,
                                 double confidence) {
  ShiftEstimate result;
  if (x.empty() || y.empty()) return result;
  std::vector<double> xs = x;
  std::vector<double> ys = y;
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const std::size_t m = xs.size();
  const std::size_t n = ys.size();
  const std::size_t pairs = m * n;
  const std::size_t half = pairs / 2;

  result.Estimate = pairs % 2 == 1
                        ? SelectDifference(xs, ys, half + 1)
                        : (SelectDifference(xs, ys, half) + SelectDifference(xs, ys, half + 1)) / 2.0;

  // Between two neighbouring distinct differences the test on (x, y - d) sees as U the count c of
  // differences below d, and p depends on c through max(c, m n - c): it accepts the counts [k, m n - k].
  const double alpha = 1.0 - confidence;
  std::size_t k = 0;
  if (m <= kExactLargestSide && n <= kExactLargestSide && !HasTies(xs) && !HasTies(ys)) {
    result.Method = RankTestMethod::kExact;
    const std::vector<double> lowerCumulative = ExactLowerCumulative(m, n);
    k = SmallestAcceptedCount(half, alpha,
                              [&](std::size_t count) { return ExactP(lowerCumulative, count, pairs); });
    // It rejects the counts below k and their mirror images above m n - k.
    result.AchievedConfidence = k == 0 ? 1.0 : 1.0 - 2.0 * lowerCumulative[k - 1];
  } else {
    result.Method = RankTestMethod::kAsymptotic;
    const double tieTerm = RankPooled({&xs}).TieTerm + RankPooled({&ys}).TieTerm;
    k = SmallestAcceptedCount(half, alpha,
                              [&](std::size_t count) { return AsymptoticP(AsDouble(count), m, n, tieTerm); });
    result.AchievedConfidence = confidence;
  }
  if (k > 0) {
    // The gaps with counts k .. m n - k span from D(k) to D(m n - k + 1).
    result.Low = SelectDifference(xs, ys, k);
    result.High = SelectDifference(xs, ys, pairs + 1 - k);
  }
  return result;
}

double KthSmallestDifference(const std::vector<double>& x, const std::vector<double>& y, std::size_t k) {
  if (k == 0 || k > x.size() * y.size()) throw std::out_of_range("no such pairwise difference");
  std::vector<double> xs = x;
  std::vector<double> ys = y;
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  return SelectDifference(xs, ys, k);
}
