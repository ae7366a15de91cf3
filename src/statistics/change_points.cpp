#include "statistics/change_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "statistics/as_double.h"
#include "statistics/distributions.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMostRefinementRounds = 20;

struct Settings {
  std::size_t MinimumSegment = 5;
  double Metrics = 1;
  double Alpha = 0.05;
  double Confidence = 0.95;
  std::size_t MostTried = 50;
};

Settings Normalized(const ChangePointOptions& options) {
  Settings settings;
  settings.MinimumSegment = std::max<std::size_t>(options.MinimumSegment, 2);
  settings.Metrics = AsDouble(std::max<std::size_t>(options.MetricsSearched, 1));
  settings.Alpha = options.Alpha;
  settings.Confidence = options.Confidence;
  settings.MostTried = std::max<std::size_t>(options.MostCandidatesTried, 1);
  return settings;
}

// Once a series' first scan found a change the series is known to move, so its pieces and its changes
// answer for that series alone: the other series searched no longer share their alpha. Counting them
// there too lost one of two steps in short histories, where every window is a few runs a side.
Settings WithinSeries(Settings settings) {
  settings.Metrics = 1;
  return settings;
}

// A segment of the series: values [Begin, Begin + Size).
struct Segment {
  const double* Begin = nullptr;
  std::size_t Size = 0;
};

// Count, mean and sum of squares about the mean, by two passes.
struct Sample {
  double Count = 0;
  double Mean = 0;
  double Squares = 0;
};

Sample Describe(const double* first, const double* last) {
  Sample sample;
  sample.Count = AsDouble(static_cast<std::size_t>(last - first));
  if (sample.Count == 0) return sample;
  double sum = 0;
  for (const double* value = first; value != last; ++value) sum += *value;
  sample.Mean = sum / sample.Count;
  for (const double* value = first; value != last; ++value) {
    sample.Squares += (*value - sample.Mean) * (*value - sample.Mean);
  }
  return sample;
}

// Two samples as one; every term is non-negative, so nothing cancels.
Sample Combined(const Sample& a, const Sample& b) {
  if (a.Count == 0) return b;
  if (b.Count == 0) return a;
  Sample sample;
  sample.Count = a.Count + b.Count;
  sample.Mean = (a.Count * a.Mean + b.Count * b.Mean) / sample.Count;
  const double gap = a.Mean - b.Mean;
  sample.Squares = a.Squares + b.Squares + a.Count * b.Count / sample.Count * gap * gap;
  return sample;
}

// t^2 of the pooled two-sample t test: 0 (p = 1) where a side has fewer than 2 values or the means
// agree exactly, +infinity (p = 0) where they differ and nothing varies within the sides.
double PooledTSquared(const Sample& a, const Sample& b) {
  if (a.Count < 2 || b.Count < 2) return 0.0;
  const double gap = b.Mean - a.Mean;
  if (gap == 0) return 0.0;
  const double squares = a.Squares + b.Squares;
  if (!(squares > 0)) return std::numeric_limits<double>::infinity();
  const double degrees = a.Count + b.Count - 2.0;
  return gap * gap / (squares / degrees * (1.0 / a.Count + 1.0 / b.Count));
}

double PooledP(const Sample& a, const Sample& b) {
  return StudentTTwoSidedP(std::sqrt(PooledTSquared(a, b)), a.Count + b.Count - 2.0);
}

// The inside [start, end) of a segment and the rest of it.
struct Split {
  Sample Inside;
  Sample Outside;
};

Split Describe(const Segment& segment, std::size_t start, std::size_t end) {
  const double* begin = segment.Begin;
  return {Describe(begin + start, begin + end),
          Combined(Describe(begin, begin + start), Describe(begin + end, begin + segment.Size))};
}

double CandidateP(const Segment& segment, std::size_t start, std::size_t end) {
  const Split split = Describe(segment, start, end);
  return PooledP(split.Outside, split.Inside);
}

