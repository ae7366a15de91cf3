#include "metrics/metric_runner_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "agents/process_snapshot_win32.h"
#include "common/metric_catalogue.h"
#include "common/steady_clock_win32.h"
#include "metrics/process_metrics_win32.h"
#include "planning/iteration_plan.h"
#include "win_test_support.h"

namespace {

// A volume that does not exist: the disk metrics return at once and nothing is printed.
constexpr wchar_t kAbsentVolume[] = L"Q:";

ProcessSnapshot OwnProcessOnly() { return {{L"me", {::GetCurrentProcessId(), 0}}}; }

TEST(MetricTable, RunsInNameOrderWithTheCountsOfItsBuildTime) {
  MetricPlan plan = BuildMetricPlan(false, 1.0);
  plan[metric_names::kCreateProcess] = 2;
  std::wstring gdiplus;
  double slot = 0;
  const MetricTable table = BuildMetricTable(plan, MetricContext{nullptr, ThisExecutablePath(), &gdiplus, &slot});

  std::vector<std::wstring> order;
  for (const auto& entry : table) order.push_back(entry.first);
  EXPECT_EQ(order, std::vector<std::wstring>(kAllMetricNames.begin(), kAllMetricNames.end()));

  plan[metric_names::kCreateProcess] = 7;
  const ChildStartCounter children;
  table.at(metric_names::kCreateProcess)();
  EXPECT_EQ(children.Starts(), 2);
}

// Each metric runs its own operation with its own count: the pairing of names, operations and counts
// is seen through what the operations leave behind.
TEST(MetricTable, EachMetricRunsItsOwnOperationWithItsOwnCount) {
  MetricPlan plan = BuildMetricPlan(false, 1.0);
  plan[metric_names::kCreateProcess] = 2;
  plan[metric_names::kCreateThread] = 3;
  plan[metric_names::kCreateWindow] = 4;
  plan[metric_names::kLoadDll] = 5;
  const std::wstring library = SiblingPath(kLoadCounterLibrary);  // stands in for gdiplus
  double slot = 0;
  const MetricTable table = BuildMetricTable(plan, MetricContext{nullptr, ThisExecutablePath(), &library, &slot});
  auto countOf = [](const std::string& letters, char letter) {
    return std::count(letters.begin(), letters.end(), letter);
  };
  {
    const ChildStartCounter children;
    table.at(metric_names::kCreateProcess)();
    EXPECT_EQ(children.Starts(), 2);
  }
  {
    const LoadCounterLog log;
    table.at(metric_names::kLoadDll)();
    EXPECT_EQ(countOf(log.Letters(), 'A'), 5) << log.Letters();
  }
  {
    const WindowCounter windows(kWindowClassName);
    table.at(metric_names::kCreateWindow)();
    EXPECT_EQ(windows.Created(), 4);
  }
  {
    const UniqueModule counting(::LoadLibraryW(library.c_str()));  // sees every thread start
    ASSERT_TRUE(counting);
    table.at(metric_names::kCreateThread)();  // the shared event is opened by the first run
    const LoadCounterLog log;
    table.at(metric_names::kCreateThread)();
    EXPECT_EQ(countOf(log.Letters(), 't'), 3) << log.Letters();
  }
  for (const wchar_t* name : kAllMetricNames) {
    EXPECT_EQ(IsSelfTimed(name), std::wstring(name) == L"UDPSend" || std::wstring(name) == L"MessageDispatch");
  }
}

class Runner : public testing::Test {
 protected:
  MetricRunner runner_{kAbsentVolume, OwnProcessOnly()};
  MetricPlan plan_ = BuildMetricPlan(false, 1.0);
  // CreateProcess starts this test program; counted, it does not run the tests again.
  ChildStartCounter children_;
};

TEST_F(Runner, EmptySelectionRunsTheWholeCatalogueWithSamples) {
  EXPECT_FALSE(runner_.VolumeOpen);
  const CycleResult cycle = RunCycle(runner_, ThisExecutablePath(), {}, true, 10, plan_);
  ASSERT_EQ(cycle.Times.size(), kCatalogueSize);
  for (const wchar_t* name : kAllMetricNames) {
    ASSERT_EQ(cycle.Times.count(name), 1U);
    EXPECT_TRUE(std::isfinite(cycle.Times.at(name)));
    EXPECT_GE(cycle.Times.at(name), 0.0);
  }
  for (const auto* maps : {&cycle.Before, &cycle.During, &cycle.After}) {
    ASSERT_EQ(maps->size(), kCatalogueSize);
    for (const ActivityMap& map : *maps) {
      EXPECT_EQ(map.size(), 2U);
      const AgentActivity& self = map.at(::GetCurrentProcessId());
      EXPECT_GT(self.SampleTime, self.PreviousSampleTime);
      EXPECT_GT(self.PreviousSampleTime, 0U);  // two samples in every map
    }
  }
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0U);
  EXPECT_EQ(GdiplusPath(), std::wstring(system) + L"\\gdiplus.dll");  // written out: the library loaded
}

