#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "agents/agent_naming_win32.h"
#include "agents/correlation.h"
#include "common/activity.h"
#include "common/cycle_result.h"
#include "metrics/disk_metrics_win32.h"
#include "planning/duration_fit.h"
#include "report/detailed_report.h"
#include "run/command_line.h"
#include "run/run_plan.h"
#include "run/run_steps.h"

// What the driver observes during a run for the detailed report, which only the run can tell: how long
// it waited for another instance, when it started once it held the guard, how the plan was fitted to a
// duration, the busy agents' names as they were sampled, and the volume's geometry, read before the
// runner goes and only for this report.
struct RunObservations {
  double GuardWaitSeconds = 0;
  std::uint64_t StartFileTime = 0;  // 100 ns units since 1601-01-01 UTC
  std::uint64_t StartNs = 0;        // steady clock
  std::optional<DurationFit> Fit;   // with a duration only
  AgentNames Names;
  bool VolumeReadable = false;
  std::uint32_t VolumeError = 0;
  VolumeGeometry Volume;
  bool SampledEachProcess = false;  // some sample fell back to opening each agent
};

// The detailed report of a finished run: the agents' identities and the machine read now, the rest as
// the run left it.
DetailedReport MakeDetailedReport(const RunSettings& settings, const RunPlan& runPlan,
                                  const RunObservations& observed, const MetricPlan& plan,
                                  std::vector<CycleResult> cycles, RunTallies tallies);
