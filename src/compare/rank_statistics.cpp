#include "compare/rank_statistics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <utility>

namespace {

constexpr double kRejectionTolerance = 1e-9;

double AsDouble(std::size_t value) { return static_cast<double>(value); }

bool HasTies(const std::vector<double>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

struct GroupRanks {
  std::vector<double> RankSums;  // per group, midranks of the pooled values
  double TieTerm = 0;            // of the pooled values
  std::size_t Total = 0;
};

GroupRanks RankPooled(const std::vector<const std::vector<double>*>& groups) {
  std::vector<std::pair<double, std::size_t>> pooled;  // value, group
  for (std::size_t group = 0; group < groups.size(); ++group) {
    for (const double value : *groups[group]) pooled.emplace_back(value, group);
  }
  std::sort(pooled.begin(), pooled.end());
  GroupRanks ranks;
  ranks.RankSums.assign(groups.size(), 0.0);
  ranks.Total = pooled.size();
  for (std::size_t start = 0; start < pooled.size();) {
    std::size_t end = start + 1;
    while (end < pooled.size() && pooled[end].first == pooled[start].first) ++end;
    // Positions start+1 .. end share their mean rank.
    const double midrank = AsDouble(start + 1 + end) / 2.0;
    for (std::size_t i = start; i < end; ++i) ranks.RankSums[pooled[i].second] += midrank;
    const double t = AsDouble(end - start);
    ranks.TieTerm += t * t * t - t;
    start = end;
  }
  return ranks;
}

// Two-sided p of the normal approximation for x's statistic u, continuity 0.5, ties corrected.
double AsymptoticP(double u, std::size_t m, std::size_t n, double tieTerm) {
  const double pairs = AsDouble(m) * AsDouble(n);
  const double total = AsDouble(m + n);
  const double variance = pairs / 12.0 * ((total + 1.0) - tieTerm / (total * (total - 1.0)));
  if (!(variance > 0.0)) return 1.0;  // every value tied: no evidence either way
  const double z = (std::max(u, pairs - u) - pairs / 2.0 - 0.5) / std::sqrt(variance);
  // 2 P(Z >= z) = erfc(z / sqrt 2), exact in the far tail where 1 - Phi(z) would cancel.
  return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

// P(U <= k) for k = 0 .. floor(m n / 2), every arrangement of the pooled ranks equally likely.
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
std::size_t SmallestAcceptedCount(std::size_t half, double alpha, const std::function<double(std::size_t)>& pAt) {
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

bool Rejects(double p, double alpha) { return p < alpha * (1.0 - kRejectionTolerance); }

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
    k = SmallestAcceptedCount(
        half, alpha, [&](std::size_t count) { return AsymptoticP(AsDouble(count), m, n, tieTerm); });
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

std::vector<double> HolmAdjust(const std::vector<double>& p) {
  const std::size_t count = p.size();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  std::vector<double> adjusted(count);
  double running = 0.0;
  for (std::size_t rank = 0; rank < count; ++rank) {
    const std::size_t index = order[rank];
    running = std::max(running, std::min(1.0, AsDouble(count - rank) * p[index]));
    adjusted[index] = running;
  }
  return adjusted;
}

KruskalWallisResult KruskalWallis(const std::vector<std::vector<double>>& groups) {
  std::vector<const std::vector<double>*> compared;
  for (const auto& group : groups) {
    if (!group.empty()) compared.push_back(&group);
  }
  KruskalWallisResult result;
  result.Groups = compared.size();
  if (compared.size() < 2) return result;
  const GroupRanks ranks = RankPooled(compared);
  const double total = AsDouble(ranks.Total);
  const double tieCorrection = 1.0 - ranks.TieTerm / (total * total * total - total);
  if (!(tieCorrection > 0.0)) return result;  // every value tied
  // 12 / (N (N + 1)) sum n_g (mean rank_g - (N + 1) / 2)^2: the same H as the textbook's
  // 12 / (N (N + 1)) sum R_g^2 / n_g - 3 (N + 1), without its cancellation when H is small.
  double spread = 0.0;
  for (std::size_t g = 0; g < compared.size(); ++g) {
    const double size = AsDouble(compared[g]->size());
    const double offset = ranks.RankSums[g] / size - (total + 1.0) / 2.0;
    spread += size * offset * offset;
  }
  result.H = 12.0 / (total * (total + 1.0)) * spread / tieCorrection;
  result.P = ChiSquareSurvival(result.H, AsDouble(compared.size() - 1));
  return result;
}

double ChiSquareSurvival(double x, double degreesOfFreedom) {
  if (!(x > 0.0)) return 1.0;
  const double a = degreesOfFreedom / 2.0;
  const double halfX = x / 2.0;
  const double logPrefactor = a * std::log(halfX) - halfX - std::lgamma(a);
  constexpr double kEpsilon = 1e-16;
  constexpr int kMaximumSteps = 10000;
  if (halfX < a + 1.0) {
    // The series of the lower part P(a, x) converges fast here, and Q = 1 - P stays away from 0.
    double term = 1.0 / a;
    double sum = term;
    for (int step = 1; step < kMaximumSteps; ++step) {
      term *= halfX / (a + static_cast<double>(step));
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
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
    if (std::fabs(factor - 1.0) < kEpsilon) break;
  }
  return std::exp(logPrefactor) * fraction;
}

double SmallestTwoSidedP(std::size_t n, std::size_t m) {
  // C(n + m, n) as a running product of C(large + i, i): each step's product divides exactly, so it
  // stays an exact integer while it fits in 53 bits, and rounds by no more than an ulp a step after.
  const std::size_t smaller = std::min(n, m);
  const std::size_t larger = std::max(n, m);
  double ways = 1.0;
  for (std::size_t i = 1; i <= smaller; ++i) ways = ways * AsDouble(larger + i) / AsDouble(i);
  return std::min(1.0, 2.0 / ways);
}

std::size_t CountPerSideToReach(double alpha, std::size_t comparisons) {
  if (!(alpha > 0.0)) return 0;
  // Ends a little past n = 500 at the latest, where C(2n, n) leaves the double range and the p is 0.
  for (std::size_t n = 1;; ++n) {
    if (Rejects(AsDouble(comparisons) * SmallestTwoSidedP(n, n), alpha)) return n;
  }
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