// The largest p of the same test with any one run of the smaller side left out (the inside on equal
// sizes): the smallest t^2, as every such test has the same degrees of freedom. By running sums: the
// smaller side less its k-th value is its values before k and after k combined, each grown one value at
// a time, so the whole costs O(n) and no term of it cancels.
double JackknifeP(const Segment& segment, std::size_t start, std::size_t end) {
  const Split split = Describe(segment, start, end);
  const bool insideSmaller = split.Inside.Count <= split.Outside.Count;
  std::vector<double> smaller;
  smaller.reserve(insideSmaller ? end - start : segment.Size - (end - start));
  for (std::size_t index = 0; index < segment.Size; ++index) {
    const bool inside = index >= start && index < end;
    if (inside == insideSmaller) smaller.push_back(segment.Begin[index]);
  }
  const Sample& larger = insideSmaller ? split.Outside : split.Inside;
  const std::size_t count = smaller.size();
  std::vector<Sample> after(count + 1);  // after[k]: the values from k on
  for (std::size_t k = count; k-- > 0;) after[k] = Combined(Sample{1, smaller[k], 0}, after[k + 1]);
  double weakest = std::numeric_limits<double>::infinity();
  Sample before;  // the values before k
  for (std::size_t k = 0; k < count; ++k) {
    weakest = std::min(weakest, PooledTSquared(larger, Combined(before, after[k + 1])));
    before = Combined(before, Sample{1, smaller[k], 0});
  }
  return StudentTTwoSidedP(std::sqrt(weakest), AsDouble(segment.Size) - 3.0);
}

// A candidate of a scan, ranked by its between-pieces sum of squares B.
struct Ranked {
  double Between = 0;
  std::size_t Start = 0;
  std::size_t End = 0;
};

// Larger B first; on equal B the earliest start, then end.
bool RanksBefore(const Ranked& a, const Ranked& b) {
  if (a.Between != b.Between) return a.Between > b.Between;
  if (a.Start != b.Start) return a.Start < b.Start;
  return a.End < b.End;
}

// Keeps the best `most` candidates offered, in a heap whose front is the weakest of them.
void Offer(std::vector<Ranked>& kept, std::size_t most, const Ranked& candidate) {
  if (kept.size() < most) {
    kept.push_back(candidate);
    std::push_heap(kept.begin(), kept.end(), RanksBefore);
  } else if (RanksBefore(candidate, kept.front())) {
    std::pop_heap(kept.begin(), kept.end(), RanksBefore);
    kept.back() = candidate;
    std::push_heap(kept.begin(), kept.end(), RanksBefore);
  }
}

struct Ranking {
  std::size_t OneChangeCandidates = 0;
  std::size_t TwoChangeCandidates = 0;
  std::vector<Ranked> OneChange;   // best first
  std::vector<Ranked> TwoChanges;  // best first
};

Ranking Sorted(Ranking ranking) {
  std::sort_heap(ranking.OneChange.begin(), ranking.OneChange.end(), RanksBefore);
  std::sort_heap(ranking.TwoChanges.begin(), ranking.TwoChanges.end(), RanksBefore);
  return ranking;
}

// Every candidate's B = n S^2 / (n_in n_out) from prefix sums of the values less the segment's mean:
// the splits, and with `twoChanges` the inside segments of at most kLongestInside runs.
Ranking Rank(const Segment& segment, std::size_t minimum, std::size_t most, bool twoChanges) {
  const std::size_t n = segment.Size;
  Ranking ranking;
  if (n < 2 * minimum) return ranking;
  const Sample whole = Describe(segment.Begin, segment.Begin + n);
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t index = 0; index < n; ++index)
    prefix[index + 1] = prefix[index] + (segment.Begin[index] - whole.Mean);
  const double total = AsDouble(n);
  const auto between = [&](std::size_t start, std::size_t end) {
    const double inside = AsDouble(end - start);
    const double sum = prefix[end] - prefix[start];
    return total * sum * sum / (inside * (total - inside));
  };
  for (std::size_t end = minimum; end + minimum <= n; ++end) {
    Offer(ranking.OneChange, most, {between(0, end), 0, end});
    ++ranking.OneChangeCandidates;
  }
  if (!twoChanges) return Sorted(std::move(ranking));
  for (std::size_t start = minimum; start + 2 * minimum <= n; ++start) {
    const std::size_t last = std::min(n - minimum, start + kLongestInsideSegment);
    for (std::size_t end = start + minimum; end <= last; ++end) {
      Offer(ranking.TwoChanges, most, {between(start, end), start, end});
      ++ranking.TwoChangeCandidates;
    }
  }
  return Sorted(std::move(ranking));
}

// The factor Bonferroni multiplies a candidate's p by: 2 x candidates of its kind x metrics.
double Factor(std::size_t candidates, const Settings& settings) {
  return 2.0 * AsDouble(candidates) * settings.Metrics;
}

struct Tried {
  std::size_t Start = 0;
  std::size_t End = 0;
  double Factor = 1;
  double P = 1;
};

