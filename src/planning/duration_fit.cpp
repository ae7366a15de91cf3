/*
 * Fits each metric's iteration count to a run's duration. In detection mode FitPlanToDuration runs
 * one calibration cycle of 20 iterations for every catalogue metric, shares the duration out with
 * PerMetricBudget, and divides that budget by each measured time per iteration through
 * FittedCount. AverageOverIterations later turns the run's summed seconds into the mean of one
 * iteration, using the same plan.
 */
#include "planning/duration_fit.h"

#include <algorithm>

#include "common/metric_catalogue.h"
#include "common/numeric.h"
#include "planning/iteration_plan.h"

double PerMetricBudget(std::int32_t durationSeconds, std::int32_t settleWaitMs, std::int32_t metricCount,
                       std::int32_t cycleCount) {
  const double totalMs = static_cast<double>(durationSeconds) * 1000.0;
  // Each metric in each cycle pays two settle waits. With 25 ms, 14 metrics and 4 cycles that is
  // 25 x 2 x 14 x 4 = 2800 ms, which leaves 57200 ms for 56 metric cycles, about 1021.4 ms each.
  const double waitingMs = static_cast<double>(settleWaitMs) * kSettleWaitsPerMetric *
                           static_cast<double>(metricCount) * static_cast<double>(cycleCount);
  const double share =
      (totalMs - waitingMs) / (static_cast<double>(cycleCount) * static_cast<double>(metricCount));
  return share > kMinimumPerMetricBudgetMs ? share : kMinimumPerMetricBudgetMs;
}

std::int32_t FittedCount(double budgetMs, double perIterationMs) {
  return std::max(SaturatingTruncate(budgetMs / perIterationMs), kMinimumFittedCount);
}

MetricPlan FitPlanToDuration(const CalibrationCycle& runCalibrationCycle, bool detectionMode,
                             std::int32_t durationSeconds, std::int32_t settleWaitMs,
                             const std::vector<std::wstring>& metrics, std::int32_t cycleCount,
                             DurationFit* fit) {
  const auto metricCount = static_cast<std::int32_t>(std::min<std::size_t>(metrics.size(), INT32_MAX));
  if (fit != nullptr) *fit = DurationFit{detectionMode, metricCount, 0.0, {}};
  if (!detectionMode) return BuildMetricPlan(false, 1.0);

  MetricPlan plan = BuildMetricPlan(true, 0.0);
  // A factor of 0 sets every count to 1, and each is then raised to 20, so every catalogue metric
  // is calibrated. Metrics outside `metrics` are never refitted below and keep 20.
  for (auto& entry : plan) entry.second = kCalibrationIterations;

  const CycleResult calibration = runCalibrationCycle(plan);
  const double budgetMs = PerMetricBudget(durationSeconds, settleWaitMs, metricCount, cycleCount);
  if (fit != nullptr) {
    fit->BudgetMs = budgetMs;
    fit->CalibrationSeconds = calibration.Times;
  }

  for (const auto& [name, seconds] : calibration.Times) {
    // A metric that took 0.2 s for its 20 iterations costs 10 ms each, so a 1021.4 ms budget fits
    // 102 iterations.
    const double perIterationMs = seconds * 1000.0 / kCalibrationIterations;
    if (std::find(metrics.begin(), metrics.end(), name) == metrics.end()) continue;
    plan[name] = FittedCount(budgetMs, perIterationMs);
  }
  return plan;
}

void AverageOverIterations(MetricTotals& totals, const MetricPlan& plan, std::int32_t cycleCount) {
  for (const auto& [name, iterations] : plan) {
    auto total = totals.find(name);
    if (total == totals.end()) continue;
    total->second /= static_cast<double>(cycleCount) * static_cast<double>(iterations);
  }
}
