/*
 * Builds the detailed report's run record: the typed arguments, volume and low-priority flag come
 * from the settings, and the cycle, timing, sampling and agent choices from the plan.
 */
#include "run/reported_run.h"

ReportedRun ReportedRunOf(const RunSettings& settings, const RunPlan& plan) {
  ReportedRun run;
  run.Arguments = settings.Arguments;
  run.Volume = settings.Volume;
  run.Cycles = plan.Cycles;
  run.DetectionMode = plan.DetectionMode;
  run.ScaleFactor = plan.ScaleFactor;
  run.DurationSeconds = plan.DurationSeconds;
  run.SettleWaitMs = plan.SettleWaitMs;
  run.Sampling = plan.Sampling;
  run.ReportAllAgents = plan.ReportAllAgents;
  run.LowPriority = settings.LowPriority;
  return run;
}
