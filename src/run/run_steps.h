#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "agents/correlation.h"
#include "common/cycle_result.h"
#include "common/metric_plan.h"
#include "planning/duration_fit.h"
#include "report/output_stream.h"
#include "report/reports.h"
#include "run/command_line.h"
#include "run/run_plan.h"

// The arithmetic and printing steps of a run, free of Windows so they are tested natively. Each step
// takes the run's plan whole and picks what it needs from it: the driver hands on nothing of its own.

// The plan in the dry-run form: a small JSON object, or with JSON off one line of counts, in the order
// of DryRunOrder (common/fixed_form_order.h).
void WritePlan(OutputStream& out, const MetricPlan& plan, bool jsonOutput);

// Each metric's seconds summed over the cycles; with `perIteration` (a duration was given) turned
// into the mean seconds of one iteration over all the cycles.
MetricTotals TotalMetricTimes(const std::vector<CycleResult>& cycles, const MetricPlan& plan,
                              bool perIteration);

// The plan the cycles follow: the base counts scaled by the factor; with a duration, the normal counts
// unscaled or, in detection mode, counts of the run's metrics fitted to the duration from one cycle of
// `calibrate`. `fit`, when given, receives how the plan was fitted (only with a duration).
MetricPlan ObtainPlan(const RunPlan& run, const CalibrationCycle& calibrate,
                      std::optional<DurationFit>* fit = nullptr);

// What the report is written from.
struct RunTallies {
  MetricTotals Totals;
  AgentAttributions Attributions;  // each agent at each metric, tested once; none without sampling ("-tn")
  CorrelationCounts Counts;        // the accounting's, from the attributions
  AgentWeights Weights;
};

// The totals of the cycles and, when agents were sampled, the agents attributed and accounted.
RunTallies TallyRun(const std::vector<CycleResult>& cycles, const MetricPlan& plan, const RunPlan& run);

// The fixed report form the run asked for, its agents picked over the run's cycle count.
void WriteRunReport(OutputStream& out, const RunPlan& run, const RunTallies& tallies,
                    const ImageNameLookup& imageNameOf);
