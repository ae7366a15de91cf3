/*
 * Carries out the platform-free steps of a run, each one reading the RunPlan whole. ObtainPlan
 * gives the counts the driver's cycles follow. TallyRun sums their times and, when sampling,
 * attributes and accounts the agents. WritePlan or WriteRunReport then prints the result.
 */
#include "run/run_steps.h"

#include <algorithm>

#include "common/fixed_form_order.h"
#include "common/numeric.h"
#include "planning/duration_fit.h"
#include "planning/iteration_plan.h"

void WritePlan(OutputStream& out, const MetricPlan& plan, bool jsonOutput) {
  if (jsonOutput) out << "{" << EndLine;
  std::vector<std::wstring> names;
  for (const auto& entry : plan) names.push_back(entry.first);
  // A comma precedes every name but the first, so in JSON each later entry's line starts with it.
  // With JSON off, the counts join on one line, as in 5000,1.
  bool first = true;
  for (const std::wstring& name : DryRunOrder(names)) {
    if (!first) out << ",";
    first = false;
    if (jsonOutput) out << "   \"" << name << "\":";
    out << plan.at(name);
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
  // The vector's size is clamped to INT32_MAX so the narrowing cannot wrap. With no cycles, the
  // totals stay empty and there is nothing to average.
  const auto cycleCount = static_cast<std::int32_t>(std::min<std::size_t>(cycles.size(), INT32_MAX));
  if (perIteration) AverageOverIterations(totals, plan, cycleCount);
  return totals;
}

MetricPlan ObtainPlan(const RunPlan& run, const CalibrationCycle& calibrate,
                      std::optional<DurationFit>* fit) {
  if (run.DurationSeconds == 0) return BuildMetricPlan(run.DetectionMode, run.ScaleFactor);
  // A DurationFit is emplaced only on the duration path, so the caller's optional stays empty when
  // no fit took place.
  return FitPlanToDuration(calibrate, run.DetectionMode, run.DurationSeconds, run.SettleWaitMs, run.Metrics,
                           run.Cycles, fit == nullptr ? nullptr : &fit->emplace());
}

RunTallies TallyRun(const std::vector<CycleResult>& cycles, const MetricPlan& plan, const RunPlan& run) {
  RunTallies tallies;
  tallies.Totals = TotalMetricTimes(cycles, plan, run.PerIterationTotals);
  if (run.Sampling) {
    tallies.Attributions = AttributeAgents(cycles, run.Metrics, run.ReportAllAgents);
    AccountCorrelations(tallies.Attributions, tallies.Counts, tallies.Weights);
  }
  return tallies;
}

void WriteRunReport(OutputStream& out, const RunPlan& run, const RunTallies& tallies,
                    const ImageNameLookup& imageNameOf) {
  WriteReport(out, run.Form, tallies.Totals, tallies.Weights, tallies.Counts, run.Cycles, imageNameOf);
}
