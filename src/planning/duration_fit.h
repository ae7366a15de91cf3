#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/cycle_result.h"
#include "common/metric_plan.h"

inline constexpr std::int32_t kCalibrationIterations = 20;
inline constexpr std::int32_t kMinimumFittedCount = 10;
inline constexpr double kMinimumPerMetricBudgetMs = 100.0;
// One settle wait before and one after each metric of each cycle.
inline constexpr std::int32_t kSettleWaitsPerMetric = 2;

// How a plan was fitted to a duration, for the record.
struct DurationFit {
  bool Calibrated = false;          // detection mode: a calibration cycle measured the metrics
  std::int32_t MetricCount = 0;     // the metrics the duration was shared among
  double BudgetMs = 0;              // each metric's share of one cycle (calibrated only)
  MetricTotals CalibrationSeconds;  // each calibrated metric's seconds for its 20 iterations
};

// Runs one cycle of the given plan with sampling off and no settle wait (the metric runner's
// RunCycle with the run's executable path and metrics bound in).
using CalibrationCycle = std::function<CycleResult(const MetricPlan&)>;

// Milliseconds one metric may take in one cycle: an equal share of the duration left after the
// settle waits, at least 100 ms. Computed in double, so large inputs cannot overflow.
double PerMetricBudget(std::int32_t durationSeconds, std::int32_t settleWaitMs, std::int32_t metricCount,
                       std::int32_t cycleCount);

// How many iterations of `perIterationMs` fit in `budgetMs`: at least 10, at most the 32-bit limit
// (a zero calibration time gives the limit).
std::int32_t FittedCount(double budgetMs, double perIterationMs);

// Outside detection mode the normal plan unscaled; in detection mode one calibration cycle of 20
// iterations per metric, then the count of each of `metrics` (the run's: the duration is shared among
// them) sized to the budget. `fit`, when given, receives how the plan was fitted.
MetricPlan FitPlanToDuration(const CalibrationCycle& runCalibrationCycle, bool detectionMode,
                             std::int32_t durationSeconds, std::int32_t settleWaitMs,
                             const std::vector<std::wstring>& metrics, std::int32_t cycleCount,
                             DurationFit* fit = nullptr);

// Turns summed seconds into the mean seconds of one iteration.
void AverageOverIterations(MetricTotals& totals, const MetricPlan& plan, std::int32_t cycleCount);
