#include "agents/activity_sampling_win32.h"

#include <gtest/gtest.h>

#include "agents/process_snapshot_win32.h"
#include "common/file_time_win32.h"
#include "common/steady_clock_win32.h"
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

// The sampler's readings are processor times in 100 ns units and a count of operations: a byte count
// would make any agent moving data read busy.
TEST(ActivitySampling, ReadingsAreTimesAndOperationsNotBytes) {
  IO_COUNTERS counters{};
  counters.ReadOperationCount = 3;
  counters.WriteOperationCount = 5;
  counters.OtherOperationCount = 7;
  counters.ReadTransferCount = 4096;
  counters.WriteTransferCount = 65536;
  counters.OtherTransferCount = 100;
  EXPECT_EQ(IoOperationsOf(counters), 15U);

  // A FILETIME is read whole, its high half above its low one.
  EXPECT_EQ(ToUint64(FILETIME{0x89ABCDEF, 0x01234567}), 0x0123456789ABCDEFULL);
  EXPECT_EQ(ToUint64(FILETIME{20, 1}), (1ULL << 32) + 20);
  EXPECT_EQ(ToUint64(FILETIME{30, 0}), 30U);
}

// User time goes into the user fields and kernel time into the kernel ones: the detailed report gives
// them apart. This process burns user time until it holds clearly more of it than of kernel time; each
// reading must then lie between the readings taken around the sample.
TEST(ActivitySampling, UserAndKernelTimeEachInTheirOwnFields) {
  auto read = [] {
    FILETIME creation{}, exit{}, kernel{}, user{};
    ::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return std::pair{ToUint64(user), ToUint64(kernel)};
  };
  const std::uint64_t deadline = SteadyClockNanoseconds() + 10000000000ULL;
  volatile std::uint64_t spins = 0;
  while (SteadyClockNanoseconds() < deadline) {
    const auto [user, kernel] = read();
    if (user > kernel + 1000000) break;
    for (const std::uint64_t until = SteadyClockNanoseconds() + 50000000; SteadyClockNanoseconds() < until;)
      spins = spins + 1;
  }
  const auto [userBefore, kernelBefore] = read();
  ASSERT_GT(userBefore, kernelBefore + 1000000) << "100 ms more user than kernel time";
  ActivityMap map;
  const std::uint32_t self = ::GetCurrentProcessId();
  SampleActivity({{L"someone", {self}}}, map);
  const auto [userAfter, kernelAfter] = read();
  const AgentActivity& record = map.at(self);
  EXPECT_GE(record.UserTime, userBefore);
  EXPECT_LE(record.UserTime, userAfter);
  EXPECT_GE(record.KernelTime, kernelBefore);
  EXPECT_LE(record.KernelTime, kernelAfter);
  EXPECT_LT(kernelAfter, userBefore);  // the two ranges do not meet
}

// The start time sampled with each reading is what later tells this process from another given its id.
TEST(ActivitySampling, KeepsEachAgentsStartTime) {
  const std::uint64_t started = StartTimeOf(::GetCurrentProcess());
  ASSERT_NE(started, 0U);
  const std::uint32_t self = ::GetCurrentProcessId();
  ActivityMap map;
  SampleActivity({{L"someone", {self, 0}}}, map);
  EXPECT_EQ(map.at(self).StartTime, started);
  EXPECT_EQ(map.at(0).StartTime, 0U);
  EXPECT_EQ(ReadProcessCpuTimes(self).CreationTime, started);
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
