#pragma once

#include <cstdint>
#include <vector>

#include "common/cycle_result.h"
#include "common/metric_plan.h"
#include "report/output_stream.h"
#include "run/command_line.h"

// The arithmetic and printing steps of a run, free of Windows so they are tested natively.

// The plan in the dry-run form: a small JSON object, or with JSON off one line of counts.
void WritePlan(OutputStream& out, const MetricPlan& plan, bool jsonOutput);

// Each metric's seconds summed over the cycles; with `perIteration` (a duration was given) turned
// into the mean seconds of one iteration over all the cycles.
MetricTotals TotalMetricTimes(const std::vector<CycleResult>& cycles, const MetricPlan& plan,
                              bool perIteration);
