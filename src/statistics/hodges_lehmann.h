#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "statistics/mann_whitney.h"

// The shift between a baseline sample and a candidate sample: the Hodges-Lehmann estimate and the
// interval of the shifts the Mann-Whitney test does not reject. The comparison passes natural
// logarithms of seconds per iteration, so a shift is a ratio of times. Every sample holds finite
// values only: the caller drops NaN and infinities first, nothing here checks for them.

struct ShiftEstimate {
  double Estimate = 0;  // Hodges-Lehmann: the median of the pairwise differences y_j - x_i
  double Low = -std::numeric_limits<double>::infinity();
  double High = std::numeric_limits<double>::infinity();
  double AchievedConfidence = 1;  // exact method: 1 - P(reject) under the null; else as asked
  RankTestMethod Method = RankTestMethod::kUntested;
};

// The shift d that takes x to y (y - d looks like x), with the interval of the shifts that the test
// MannWhitney, run on (x, y - d), does not reject at alpha = 1 - confidence (0 < confidence < 1). For
// a shift between two neighbouring distinct differences the test's U is the number of differences
// below it and the only ties left are those within each sample, so the method is chosen for that:
// exact when neither side is larger than kExactLargestSide and neither has tied values (ties between
// the sides do not count, unlike MannWhitney). The interval is [D(k), D(mn + 1 - k)] in the sorted
// differences, with k the smallest count the test does not reject; when it rejects no shift at all (1
// against 1, or 1 against 39 at 95 %), Low = -inf and High = +inf. Low == High, the estimate, when
// every count it accepts falls within one run of equal differences: data on a grid too coarse for
// their spread (say timer ticks), where it rejects every shift between differences and, with the ties
// across the samples that shift makes, possibly that one too. Read that as unresolved rather than as
// an exact shift. An empty side: estimate 0, unbounded interval, achieved confidence 1 and kUntested.
ShiftEstimate HodgesLehmannShift(const std::vector<double>& x, const std::vector<double>& y,
                                 double confidence = 0.95);

// The k-th smallest (1 <= k <= m n; std::out_of_range otherwise) of the m n differences y_j - x_i,
// found without forming them: expected O((m + n) log(m n)) time and O(m + n) memory.
double KthSmallestDifference(const std::vector<double>& x, const std::vector<double>& y, std::size_t k);
