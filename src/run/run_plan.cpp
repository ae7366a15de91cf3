/*
 * Derives a run's plan once from the parsed settings. It holds the catalogue's selected metrics in
 * run order, the guard tries, the settle wait and the counts. It also picks the report form and
 * records what that form asks of the run.
 */
#include "run/run_plan.h"

#include <algorithm>

#include "common/metric_catalogue.h"
#include "common/numeric.h"

namespace {
constexpr double kSettleWaitPerFactorMs = 25.0;
constexpr std::int32_t kMinimumSettleWaitMs = 10;
}  // namespace

std::int32_t SettleWaitMs(const RunSettings& settings) {
  if (!settings.CollectAgentActivity) return 0;
  // The product is truncated, not rounded: factor 0.5 gives 12.5 and so 12, and factor 0.2 gives
  // 5, which is raised to 10. The tests pin NaN and negative factors at 10, and huge ones at the
  // int32 maximum.
  return std::max(SaturatingTruncate(settings.ScaleFactor * kSettleWaitPerFactorMs), kMinimumSettleWaitMs);
}

ReportForm ChooseReportForm(const RunSettings& settings) {
  if (settings.DetailedReport) return ReportForm::kDetailed;
  if (settings.TabularOutput) return ReportForm::kTabular;
  return settings.JsonOutput ? ReportForm::kSummary : ReportForm::kRaw;
}

RunPlan PlanRun(const RunSettings& settings) {
  RunPlan plan;
  plan.Metrics = MetricsInRunOrder(settings.SelectedMetrics);
  plan.GuardTries = settings.WaitForRunningInstance ? kGuardTriesWhenWaiting : 1;
  plan.SettleWaitMs = SettleWaitMs(settings);
  plan.Cycles = settings.CycleCount;
  plan.Sampling = settings.CollectAgentActivity;
  plan.ReportAllAgents = settings.ReportAllAgents;
  plan.DetectionMode = settings.DetectionMode;
  plan.DurationSeconds = settings.Duration;
  plan.ScaleFactor = settings.ScaleFactor;
  plan.DryRun = settings.DryRun;
  plan.PlanAsJson = settings.JsonOutput;
  plan.PerIterationTotals = settings.Duration != 0;
  plan.Form = ChooseReportForm(settings);
  // Both flags follow from the form alone, so only the detailed form keeps the boot-sector error
  // unprinted and names agents between cycles.
  plan.PrintsBootSectorError = plan.Form != ReportForm::kDetailed;
  plan.NamesAgents = plan.Form == ReportForm::kDetailed;
  return plan;
}
