#include "agents/activity_sampling_win32.h"

#include <gtest/gtest.h>

#include "agents/process_snapshot_win32.h"
#include "win_test_support.h"

namespace {

TEST(ActivitySampling, TwoSamplesOfABusyChildKeepBothReadings) {
  const StartedProcess child = StartTestChild(L"burn=3000");
  ASSERT_TRUE(child.Process);
  const ProcessSnapshot snapshot = {{L"someone", {child.ProcessId}}};
  ActivityMap map;
  SampleActivity(snapshot, map);
  const AgentActivity first = map.at(child.ProcessId);
  ::Sleep(500);
  SampleActivity(snapshot, map);
  const AgentActivity& record = map.at(child.ProcessId);

  EXPECT_EQ(record.PreviousUserTime, first.UserTime);
  EXPECT_EQ(record.PreviousKernelTime, first.KernelTime);
  EXPECT_EQ(record.PreviousIoOperations, first.IoOperations);
  EXPECT_EQ(record.PreviousSampleTime, first.SampleTime);
  EXPECT_GE(record.SampleTime - record.PreviousSampleTime, 400000000U);
  EXPECT_GT(record.UserTime + record.KernelTime, 0U);
  // Wine 8 updates another process's times only now and then (seen: a fixed 10 or 20 ms through a
  // 500 ms burn), so growth itself can only be required to be monotonic here.
  EXPECT_GE(record.UserTime + record.KernelTime, record.PreviousUserTime + record.PreviousKernelTime);
  ::TerminateProcess(child.Process.get(), 0);
}

TEST(ActivitySampling, EndedProcessAndIdZeroReadAsZero) {
  const std::uint32_t endedId = IdOfEndedProcess();
  ASSERT_NE(endedId, 0U);

  for (std::uint32_t id : {endedId, 0U}) {
    const ProcessorTimes times = ReadProcessCpuTimes(id);
    EXPECT_EQ(times.UserTime, 0U) << id;
    EXPECT_EQ(times.KernelTime, 0U) << id;
    EXPECT_EQ(ReadProcessIoOperations(id), 0U) << id;
  }
  ActivityMap map;
  SampleActivity({{L"", {0}}}, map);
  SampleActivity({{L"", {0}}}, map);
  const AgentActivity& idle = map.at(0);
  EXPECT_EQ(idle.UserTime + idle.PreviousUserTime + idle.KernelTime + idle.PreviousKernelTime +
                idle.IoOperations + idle.PreviousIoOperations,
            0U);
  EXPECT_GT(idle.SampleTime, idle.PreviousSampleTime);
}

TEST(ActivitySampling, ThousandSamplesLeaveNoHandleBehind) {
  const ProcessSnapshot snapshot = TakeProcessSnapshot();
  ActivityMap map;
  SampleActivity(snapshot, map);
  const DWORD handlesBefore = CountOpenHandles();
  for (int i = 0; i < 1000; ++i) SampleActivity(snapshot, map);
  EXPECT_EQ(CountOpenHandles(), handlesBefore);
  std::size_t agents = 0;
  for (const auto& owner : snapshot) agents += owner.second.size();
  EXPECT_EQ(map.size(), agents);
}

}  // namespace
