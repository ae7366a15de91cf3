#include "run/run_steps.h"

#include <algorithm>

#include "common/numeric.h"
#include "planning/duration_fit.h"

void WritePlan(OutputStream& out, const MetricPlan& plan, bool jsonOutput) {
  if (jsonOutput) out << "{" << EndLine;
  bool first = true;
  for (const auto& [name, count] : plan) {
    if (!first) out << ",";
    first = false;
    if (jsonOutput) out << "   \"" << name << "\":";
    out << count;
    if (jsonOutput) out << EndLine;
  }
  if (jsonOutput) out << "}";
  out << EndLine;
}

MetricTotals TotalMetricTimes(const std::vector<CycleResult>& cycles, const MetricPlan& plan,
                              bool perIteration) {
  MetricTotals totals;
  for (const CycleResult& cycle : cycles) {
    for (const auto& [name, seconds] : cycle.Times) totals[name] += seconds;
  }
  const auto cycleCount = static_cast<std::int32_t>(std::min<std::size_t>(cycles.size(), INT32_MAX));
  if (perIteration) AverageOverIterations(totals, plan, cycleCount);
  return totals;
}
