#include "statistics/median_interval.h"

#include <cmath>

namespace {

// P(B = j) for B binomial(n, 1/2), from the logarithms so that no 2^-n underflows for large n.
double HalfBinomialProbability(std::size_t n, std::size_t j) {
  const auto count = static_cast<double>(n);
  const auto at = static_cast<double>(j);
  return std::exp(std::lgamma(count + 1) - std::lgamma(at + 1) - std::lgamma(count - at + 1) -
                  count * std::log(2.0));
}

}  // namespace

MedianInterval MedianConfidenceInterval(std::size_t n, double confidence) {
  if (n == 0) return {};
  const double tail = (1.0 - confidence) / 2.0;
  // below = P(B <= k - 1), grown one k at a time while the next k still keeps each tail within bounds.
  std::size_t k = 1;
  double below = HalfBinomialProbability(n, 0);
  while (2 * k <= n) {
    const double next = below + HalfBinomialProbability(n, k);
    if (next > tail) break;
    below = next;
    ++k;
  }
  return MedianInterval{k - 1, n - k, 1.0 - 2.0 * below};
}