// The first candidate that passes both bars, in order of q, or none.
std::optional<std::pair<std::size_t, std::size_t>> FindInSegment(const Segment& segment,
                                                                 const Settings& settings) {
  const Ranking ranking = Rank(segment, settings.MinimumSegment, settings.MostTried, true);
  const double oneFactor = Factor(ranking.OneChangeCandidates, settings);
  const double twoFactor = Factor(ranking.TwoChangeCandidates, settings);
  // Within a kind q follows the ranking, so the two lists are merged from their heads, a p at a time.
  std::size_t nextOne = 0;
  std::size_t nextTwo = 0;
  const auto tried = [&](const std::vector<Ranked>& list, std::size_t index, double factor) {
    if (index >= list.size()) return std::optional<Tried>();
    const Ranked& candidate = list[index];
    return std::optional<Tried>(
        Tried{candidate.Start, candidate.End, factor, CandidateP(segment, candidate.Start, candidate.End)});
  };
  std::optional<Tried> headOne = tried(ranking.OneChange, nextOne, oneFactor);
  std::optional<Tried> headTwo = tried(ranking.TwoChanges, nextTwo, twoFactor);
  for (std::size_t count = 0; count < settings.MostTried && (headOne || headTwo); ++count) {
    const bool takeOne =
        headOne && (!headTwo || headOne->P * headOne->Factor <= headTwo->P * headTwo->Factor);
    const Tried candidate = takeOne ? *headOne : *headTwo;
    if (takeOne) {
      headOne = tried(ranking.OneChange, ++nextOne, oneFactor);
    } else {
      headTwo = tried(ranking.TwoChanges, ++nextTwo, twoFactor);
    }
    if (!(candidate.P * candidate.Factor < settings.Alpha)) break;
    if (JackknifeP(segment, candidate.Start, candidate.End) * candidate.Factor < settings.Alpha) {
      return std::make_pair(candidate.Start, candidate.End);
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> Segmentation(const std::vector<double>& series, const Settings& settings) {
  std::vector<std::size_t> changes;
  std::vector<std::pair<std::size_t, std::size_t>> pending{{0, series.size()}};
  const Settings within = WithinSeries(settings);
  while (!pending.empty()) {
    const auto [start, end] = pending.back();
    pending.pop_back();
    if (end - start < 2 * settings.MinimumSegment) continue;
    const bool first = start == 0 && end == series.size();
    const auto found = FindInSegment({series.data() + start, end - start}, first ? settings : within);
    if (!found) continue;
    std::vector<std::size_t> bounds{start};
    if (found->first > 0) bounds.push_back(start + found->first);
    bounds.push_back(start + found->second);
    bounds.push_back(end);
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
      if (piece > 0) changes.push_back(bounds[piece]);
      pending.emplace_back(bounds[piece], bounds[piece + 1]);
    }
  }
  std::sort(changes.begin(), changes.end());
  return changes;
}

// The window of change k: from the previous change (or the start) to the next (or the end).
std::pair<std::size_t, std::size_t> Window(const std::vector<std::size_t>& changes, std::size_t k,
                                           std::size_t size) {
  return {k > 0 ? changes[k - 1] : 0, k + 1 < changes.size() ? changes[k + 1] : size};
}

// The split of [start, end) with the largest B and at least `minimum` values a side (the earliest of
// equal ones).
std::size_t BestSplit(const std::vector<double>& series, std::size_t start, std::size_t end,
                      std::size_t minimum) {
  const Ranking ranking = Rank({series.data() + start, end - start}, minimum, 1, false);
  return start + ranking.OneChange.front().End;
}

// A change's jackknife q in its window, uncapped (the largest is dropped first).
double WindowJackknifeQ(const std::vector<double>& series, std::size_t start, std::size_t change,
                        std::size_t end, const Settings& settings) {
  const std::size_t minimum = settings.MinimumSegment;
  if (change - start < minimum || end - change < minimum) return 1.0;
  const std::size_t splits = end - start - 2 * minimum + 1;
  return JackknifeP({series.data() + start, end - start}, 0, change - start) * Factor(splits, settings);
}

void Refine(const std::vector<double>& series, std::vector<std::size_t>& changes, const Settings& settings) {
  while (!changes.empty()) {
    for (int round = 0; round < kMostRefinementRounds; ++round) {
      bool moved = false;
      for (std::size_t k = 0; k < changes.size(); ++k) {
        const auto [start, end] = Window(changes, k, series.size());
        const std::size_t best = BestSplit(series, start, end, settings.MinimumSegment);
        if (best != changes[k]) {
          changes[k] = best;
          moved = true;
        }
      }
      if (!moved) break;
    }
    std::size_t weakest = 0;
    double weakestQ = -1;
    for (std::size_t k = 0; k < changes.size(); ++k) {
      const auto [start, end] = Window(changes, k, series.size());
      const double q = WindowJackknifeQ(series, start, changes[k], end, settings);
      if (q > weakestQ) {
        weakest = k;
        weakestQ = q;
      }
    }
    if (weakestQ < settings.Alpha) return;
    changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(weakest));
  }
}

ChangePoint Describe(const std::vector<double>& series, std::size_t start, std::size_t change,
                     std::size_t end, const Settings& settings) {
  ChangePoint point;
  point.FirstRunAfter = change;
  point.BeforeStart = start;
  point.AfterEnd = end;
  const double* values = series.data();
  const Sample before = Describe(values + start, values + change);
  const Sample after = Describe(values + change, values + end);
  point.Step = after.Mean - before.Mean;
  const double beforeShare = before.Squares / (before.Count - 1.0) / before.Count;  // s_a^2 / n_a
  const double afterShare = after.Squares / (after.Count - 1.0) / after.Count;
  point.StandardError = std::sqrt(beforeShare + afterShare);
  if (point.StandardError > 0) {
    point.DegreesOfFreedom =
        (beforeShare + afterShare) * (beforeShare + afterShare) /
        (beforeShare * beforeShare / (before.Count - 1.0) + afterShare * afterShare / (after.Count - 1.0));
    const double critical = StudentTUpperQuantile((1.0 - settings.Confidence) / 2.0, point.DegreesOfFreedom);
    point.Low = point.Step - critical * point.StandardError;
    point.High = point.Step + critical * point.StandardError;
  } else {
    point.DegreesOfFreedom = kNaN;
    point.Low = point.High = point.Step;
  }
  const std::size_t splits = end - start - 2 * settings.MinimumSegment + 1;
  point.AdjustedP = std::min(1.0, PooledP(before, after) * Factor(splits, settings));
  point.JackknifeAdjustedP = std::min(1.0, WindowJackknifeQ(series, start, change, end, settings));
  return point;
}

ScanCandidate Candidate(const Segment& segment, const Ranked& ranked, double factor) {
  ScanCandidate candidate;
  candidate.Start = ranked.Start;
  candidate.End = ranked.End;
  candidate.P = CandidateP(segment, ranked.Start, ranked.End);
  candidate.AdjustedP = std::min(1.0, candidate.P * factor);
  candidate.JackknifeP = JackknifeP(segment, ranked.Start, ranked.End);
  candidate.JackknifeAdjustedP = std::min(1.0, candidate.JackknifeP * factor);
  return candidate;
}

}  // namespace

