#pragma once

#include <cstdint>

// Fisher's exact test, one-sided, of whether a share rose: `after` of `afterTotal` against `before` of
// `beforeTotal`. With the margins fixed, the count after is hypergeometric, and
//   p = P(X >= after) = sum_{x = after}^{min(K, n)} C(K, x) C(N - K, n - x) / C(N, n),
// N = beforeTotal + afterTotal, K = before + after, n = afterTotal: each term from log-gamma on its
// own (no term is found by subtracting from one, so a tiny p keeps its relative precision), the sum
// capped at 1. 1 where a side has no trials or nothing happened after. Counts outside 0..total give NaN.
double FisherExactGreaterP(std::int64_t after, std::int64_t afterTotal, std::int64_t before,
                           std::int64_t beforeTotal);
