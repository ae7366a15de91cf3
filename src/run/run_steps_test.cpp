#include "run/run_steps.h"

#include <gtest/gtest.h>

#include <optional>

#include "activity_builders.h"
#include "common/metric_catalogue.h"
#include "fixed_form_metrics.h"
#include "json_check.h"
#include "planning/iteration_plan.h"
#include "rendered.h"

namespace {

std::string RenderPlan(const MetricPlan& plan, bool json) {
  return Rendered([&](OutputStream& out) { WritePlan(out, plan, json); });
}

TEST(WritePlan, JsonForm) {
  EXPECT_EQ(RenderPlan({{L"Memory", 5000}}, true), "{\n   \"Memory\":5000\n}\n");
  const std::string two = RenderPlan({{L"Memory", 5000}, {L"DiskSeq", 1}}, true);
  EXPECT_EQ(two, "{\n   \"Memory\":5000\n,   \"DiskSeq\":1\n}\n");
  EXPECT_TRUE(IsValidJson(two));
  EXPECT_EQ(RenderPlan({}, true), "{\n}\n");
}

TEST(WritePlan, RawFormIsOneLineOfCounts) {
  EXPECT_EQ(RenderPlan({{L"Memory", 5000}}, false), "5000\n");
  const std::string line = RenderPlan(BuildMetricPlan(true, 1.0), false);
  EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')), kCatalogueSize - 1);
  EXPECT_EQ(line.find_first_not_of("0123456789,\n"), std::string::npos);
}

// Every byte of both dry-run forms of the default and the detection plans of the fourteen metrics, in
// the order the dry run has always listed them.
TEST(WritePlan, EveryByteOfTheWholePlan) {
  EXPECT_EQ(RenderPlan(FixedFormPlan(BuildMetricPlan(false, 1.0)), false),
            "1,1,1,1,1,100,100,1,1,100,1,1,100,1\n");
  EXPECT_EQ(RenderPlan(FixedFormPlan(BuildMetricPlan(true, 1.0)), false),
            "20000,25000,25000,2500,25000,500000,500000,250,5000,250000,125,250000,250000,250000\n");
  EXPECT_EQ(
      RenderPlan(FixedFormPlan(BuildMetricPlan(true, 1.0)), true),
      "{\n   \"CreateThread\":20000\n,   \"DiskSeq\":25000\n,   \"DiskRand\":25000\n,   \"LoadDLL\":2500\n"
      ",   \"CreateFile\":25000\n,   \"OpenHandle\":500000\n,   \"RegReadHKLM\":500000\n"
      ",   \"CreateWindow\":250\n,   \"Memory\":5000\n,   \"RegWriteHKCU\":250000\n"
      ",   \"CreateProcess\":125\n,   \"MessageDispatch\":250000\n,   \"RegWriteHKLM\":250000\n"
      ",   \"UDPSend\":250000\n}\n");
}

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

namespace {

RunPlan PlanOf(std::vector<std::wstring> arguments) {
  return PlanRun(ParseCommandLine(arguments, L"C:\\metrics.exe", {}).Settings);
}

// Where the plan comes from, for the command line typed. The calibration finds Memory at 10 ms an
// iteration (0.2 s for its 20).
TEST(ObtainPlan, FromTheCommandLineTyped) {
  struct Case {
    std::vector<std::wstring> arguments;
    bool calibrated;
    std::int32_t memory, openHandle;
  };
  const Case cases[] = {
      {{L"C:"}, false, 1, 100},
      {{L"C:", L"-x", L"0.5"}, false, 1, 50},
      {{L"C:", L"-det", L"-x", L"0.01"}, false, 50, 5000},
      // A duration outside detection mode: the normal counts, the factor ignored.
      {{L"C:", L"-d", L"10", L"-x", L"0.5"}, false, 1, 100},
      // (10000 ms - 25 ms x 2 waits x 1 metric x 8 cycles) / (8 cycles x 1 metric) = 1200 ms: 120 iterations.
      // OpenHandle is not selected and keeps its calibration count.
      {{L"C:", L"-det", L"-d", L"10", L"-c", L"8", L"Memory"}, true, 120, 20},
      // No settle waits with "-tn": 10000 / 8 = 1250 ms.
      {{L"C:", L"-det", L"-d", L"10", L"-c", L"8", L"-tn", L"Memory"}, true, 125, 20},
      // Factor 4 makes the settle waits 100 ms, (10000 - 1600) / 8 = 1050 ms, and scales no count.
      {{L"C:", L"-det", L"-d", L"10", L"-c", L"8", L"-x", L"4", L"Memory"}, true, 105, 20},
      // A name outside the catalogue runs nothing and takes no share: Memory keeps the whole budget.
      {{L"C:", L"-det", L"-d", L"10", L"-c", L"8", L"Memory", L"Bogus"}, true, 120, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, Memory " << c.memory);
    const RunPlan run = PlanOf(c.arguments);
    int calibrations = 0;
    const CalibrationCycle calibrate = [&calibrations](const MetricPlan&) {
      ++calibrations;
      CycleResult cycle;
      cycle.Times = {{L"Memory", 0.2}};
      return cycle;
    };
    std::optional<DurationFit> fit;
    const MetricPlan plan = ObtainPlan(run, calibrate, &fit);
    EXPECT_EQ(calibrations, c.calibrated ? 1 : 0);
    EXPECT_EQ(plan.size(), kCatalogueSize);  // every metric of the catalogue, selected or not
    EXPECT_EQ(plan.at(L"Memory"), c.memory);
    EXPECT_EQ(plan.at(L"OpenHandle"), c.openHandle);
    EXPECT_EQ(fit.has_value(), run.DurationSeconds != 0);
    if (fit) {
      EXPECT_EQ(fit->Calibrated, c.calibrated);
    }
  }
}

// Agent 5 is steadily at 50 % of a processor, before, during and after the metric: only report-all
// counts it. Agent 7 stands out during the metric (40 % against nothing) in every cycle.
std::vector<CycleResult> FourCyclesOfMemory() {
  return std::vector<CycleResult>(4, Cycle({{L"Memory", 0.5}}, {{{5, 50, 50, 50}, {7, 0, 40, 0}}}));
}

TEST(TallyRun, FromTheCommandLineTyped) {
  struct Case {
    std::vector<std::wstring> arguments;
    double memorySeconds;
    CorrelationCounts counts;
    AgentWeights weights;
  };
  const Case cases[] = {
      {{L"C:", L"-t", L"Memory"}, 2.0, {{{7, 4}}}, {{7, 160.0}}},
      // Report-all weighs the quiet intervals too: 150 ms a cycle for agent 5.
      {{L"C:", L"-ta", L"Memory"}, 2.0, {{{5, 4}, {7, 4}}}, {{5, 600.0}, {7, 160.0}}},
      {{L"C:", L"-tn", L"Memory"}, 2.0, {}, {}},
      // With a duration: the mean of one iteration, 2 s over 4 cycles of 5.
      {{L"C:", L"-t", L"-d", L"10", L"Memory"}, 0.1, {{{7, 4}}}, {{7, 160.0}}},
  };
  const MetricPlan plan = {{L"Memory", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, " << c.arguments[1].size());
    const RunTallies tallies = TallyRun(FourCyclesOfMemory(), plan, PlanOf(c.arguments));
    EXPECT_DOUBLE_EQ(tallies.Totals.at(L"Memory"), c.memorySeconds);
    EXPECT_EQ(tallies.Counts, c.counts);
    EXPECT_EQ(tallies.Weights, c.weights);
  }
}

// An agent that passed at one metric in 3 cycles is listed over the default 4 cycles, not over 8.
TEST(WriteRunReport, InTheFormAskedForWithAgentsPickedOverTheRunsCycles) {
  RunTallies tallies;
  tallies.Totals = {{L"Memory", 2.5}};
  tallies.Counts = {{{7, 3}}};
  tallies.Weights = {{7, 1500.0}};
  const ImageNameLookup images = [](std::uint32_t) { return std::wstring(L"C:\\a.exe"); };
  auto render = [&](std::vector<std::wstring> arguments) {
    return Rendered(
        [&](OutputStream& out) { WriteRunReport(out, PlanOf(std::move(arguments)), tallies, images); });
  };
  const std::string memoryRow = "{\"Agent\":\"\",\"Metric\":\"Memory\",\"Time\":\"2.500000\"}\n";
  EXPECT_EQ(render({L"C:", L"-t"}),
            "[\n" + memoryRow + ",{\"Agent\":\"C:\\\\a.exe\",\"Metric\":\"\",\"Time\":\"1.500000\"}\n]\n");
  EXPECT_EQ(render({L"C:", L"-t", L"-c", L"8"}), "[\n" + memoryRow + "]\n");
  EXPECT_EQ(render({L"C:"}),
            "[{\"Metrics\":\"Memory\",\"Times\":\"0.002500\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\n");
  const std::string raw = render({L"C:", L"-raw"});
  EXPECT_EQ(raw.substr(raw.find(',')), ",2.500000\n");
}

}  // namespace
