#include "run/run_steps.h"

#include <gtest/gtest.h>

#include "activity_builders.h"
#include "common/metric_catalogue.h"
#include "json_check.h"
#include "planning/iteration_plan.h"
#include "rendered.h"

namespace {

std::string RenderPlan(const MetricPlan& plan, bool json) {
  return Rendered([&](OutputStream& out) { WritePlan(out, plan, json); });
}

// Literal bytes: the plan's own walk order decides which of the two entries comes first.
TEST(WritePlan, JsonForm) {
  EXPECT_EQ(RenderPlan({{L"Memory", 5000}}, true), "{\n   \"Memory\":5000\n}\n");
  const std::string two = RenderPlan({{L"Memory", 5000}, {L"DiskSeq", 1}}, true);
  EXPECT_TRUE(two == "{\n   \"Memory\":5000\n,   \"DiskSeq\":1\n}\n" ||
              two == "{\n   \"DiskSeq\":1\n,   \"Memory\":5000\n}\n")
      << two;
  EXPECT_TRUE(IsValidJson(two));
  EXPECT_EQ(RenderPlan({}, true), "{\n}\n");
}

TEST(WritePlan, RawFormIsOneLineOfCounts) {
  EXPECT_EQ(RenderPlan({{L"Memory", 5000}}, false), "5000\n");
  const std::string line = RenderPlan(BuildMetricPlan(true, 1.0), false);
  EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')), kCatalogueSize - 1);
  EXPECT_EQ(line.find_first_not_of("0123456789,\n"), std::string::npos);
}

// A metric that takes 0.2 s per cycle over 4 cycles totals 0.8 s; with a duration it is reported as
// 0.8 s divided by 4 cycles times its planned iterations.
TEST(TotalMetricTimes, SumsOverCyclesOrAveragesOverEveryIteration) {
  const std::vector<CycleResult> cycles = {Cycle({{L"Memory", 0.2}, {L"OpenHandle", 1.0}}),
                                           Cycle({{L"Memory", 0.2}, {L"OpenHandle", 3.0}}),
                                           Cycle({{L"Memory", 0.2}}), Cycle({{L"Memory", 0.2}})};
  const MetricPlan plan = {{L"Memory", 5}, {L"OpenHandle", 100}, {L"DiskSeq", 1}};

  const MetricTotals summed = TotalMetricTimes(cycles, plan, false);
  EXPECT_EQ(summed.size(), 2U);  // a metric no cycle timed has no total
  EXPECT_NEAR(summed.at(L"Memory"), 0.8, 1e-12);
  EXPECT_DOUBLE_EQ(summed.at(L"OpenHandle"), 4.0);

  const MetricTotals means = TotalMetricTimes(cycles, plan, true);
  EXPECT_NEAR(means.at(L"Memory"), 0.8 / (4 * 5), 1e-12);
  EXPECT_DOUBLE_EQ(means.at(L"OpenHandle"), 4.0 / (4 * 100));

  EXPECT_TRUE(TotalMetricTimes({}, plan, true).empty());
}

}  // namespace
