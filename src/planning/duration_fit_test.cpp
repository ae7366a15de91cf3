#include "planning/duration_fit.h"

#include <gtest/gtest.h>

#include <limits>

#include "activity_builders.h"
#include "common/metric_catalogue.h"
#include "fixed_form_metrics.h"
#include "planning/iteration_plan.h"

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The duration less the settle waits (two of 25 ms around each metric in each cycle), shared among the
// metrics' cycles: 60 s over 14 metrics and 4 cycles is 60000 ms less 14 x 4 x 2 x 25 = 2800 ms of
// waits, over 14 x 4 = 56 metric cycles.
TEST(PerMetricBudget, WorkedExamples) {
  EXPECT_NEAR(PerMetricBudget(60, 25, 14, 4), (60000.0 - 2800.0) / 56.0, 1e-9);
  EXPECT_NEAR(PerMetricBudget(60, 0, 14, 4), 60000.0 / 56.0, 1e-9);
  EXPECT_DOUBLE_EQ(PerMetricBudget(10, 25, 2, 4), 1200.0);    // (10000 - 2 x 4 x 2 x 25) / 8
  EXPECT_DOUBLE_EQ(PerMetricBudget(10, 25, 14, 100), 100.0);  // waits alone exceed the duration
}

TEST(PerMetricBudget, LargeInputsDoNotOverflow) {
  // 32-bit products would wrap here; the budget must stay the true share.
  EXPECT_DOUBLE_EQ(PerMetricBudget(kInt32Max, 0, 1, 4), static_cast<double>(kInt32Max) * 1000.0 / 4.0);
  EXPECT_DOUBLE_EQ(PerMetricBudget(kInt32Max, kInt32Max, 14, kInt32Max), 100.0);
  EXPECT_GT(PerMetricBudget(3000000, 1, 1, 4), 7e8);
}

TEST(FittedCount, ClampedToTenAndTheIntegerRange) {
  EXPECT_EQ(FittedCount(1021.43, 10.0), 102);  // rounded down
  EXPECT_EQ(FittedCount(100.0, 50.0), 10);
  EXPECT_EQ(FittedCount(100.0, 0.0), kInt32Max);  // a calibration time of zero
  EXPECT_EQ(FittedCount(1e12, 1e-6), kInt32Max);  // quotient beyond 32 bits
  EXPECT_EQ(FittedCount(200.0, 1e300), 10);
}

TEST(FitPlanToDuration, OutsideDetectionModeTakesTheNormalPlanUnmeasured) {
  bool calibrated = false;
  const MetricPlan plan = FitPlanToDuration(
      [&](const MetricPlan&) {
        calibrated = true;
        return CycleResult{};
      },
      false, 60, 25, {}, 4);
  EXPECT_FALSE(calibrated);
  EXPECT_EQ(plan, BuildMetricPlan(false, 1.0));
}

// The fourteen metrics in 60 s over 4 cycles: 1021.4 ms a metric a cycle (PerMetricBudget's first
// example), so Memory at 10 ms an iteration gets 102 and DiskSeq at 100 ms gets 10.
TEST(FitPlanToDuration, DetectionModeSizesSelectedMetricsFromCalibration) {
  MetricPlan seen;
  const MetricPlan plan = FitPlanToDuration(
      [&](const MetricPlan& calibrationPlan) {
        seen = calibrationPlan;
        // 20 iterations took 0.2 s (10 ms each) and 2 s (100 ms each).
        return Cycle({{L"Memory", 0.2}, {L"DiskSeq", 2.0}});
      },
      true, 60, 25, FixedFormMetrics(), 4);
  ASSERT_EQ(seen.size(), kCatalogueSize);  // every metric is calibrated, selected or not
  for (const auto& entry : seen) EXPECT_EQ(entry.second, 20);
  EXPECT_EQ(plan.size(), kCatalogueSize);
  EXPECT_EQ(plan.at(L"Memory"), 102);
  EXPECT_EQ(plan.at(L"DiskSeq"), 10);
  EXPECT_EQ(plan.at(L"UDPSend"), 20);  // did not run: keeps the calibration count
}

// The duration is shared among the metrics that run: the selection as the catalogue knows it. A name
// outside the catalogue runs nothing and takes no share (it once took one, halving DiskSeq's here).
TEST(FitPlanToDuration, SharedAmongTheMetricsThatRun) {
  struct Case {
    MetricSelection selection;
    std::int32_t metricCount, diskSeq, memory;
  };
  const Case cases[] = {
      {{L"DiskSeq"}, 1, 2450, 20},                   // (10000 - 200) / 4 at 1 ms an iteration; Memory not run
      {{L"DiskSeq", L"NoSuchMetric"}, 1, 2450, 20},  // the same
      {{L"DiskSeq", L"memory"}, 1, 2450, 20},        // names are compared exactly
      {{L"DiskSeq", L"Memory"}, 2, 1200, 1200},      // (10000 - 400) / 8
      {{L"NoSuchMetric"}, 0, 20, 20},                // nothing runs, nothing is fitted
  };
  auto calibrate = [](const MetricPlan&) { return Cycle({{L"DiskSeq", 0.02}, {L"Memory", 0.02}}); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selection.size() << " names, DiskSeq " << c.diskSeq);
    DurationFit fit;
    const MetricPlan plan =
        FitPlanToDuration(calibrate, true, 10, 25, MetricsInRunOrder(c.selection), 4, &fit);
    EXPECT_EQ(fit.MetricCount, c.metricCount);
    EXPECT_EQ(plan.at(L"DiskSeq"), c.diskSeq);
    EXPECT_EQ(plan.at(L"Memory"), c.memory);
  }
}

TEST(AverageOverIterations, DividesByCyclesTimesIterations) {
  MetricTotals totals = {{L"OpenHandle", 2.0}, {L"Unplanned", 3.0}};
  AverageOverIterations(totals, {{L"OpenHandle", 100}, {L"Memory", 1}}, 4);
  EXPECT_DOUBLE_EQ(totals.at(L"OpenHandle"), 0.005);
  EXPECT_DOUBLE_EQ(totals.at(L"Unplanned"), 3.0);
  EXPECT_EQ(totals.count(L"Memory"), 0U);

  MetricTotals large = {{L"OpenHandle", 1.0}};
  AverageOverIterations(large, {{L"OpenHandle", kInt32Max}}, kInt32Max);  // no 32-bit wrap
  EXPECT_GT(large.at(L"OpenHandle"), 0.0);
  EXPECT_DOUBLE_EQ(large.at(L"OpenHandle"), 1.0 / (static_cast<double>(kInt32Max) * kInt32Max));
}

}  // namespace