TEST_F(Runner, SelectionOutsideTheCatalogueRunsNothing) {
  const CycleResult cycle = RunCycle(runner_, ThisExecutablePath(), {L"memory", L"Nope"}, true, 10, plan_);
  EXPECT_TRUE(cycle.Times.empty());
  EXPECT_TRUE(cycle.Before.empty() && cycle.During.empty() && cycle.After.empty());
}

TEST_F(Runner, SamplingOffSleepsNoSettleWait) {
  const std::uint64_t start = SteadyClockNanoseconds();
  const CycleResult cycle =
      RunCycle(runner_, ThisExecutablePath(), {L"OpenHandle", L"Memory"}, false, 5000, plan_);
  EXPECT_LT(SteadyClockNanoseconds() - start, 4000000000U);
  EXPECT_EQ(cycle.Times.size(), 2U);
  EXPECT_TRUE(cycle.Before.empty() && cycle.During.empty() && cycle.After.empty());
}

TEST_F(Runner, SettleWaitsStayOutsideTheMeasuredTime) {
  const std::uint64_t start = SteadyClockNanoseconds();
  const CycleResult cycle = RunCycle(runner_, ThisExecutablePath(), {L"Memory"}, true, 200, plan_);
  EXPECT_GE(SteadyClockNanoseconds() - start, 400000000U);  // both waits were slept
  EXPECT_LT(cycle.Times.at(L"Memory"), 0.1);
  EXPECT_EQ(cycle.During.size(), 1U);
}

TEST_F(Runner, SelfTimedMetricWithFailedSetupGetsItsMeasuredTime) {
  const WindowClassRegistration taken = RegisterClassAsSomeoneElse(kWindowClassName);
  ASSERT_TRUE(taken);
  const CycleResult cycle =
      RunCycle(runner_, ThisExecutablePath(), {L"UDPSend", L"MessageDispatch"}, false, 0, plan_);
  EXPECT_TRUE(std::isfinite(cycle.Times.at(L"MessageDispatch")));
  EXPECT_GE(cycle.Times.at(L"MessageDispatch"), 0.0);
  EXPECT_GT(cycle.Times.at(L"UDPSend"), 0.0);
}

TEST_F(Runner, CyclesLeaveNoHandlesBehind) {
  // The first cycles open what is kept on purpose (the test event) and what Wine creates lazily.
  for (int cycle = 0; cycle < 2; ++cycle) RunCycle(runner_, ThisExecutablePath(), {}, true, 0, plan_);
  const DWORD handlesBefore = CountOpenHandles();
  constexpr DWORD kCycles = 10;
  for (DWORD cycle = 0; cycle < kCycles; ++cycle) RunCycle(runner_, ThisExecutablePath(), {}, true, 0, plan_);
  // A handle lost per cycle would show as ten.
  EXPECT_LE(CountOpenHandles(), handlesBefore + kThreadLibraryHandleCache);
}

// Name order: Memory, MessageDispatch, UDPSend.
TEST(RunMetricTable, SelfTimedMetricsRecordTheirSlotAndOnlyTheirOwn) {
  double slot = 0.0;
  MetricTable table;
  table[metric_names::kMemory] = [&slot] { slot = 7.0; };  // not self-timed: the slot is not its time
  table[metric_names::kMessageDispatch] = [&slot] {
    ::Sleep(30);
    slot = 0.004;  // its own timing of the part that counts
  };
  table[metric_names::kUdpSend] = [] { ::Sleep(30); };  // a setup that failed: the slot is not written
  const CycleResult cycle = RunMetricTable(table, OwnProcessOnly(), {}, false, 0, slot);
  EXPECT_LT(cycle.Times.at(metric_names::kMemory), 1.0);
  EXPECT_EQ(cycle.Times.at(metric_names::kMessageDispatch), 0.004);
  // Its measured time, not the 0.004 MessageDispatch left in the slot.
  EXPECT_GE(cycle.Times.at(metric_names::kUdpSend), 0.025);
}

TEST(TimeOperation, MeasuresTheOperation) {
  EXPECT_GE(TimeOperation([] { ::Sleep(50); }), 0.04);
  EXPECT_LT(TimeOperation([] {}), 0.05);
}

}  // namespace
