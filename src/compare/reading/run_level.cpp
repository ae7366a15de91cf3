/*
 * Summarises a metric for comparison from its positive per-iteration times, giving the mean of
 * their logarithms and their median.
 */
#include "compare/reading/run_level.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "statistics/descriptive.h"

std::optional<RunLevel> LevelOf(const MetricRecord& metric) {
  RunLevel level;
  level.Times = PerIterationSeconds(metric);
  // !(value > 0) drops NaN as well as zero and negative times, keeping std::log finite.
  level.Times.erase(
      std::remove_if(level.Times.begin(), level.Times.end(), [](double value) { return !(value > 0); }),
      level.Times.end());
  if (level.Times.empty()) return std::nullopt;
  double sum = 0;
  for (const double time : level.Times) sum += std::log(time);
  level.MeanLog = sum / static_cast<double>(level.Times.size());
  level.MedianSeconds = Median(level.Times);
  return level;
}
