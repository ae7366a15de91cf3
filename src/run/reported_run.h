#pragma once

#include "report/detailed_report.h"
#include "run/command_line.h"
#include "run/run_plan.h"

// The detailed report's record of how the run was asked for and set up, from its settings and plan.
// What only the run itself learns (when it started, how long it took, whether the volume could be
// read) the driver adds.
ReportedRun ReportedRunOf(const RunSettings& settings, const RunPlan& plan);
