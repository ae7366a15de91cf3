#pragma once

#include <optional>
#include <vector>

#include "compare/reading/run_record.h"

// One run's level for a metric, as the comparison, the history and the fleet tables all take it: its
// times per iteration above zero (a time of zero, nothing timed, has no logarithm), in cycle order, the
// mean of their logarithms and their median.
struct RunLevel {
  std::vector<double> Times;
  double MeanLog = 0;
  double MedianSeconds = 0;
};

// None when no cycle has a time above zero.
std::optional<RunLevel> LevelOf(const MetricRecord& metric);
