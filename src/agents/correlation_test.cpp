#include "agents/correlation.h"

#include <gtest/gtest.h>

#include "activity_builders.h"
#include "common/metric_catalogue.h"

namespace {

// The run's metrics as the cycles recorded them, in run order.
std::vector<std::wstring> MetricsOf(const std::vector<CycleResult>& cycles) {
  std::vector<std::wstring> metrics;
  if (!cycles.empty()) {
    for (const auto& entry : cycles.front().Times) metrics.push_back(entry.first);
  }
  return metrics;
}

// The run's accounting: the agents attributed once, then tallied.
void Account(const std::vector<CycleResult>& cycles, bool reportAll, CorrelationCounts& counts,
             AgentWeights& weights) {
  AccountCorrelations(AttributeAgents(cycles, MetricsOf(cycles), reportAll), counts, weights);
}

TEST(Measures, TruncateSubMillisecondProcessorTime) {
  const AgentActivity record = Interval(100.0, 0.99, 0, 2.5);
  EXPECT_EQ(UserMilliseconds(record), 0.0);
  EXPECT_EQ(KernelMilliseconds(record), 2.0);
  EXPECT_EQ(CpuMilliseconds(record), 2.0);
  EXPECT_DOUBLE_EQ(CpuPercent(record), 2.0);
  EXPECT_DOUBLE_EQ(ElapsedSeconds(record), 0.1);
}

TEST(Measures, SeveralProcessorsExceedHundredPercent) {
  EXPECT_DOUBLE_EQ(CpuPercent(Interval(100.0, 400.0)), 400.0);
}

TEST(Measures, CounterThatWentDownIsNoActivity) {
  AgentActivity ended = Interval(100.0, 0.0);
  ended.PreviousUserTime = 123456789;
  ended.UserTime = 0;
  ended.PreviousKernelTime = 99999999;
  ended.KernelTime = 0;
  ended.PreviousIoOperations = 5000;
  ended.IoOperations = 0;
  EXPECT_EQ(CpuMilliseconds(ended), 0.0);
  EXPECT_EQ(IoOperationsPerSecond(ended), 0.0);
  EXPECT_FALSE(IsCorrelated(AgentActivity{}, ended, AgentActivity{}, true));
}

TEST(IsCorrelated, Thresholds) {
  struct Case {
    const char* name;
    AgentActivity before, during, after;
    bool passes, passesWithReportAll;
  };
  const Case cases[] = {
      {"exactly 20 percent is not busy", Percent(0), Percent(20), Percent(0), false, false},
      {"exactly 100 operations a second is not busy", Interval(1000, 0), Interval(1000, 0, 100),
       Interval(1000, 0), false, false},
      {"101 operations a second against quiet", Interval(1000, 0), Interval(1000, 0, 101), Interval(1000, 0),
       true, true},
      {"21 percent against zeros", Percent(0), Percent(21), Percent(0), true, true},
      {"30 between 10 and 25 does not stand out", Percent(10), Percent(30), Percent(25), false, true},
      {"steady 50 percent", Percent(50), Percent(50), Percent(50), false, true},
      {"busy by processor, standing out by I/O", Interval(1000, 600, 10), Interval(1000, 600, 50),
       Interval(1000, 600, 10), true, true},
      {"idle", AgentActivity{}, AgentActivity{}, AgentActivity{}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCorrelated(c.before, c.during, c.after, false), c.passes) << c.name;
    EXPECT_EQ(IsCorrelated(c.before, c.during, c.after, true), c.passesWithReportAll)
        << c.name << " (report all)";
  }
}

AgentActivity IoRate(std::uint64_t operationsPerSecond) { return Interval(1000.0, 0.0, operationsPerSecond); }

// Each quiet interval is compared with the metric on its own: during must exceed 1.5 times the
// before figure and 1.5 times the after figure. 30 % is exactly 1.5 x 20 % (not above it) and
// 1.5 x 19 % = 28.5 % is below it; the same with 150 against 100 and 99 operations a second.
TEST(IsCorrelated, EachQuietIntervalMustStayBelowTwoThirdsOfTheMetric) {
  struct Case {
    const char* name;
    AgentActivity before, during, after;
    bool passes;
  };
  const Case cases[] = {
      {"processor: before at two thirds", Percent(20), Percent(30), Percent(0), false},
      {"processor: after at two thirds", Percent(0), Percent(30), Percent(20), false},
      {"processor: before just below two thirds", Percent(19), Percent(30), Percent(0), true},
      {"processor: after just below two thirds", Percent(0), Percent(30), Percent(19), true},
      {"I/O: before at two thirds", IoRate(100), IoRate(150), IoRate(0), false},
      {"I/O: after at two thirds", IoRate(0), IoRate(150), IoRate(100), false},
      {"I/O: before just below two thirds", IoRate(99), IoRate(150), IoRate(0), true},
      {"I/O: after just below two thirds", IoRate(0), IoRate(150), IoRate(99), true},
      {"busy by I/O, standing out by processor", IoRate(0), Interval(1000, 10, 150), Interval(1000, 0, 150),
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCorrelated(c.before, c.during, c.after, false), c.passes) << c.name;
    EXPECT_TRUE(IsCorrelated(c.before, c.during, c.after, true)) << c.name << " (report all)";
  }
}

// A cycle of Memory and OpenHandle (run in that order): for each, each agent's percent during the
// metric, `quiet` around it.
CycleResult QuietCycle(const std::vector<std::vector<std::pair<std::uint32_t, double>>>& duringPercents,
                       double quiet) {
  const std::vector<std::pair<std::wstring, double>> metrics = {{metric_names::kMemory, 0.0},
                                                                {metric_names::kOpenHandle, 0.0}};
  std::vector<std::vector<AgentAt>> activity;
  for (const auto& metric : duringPercents) {
    activity.emplace_back();
    for (const auto& [processId, percent] : metric)
      activity.back().push_back({processId, quiet, percent, quiet});
  }
  return Cycle({metrics.begin(), metrics.begin() + static_cast<std::ptrdiff_t>(activity.size())}, activity);
}

TEST(AccountCorrelations, CountsPerMetricAndWeighsPassingIntervals) {
  // Agent 7 stands out during Memory in three cycles; agent 9 during OpenHandle in one cycle.
  const std::vector<CycleResult> cycles = {
      QuietCycle({{{7, 40}, {9, 0}}, {{7, 0}, {9, 0}}}, 0),
      QuietCycle({{{7, 40}, {9, 0}}, {{7, 0}, {9, 30}}}, 0),
      QuietCycle({{{7, 40}, {9, 0}}, {{7, 0}, {9, 0}}}, 0),
      QuietCycle({{{7, 0}, {9, 0}}, {{7, 0}, {9, 0}}}, 0),
  };
  CorrelationCounts counts;
  AgentWeights weights;
  Account(cycles, false, counts, weights);
  ASSERT_EQ(counts.size(), 2U);
  EXPECT_EQ(counts[0], (std::unordered_map<std::uint32_t, std::int32_t>{{7, 3}}));
  EXPECT_EQ(counts[1], (std::unordered_map<std::uint32_t, std::int32_t>{{9, 1}}));
  EXPECT_DOUBLE_EQ(weights.at(7), 120.0);  // 40 ms of a 100 ms interval, three times
  EXPECT_DOUBLE_EQ(weights.at(9), 30.0);
}

TEST(AccountCorrelations, ReportAllWeighsAllThreeIntervals) {
  const std::vector<CycleResult> cycles = {QuietCycle({{{5, 50}}}, 50), QuietCycle({{{5, 50}}}, 50)};
  CorrelationCounts counts;
  AgentWeights weights;
  Account(cycles, false, counts, weights);
  EXPECT_TRUE(weights.empty());
  Account(cycles, true, counts, weights);
  EXPECT_EQ(counts[0].at(5), 2);
  EXPECT_DOUBLE_EQ(weights.at(5), 300.0);
}

// Quiet intervals that differ on each side and are not idle: each record must come from its own map,
// and only the metric's own interval weighs without report-all.
TEST(AccountCorrelations, ReadsEachIntervalFromItsOwnMapAndWeighsTheMetricAlone) {
  CycleResult cycle;
  cycle.Times[metric_names::kMemory] = 0.5;
  MetricActivity& memory = cycle.Activity[metric_names::kMemory];
  memory.Before = {{4, Percent(5)}, {5, Percent(30)}, {6, Percent(5)}};
  memory.During = {{4, Percent(40)}, {5, Percent(40)}, {6, Percent(40)}};
  memory.After = {{4, Percent(30)}, {5, Percent(5)}, {6, Percent(6)}};
  const std::vector<CycleResult> cycles = {cycle, cycle, cycle, cycle};

  CorrelationCounts counts;
  AgentWeights weights;
  Account(cycles, false, counts, weights);
  ASSERT_EQ(counts.size(), 1U);
  // 4 and 5 are outdone by one quiet side (40 is not above 1.5 x 30); 6 stands out on both.
  EXPECT_EQ(counts[0], (std::unordered_map<std::uint32_t, std::int32_t>{{6, 4}}));
  EXPECT_EQ(weights, (AgentWeights{{6, 4 * 40.0}}));

  CorrelationCounts allCounts;
  AgentWeights allWeights;
  Account(cycles, true, allCounts, allWeights);
  EXPECT_EQ(allCounts[0], (std::unordered_map<std::uint32_t, std::int32_t>{{4, 4}, {5, 4}, {6, 4}}));
  EXPECT_EQ(allWeights, (AgentWeights{{4, 4 * 75.0}, {5, 4 * 75.0}, {6, 4 * 51.0}}));
}

// Busy and correlated are counted apart: agent 7 is busy during Memory in all four cycles but outdone
// by its quiet interval in the fourth.
TEST(AttributeAgents, CountsBusyAndCorrelatedCyclesApartAndWeighsOnlyThePassing) {
  std::vector<CycleResult> cycles;
  for (double before : {0.0, 0.0, 0.0, 30.0})
    cycles.push_back(Cycle({{metric_names::kMemory, 0.1}}, {{{7, before, 40, 0}, {9, 0, 10, 0}}}));
  const AgentAttributions attributions = AttributeAgents(cycles, {metric_names::kMemory}, false);
  EXPECT_TRUE(attributions.CyclesAgree);
  ASSERT_EQ(attributions.Metrics.size(), 1U);
  EXPECT_EQ(attributions.Metrics[0].Metric, metric_names::kMemory);
  ASSERT_EQ(attributions.Metrics[0].Agents.size(), 1U);  // agent 9 was never busy
  const AgentAttribution& seven = attributions.Metrics[0].Agents.at(7);
  EXPECT_EQ(seven.BusyCycles, 4);
  EXPECT_EQ(seven.CorrelatedCycles, 3);
  EXPECT_DOUBLE_EQ(seven.WeightMs, 120.0);
}

// Every cycle runs the same metrics: a sampled cycle without the activity of a metric that ran, or with
// the activity of one that did not, is a broken result. It is said so, and what is there is still read.
TEST(AttributeAgents, CyclesThatDisagreeAreFlagged) {
  const std::vector<std::wstring> run = {metric_names::kMemory, metric_names::kOpenHandle};
  const CycleResult two = Cycle({{run[0], 0.1}, {run[1], 0.1}}, {{{7, 0, 40, 0}}, {{7, 0, 40, 0}}});
  const CycleResult oneOnly = Cycle({{run[0], 0.1}}, {{{7, 0, 40, 0}}});
  CycleResult another = two;
  another.Activity[metric_names::kUdpSend] = another.Activity.at(run[1]);
  for (const auto& cycles : {std::vector<CycleResult>{two, oneOnly}, std::vector<CycleResult>{oneOnly, two},
                             std::vector<CycleResult>{two, another}}) {
    const AgentAttributions attributions = AttributeAgents(cycles, run, false);
    EXPECT_FALSE(attributions.CyclesAgree);
    ASSERT_EQ(attributions.Metrics.size(), 2U);
    EXPECT_EQ(attributions.Metrics[0].Agents.at(7).BusyCycles, 2);
  }
  EXPECT_TRUE(AttributeAgents({two, two}, run, false).CyclesAgree);
  // Not sampled: nothing to attribute, nothing amiss.
  const AgentAttributions unsampled = AttributeAgents({Cycle({{run[0], 0.1}})}, run, false);
  EXPECT_TRUE(unsampled.CyclesAgree);
  EXPECT_TRUE(unsampled.Metrics.empty());
}

TEST(PassesAgentThreshold, ThreeQuartersOfTheCycles) {
  struct Case {
    std::int32_t passes, cycles;
    bool listed;
  };
  const Case cases[] = {{3, 4, true},  {2, 4, false}, {4, 5, true},  {3, 5, false},   {6, 8, true},
                        {5, 8, false}, {4, 4, true},  {0, 4, false}, {75, 100, true}, {74, 100, false}};
  for (const Case& c : cases)
    EXPECT_EQ(PassesAgentThreshold(c.passes, c.cycles), c.listed) << c.passes << "/" << c.cycles;
}

TEST(AccountCorrelations, NothingToAccount) {
  CorrelationCounts counts;
  AgentWeights weights;
  Account({}, false, counts, weights);
  Account({CycleResult{}}, false, counts, weights);
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(weights.empty());
}

}  // namespace
