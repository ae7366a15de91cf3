/*
 * Runs the metrics after parsing. It first holds a named event as a single-instance guard, then
 * builds a runner on the volume and a process snapshot, and obtains the plan, either fixed or
 * fitted to a duration. A dry run prints that plan and stops; otherwise every cycle runs, the
 * times are summed (as the mean of one iteration when a duration was given), and agent
 * correlations are accounted when sampling. The report is then written, and the exit status shows
 * whether all of the output was written.
 */
#include "run/run_driver.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "agents/correlation.h"
#include "agents/image_names.h"
#include "agents/process_snapshot.h"
#include "common/unique_handle.h"
#include "metrics/metric_runner.h"
#include "planning/duration_fit.h"
#include "planning/iteration_plan.h"
#include "report/reports.h"

namespace {

// With waiting, up to 120 tries a second apart, so about two minutes before giving up.
constexpr int kGuardTriesWhenWaiting = 120;
constexpr DWORD kGuardRetryMs = 1000;

// The instance event exists, for other instances, as long as this handle stays open.
struct InstanceGuard {
  UniqueHandle Event;
  int ExitStatus = kExitSuccess;  // 2 or 3 when the guard was not taken
};

// If the event already existed, another instance holds it. The handle is closed before sleeping so
// that this process does not itself keep the event alive; if it did, the event would outlive the
// other instance and every retry would find it. One try, or 120 with waiting, ends in the
// already-running status. Failing to create the event at all ends in the guard-failed status.
InstanceGuard TakeInstanceGuard(bool waitForRunningInstance) {
  int triesLeft = waitForRunningInstance ? kGuardTriesWhenWaiting : 1;
  for (;;) {
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, kInstanceEventName));
    if (!event) return InstanceGuard{UniqueHandle(), kExitGuardFailed};
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return InstanceGuard{std::move(event), kExitSuccess};
    event.reset();
    if (--triesLeft == 0) return InstanceGuard{UniqueHandle(), kExitAlreadyRunning};
    ::Sleep(kGuardRetryMs);
  }
}

// Without a duration, the plan is the base counts scaled by the factor. With one, a calibration
// cycle is timed with no sampling and no settle wait, and the counts are fitted to the duration
// from it.
MetricPlan ObtainPlan(MetricRunner& runner, const RunSettings& settings, std::int32_t settleWaitMs) {
  if (settings.Duration == 0) return BuildMetricPlan(settings.DetectionMode, settings.ScaleFactor);
  const CalibrationCycle calibrate = [&](const MetricPlan& calibrationPlan) {
    return RunCycle(runner, settings.ExecutablePath, settings.SelectedMetrics, false, 0, calibrationPlan);
  };
  return FitPlanToDuration(calibrate, settings.DetectionMode, settings.Duration, settleWaitMs,
                           settings.SelectedMetrics, settings.CycleCount);
}

}  // namespace

int RunMetrics(const RunSettings& settings, OutputStream& out) {
  const InstanceGuard guard = TakeInstanceGuard(settings.WaitForRunningInstance);
  if (guard.ExitStatus != kExitSuccess) return guard.ExitStatus;

  const std::int32_t settleWaitMs = SettleWaitMs(settings);
  auto runner = std::make_unique<MetricRunner>(settings.Volume, TakeProcessSnapshot());
  const MetricPlan plan = ObtainPlan(*runner, settings, settleWaitMs);

  if (settings.DryRun) {
    WritePlan(out, plan, settings.JsonOutput);
    return out.AllWritten() ? kExitSuccess : kExitOutputIncomplete;
  }

  std::vector<CycleResult> cycles;
  // Capped: a huge "-c" must not fail on one giant allocation before its first cycle.
  constexpr std::int32_t kCyclesReservedAtMost = 1024;
  cycles.reserve(static_cast<std::size_t>(std::min(settings.CycleCount, kCyclesReservedAtMost)));
  for (std::int32_t cycle = 0; cycle < settings.CycleCount; ++cycle) {
    cycles.push_back(RunCycle(*runner, settings.ExecutablePath, settings.SelectedMetrics,
                              settings.CollectAgentActivity, settleWaitMs, plan));
  }
  runner.reset();

  MetricTotals totals;
  for (const CycleResult& cycle : cycles) {
    for (const auto& [name, seconds] : cycle.Times) totals[name] += seconds;
  }
  if (settings.Duration != 0) AverageOverIterations(totals, plan, settings.CycleCount);

  CorrelationCounts counts;
  AgentWeights weights;
  if (settings.CollectAgentActivity) AccountCorrelations(cycles, settings.ReportAllAgents, counts, weights);

  WriteReport(out, settings.JsonOutput, totals, weights, counts, settings.CycleCount, settings.TabularOutput,
              GetProcessImageName);
  return out.AllWritten() ? kExitSuccess : kExitOutputIncomplete;
}
