#include <gtest/gtest.h>

#include <limits>

#include "json_check.h"
#include "planning/iteration_plan.h"
#include "rendered.h"
#include "run/run_driver.h"

namespace {

TEST(SettleWait, FactorTimesTwentyFiveAtLeastTen) {
  struct Case {
    double factor;
    bool collect;
    std::int32_t ms;
  };
  const Case cases[] = {
      {1.0, true, 25},
      {0.5, true, 12},
      {0.2, true, 10},
      {0.1, true, 10},
      {4.0, true, 100},
      {10.0, true, 250},
      {1.0, false, 0},
      {-3.0, true, 10},
      {std::numeric_limits<double>::quiet_NaN(), true, 10},
      {1e300, true, std::numeric_limits<std::int32_t>::max()},
      {std::numeric_limits<double>::infinity(), true, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.ScaleFactor = c.factor;
    settings.CollectAgentActivity = c.collect;
    EXPECT_EQ(SettleWaitMs(settings), c.ms) << c.factor;
  }
}

std::string RenderPlan(const MetricPlan& plan, bool json) {
  return Rendered([&](OutputStream& out) { WritePlan(out, plan, json); });
}

TEST(WritePlan, JsonForm) {
  const MetricPlan plan = BuildMetricPlan(false, 1.0);
  std::string expected = "{\n";
  bool first = true;
  for (const auto& [name, count] : plan) {
    expected += std::string(first ? "" : ",") + "   \"" + std::string(name.begin(), name.end()) +
                "\":" + std::to_string(count) + "\n";
    first = false;
  }
  expected += "}\n";
  const std::string printed = RenderPlan(plan, true);
  EXPECT_EQ(printed, expected);
  EXPECT_TRUE(IsValidJson(printed));
}

TEST(WritePlan, RawFormIsOneLineOfCounts) {
  EXPECT_EQ(RenderPlan({{L"Memory", 5000}}, false), "5000\n");
  const std::string line = RenderPlan(BuildMetricPlan(true, 1.0), false);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 13);
  EXPECT_EQ(line.find_first_not_of("0123456789,\n"), std::string::npos);
}

}  // namespace
