#pragma once

#include <cstdint>
#include <vector>

#include "agents/correlation.h"
#include "common/activity.h"
#include "common/cycle_result.h"
#include "metrics/disk_metrics_win32.h"
#include "report/detailed_report.h"
#include "run/command_line.h"
#include "run/run_plan.h"

// What the driver observes during a run for the detailed report, which only the run can tell: when it
// started, and the volume and snapshot, read before the runner goes.
struct RunObservations {
  std::uint64_t StartFileTime = 0;  // 100 ns units since 1601-01-01 UTC
  std::uint64_t StartNs = 0;        // steady clock
  bool VolumeReadable = false;
  std::uint32_t VolumeError = 0;
  VolumeGeometry Volume;
  ProcessSnapshot Snapshot;
};

// The detailed report of a finished run: the agents' identities and the machine read now, the rest as
// the run left it.
DetailedReport MakeDetailedReport(const RunSettings& settings, const RunPlan& runPlan,
                                  const RunObservations& observed, const MetricPlan& plan,
                                  std::vector<CycleResult> cycles, CorrelationCounts counts,
                                  AgentWeights weights);