SegmentScan ScanSegment(const std::vector<double>& values, const ChangePointOptions& options) {
  const Settings settings = Normalized(options);
  const Segment segment{values.data(), values.size()};
  const Ranking ranking = Rank(segment, settings.MinimumSegment, 1, true);
  SegmentScan scan;
  scan.OneChangeCandidates = ranking.OneChangeCandidates;
  scan.TwoChangeCandidates = ranking.TwoChangeCandidates;
  if (!ranking.OneChange.empty()) {
    scan.BestOneChange =
        Candidate(segment, ranking.OneChange.front(), Factor(ranking.OneChangeCandidates, settings));
  }
  if (!ranking.TwoChanges.empty()) {
    scan.BestTwoChanges =
        Candidate(segment, ranking.TwoChanges.front(), Factor(ranking.TwoChangeCandidates, settings));
  }
  return scan;
}

ChangePointSearch FindChangePoints(const std::vector<double>& series, const ChangePointOptions& options) {
  const Settings settings = Normalized(options);
  ChangePointSearch search;
  if (series.size() < 2 * settings.MinimumSegment) {
    search.TooFewRuns = true;
    return search;
  }
  std::vector<std::size_t> changes = Segmentation(series, settings);
  const Settings within = WithinSeries(settings);
  Refine(series, changes, within);
  for (std::size_t k = 0; k < changes.size(); ++k) {
    const auto [start, end] = Window(changes, k, series.size());
    search.Changes.push_back(Describe(series, start, changes[k], end, within));
  }
  return search;
}
