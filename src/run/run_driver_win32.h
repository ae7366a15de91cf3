#pragma once

#include <cstdint>
#include <vector>

#include "agents/correlation.h"
#include "common/activity.h"
#include "common/cycle_result.h"
#include "metrics/disk_metrics_win32.h"
#include "report/detailed_report.h"
#include "report/output_stream.h"
#include "run/command_line.h"

// The whole run after parsing: guard, snapshot, runner, plan, cycles, accounting, report. Returns the
// exit status (run/exit_status.h).
int RunMetrics(const RunSettings& settings, OutputStream& out);

// What the detailed report states of the run that only the run can read: when it started, and the
// volume and snapshot, read before the runner goes.
struct DetailedFacts {
  std::uint64_t StartFileTime = 0;
  std::uint64_t StartNs = 0;  // steady clock
  bool VolumeReadable = false;
  std::uint32_t VolumeError = 0;
  VolumeGeometry Volume;
  ProcessSnapshot Snapshot;
};

// The detailed report of a finished run: the agents' identities and the machine read now, the rest as
// the run left it.
DetailedReport MakeDetailedReport(const RunSettings& settings, const DetailedFacts& facts,
                                  std::int32_t settleWaitMs, const MetricPlan& plan,
                                  std::vector<CycleResult> cycles, CorrelationCounts counts,
                                  AgentWeights weights);
