#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compare/comparison/comparison.h"

// The rank test on every cycle pooled (--unit cycles): what the tests written for its figures compare
// with, one report a side giving it enough samples.
inline CompareOptions RankTestOnCycles() {
  CompareOptions options;
  options.Unit = UnitChoice::kCycles;
  return options;
}

// The comparison of the metric named; a test failure when there is none.
inline const MetricComparison& MetricOf(const Comparison& comparison, const std::string& name) {
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Name == name) return metric;
  }
  ADD_FAILURE() << name;
  return comparison.Metrics.front();
}
