/*
 * Checks ScaleCount's truncation, its floor of 1 and its saturation case by case, then
 * BuildMetricPlan's normal and detection columns, both unscaled and scaled.
 */
#include "planning/iteration_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/metric_catalogue.h"
#include "fixed_form_metrics.h"

namespace {

TEST(ScaleCount, TruncatesAndFloorsAtOne) {
  struct Case {
    std::int32_t base;
    double factor;
    std::int32_t count;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Traced cases: 125 x 0.01 = 1.25 truncates to 1. 1 x 0.5 = 0.5 truncates to 0 and is raised to
  // 1. 500000 x 4295 = 2147500000 passes 2147483647 only slightly, yet it still saturates rather
  // than wrapping.
  const Case cases[] = {
      {25000, 0.1, 2500},
      {100, 0.5, 50},
      {1, 0.5, 1},
      {125, 0.01, 1},
      {250, 1.5, 375},
      {500000, 0.0, 1},
      {500000, -2.0, 1},
      {100, 1.0, 100},
      // Beyond 32 bits the count saturates instead of being undefined.
      {500000, 1e300, std::numeric_limits<std::int32_t>::max()},
      {500000, kInf, std::numeric_limits<std::int32_t>::max()},
      {500000, -kInf, 1},
      {500000, kNaN, 1},
      {500000, 4295.0, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleCount(c.base, c.factor), c.count) << c.base << " x " << c.factor;
}

TEST(BuildMetricPlan, NormalDefaults) {
  const MetricPlan plan = BuildMetricPlan(false, 1.0);
  ASSERT_EQ(plan.size(), kCatalogueSize);
  for (const std::wstring& key : FixedFormMetrics()) {
    // In the normal column these four metrics run 100 iterations and every other metric runs 1.
    const bool hundred =
        key == L"OpenHandle" || key == L"RegReadHKLM" || key == L"RegWriteHKCU" || key == L"RegWriteHKLM";
    // The failure message carries the key's length, not the key itself.
    EXPECT_EQ(plan.at(key), hundred ? 100 : 1) << key.size();
  }
}

TEST(BuildMetricPlan, DetectionColumn) {
  const MetricPlan expected = {
      {L"DiskSeq", 25000},          {L"DiskRand", 25000},      {L"LoadDLL", 2500},
      {L"CreateFile", 25000},       {L"OpenHandle", 500000},   {L"Memory", 5000},
      {L"RegReadHKLM", 500000},     {L"RegWriteHKCU", 250000}, {L"RegWriteHKLM", 250000},
      {L"UDPSend", 250000},         {L"CreateProcess", 125},   {L"CreateWindow", 250},
      {L"MessageDispatch", 250000}, {L"CreateThread", 20000}};
  EXPECT_EQ(FixedFormPlan(BuildMetricPlan(true, 1.0)), expected);
}

TEST(BuildMetricPlan, ScaledPlans) {
  const MetricPlan half = BuildMetricPlan(false, 0.5);
  EXPECT_EQ(half.at(L"OpenHandle"), 50);
  EXPECT_EQ(half.at(L"Memory"), 1);

  // At 0.01 the detection column shrinks a hundredfold. 2500 gives 25, 250 gives 2.5 and truncates
  // to 2, and 125 gives 1.25 and truncates to 1.
  const MetricPlan detection = BuildMetricPlan(true, 0.01);
  EXPECT_EQ(detection.at(L"OpenHandle"), 5000);
  EXPECT_EQ(detection.at(L"RegReadHKLM"), 5000);
  EXPECT_EQ(detection.at(L"LoadDLL"), 25);
  EXPECT_EQ(detection.at(L"CreateProcess"), 1);
  EXPECT_EQ(detection.at(L"CreateWindow"), 2);
  EXPECT_EQ(detection.at(L"CreateThread"), 200);

  // A factor of 0 gives 1 for every metric in both modes; FitPlanToDuration starts its calibration
  // plan from this.
  for (bool mode : {false, true}) {
    for (const auto& entry : BuildMetricPlan(mode, 0.0)) EXPECT_EQ(entry.second, 1);
  }
}

}  // namespace
