#pragma once

#include <cstddef>

// A distribution-free confidence interval for a median, from the order statistics of the sample: the
// true median lies below the k-th smallest of n values with probability P(B < k), B binomial(n, 1/2),
// so the k-th smallest and the k-th largest hold it with probability 1 - 2 P(B <= k - 1), whatever the
// values' distribution. The benchmarks state their ratios over rounds with it.
struct MedianInterval {
  std::size_t Low = 0;   // index of the lower bound in the sorted sample (k - 1)
  std::size_t High = 0;  // index of the upper bound (n - k)
  double Coverage = 0;   // 1 - 2 P(B <= k - 1), exact
};

// The narrowest such interval whose coverage is at least `confidence` (0 < confidence < 1) for a
// sample of `n` values: the largest k with 2 P(B <= k - 1) <= 1 - confidence. Where even the smallest
// and the largest value hold the median with less than `confidence` (n below 6 at 95 %), those two,
// with the coverage they have, so that a caller states it rather than a confidence the rounds cannot
// carry. n = 0 gives {0, 0, 0}.
MedianInterval MedianConfidenceInterval(std::size_t n, double confidence);
