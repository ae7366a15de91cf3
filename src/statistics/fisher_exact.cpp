/*
 * Sums Fisher's upper hypergeometric tail term by term, each term built from log-gamma binomials
 * and exponentiated alone.
 */
#include "statistics/fisher_exact.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double LogFactorial(std::int64_t n) { return std::lgamma(static_cast<double>(n) + 1.0); }

double LogChoose(std::int64_t n, std::int64_t k) {
  return LogFactorial(n) - LogFactorial(k) - LogFactorial(n - k);
}

}  // namespace

double FisherExactGreaterP(std::int64_t after, std::int64_t afterTotal, std::int64_t before,
                           std::int64_t beforeTotal) {
  if (after < 0 || before < 0 || after > afterTotal || before > beforeTotal)
    return std::numeric_limits<double>::quiet_NaN();
  // No trials on a side, or no events after, gives p = 1.
  if (afterTotal == 0 || beforeTotal == 0 || after == 0) return 1.0;
  const std::int64_t total = afterTotal + beforeTotal;
  const std::int64_t events = after + before;
  // After 1 of 32 against 0 of 32: K = 1, the sum runs x = 1 only, C(63, 31) / C(64, 32) = 0.5.
  const std::int64_t highest = std::min(events, afterTotal);
  const double all = LogChoose(total, afterTotal);
  double p = 0;
  for (std::int64_t x = after; x <= highest; ++x)
    p += std::exp(LogChoose(events, x) + LogChoose(total - events, afterTotal - x) - all);
  // Rounding in the summed terms can push p slightly above 1.
  return std::min(p, 1.0);
}
