#include "agents/activity_sampling_win32.h"

#include <gtest/gtest.h>

#include <cstring>

#include "activity_builders.h"
#include "agents/process_snapshot_win32.h"
#include "common/file_time_win32.h"
#include "common/steady_clock_win32.h"
#include "win_test_support.h"

namespace {

TEST(ActivitySampling, TwoSamplesOfABusyChildKeepBothReadings) {
  const StartedProcess child = StartTestChild(L"burn=3000");
  ASSERT_TRUE(child.Process);
  const ProcessSnapshot snapshot = {{L"someone", {child.ProcessId}}};
  SystemProcessReading reading = SystemWideReading();
  ActivityMap map;
  SampleActivity(snapshot, map, reading);
  const AgentActivity first = map.at(child.ProcessId);
  ::Sleep(500);
  SampleActivity(snapshot, map, reading);
  const AgentActivity& record = map.at(child.ProcessId);

  EXPECT_EQ(record.PreviousUserTime, first.UserTime);
  EXPECT_EQ(record.PreviousKernelTime, first.KernelTime);
  EXPECT_EQ(record.PreviousIoOperations, first.IoOperations);
  EXPECT_EQ(record.PreviousSampleTime, first.SampleTime);
  EXPECT_GE(record.SampleTime - record.PreviousSampleTime, 400000000U);
  EXPECT_GT(record.UserTime + record.KernelTime, 0U);
  // How much the child gets of a processor in 500 ms depends on the machine's load: only growth that
  // never goes backwards is required here.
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
  SampleEachProcess({{L"someone", {self}}}, map);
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
  SystemProcessReading reading = SystemWideReading();
  SampleActivity({{L"someone", {self, 0}}}, map, reading);
  EXPECT_EQ(map.at(self).StartTime, started);
  EXPECT_EQ(map.at(0).StartTime, 0U);
  ActivityMap oneByOne;
  SampleEachProcess({{L"someone", {self, 0}}}, oneByOne);
  EXPECT_EQ(oneByOne.at(self).StartTime, started);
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
  SampleEachProcess({{L"", {0}}}, map);
  SampleEachProcess({{L"", {0}}}, map);
  const AgentActivity& idle = map.at(0);
  EXPECT_EQ(idle.UserTime + idle.PreviousUserTime + idle.KernelTime + idle.PreviousKernelTime +
                idle.IoOperations + idle.PreviousIoOperations,
            0U);
  EXPECT_GT(idle.SampleTime, idle.PreviousSampleTime);
}

TEST(ActivitySampling, ThousandSamplesLeaveNoHandleBehind) {
  const ProcessSnapshot snapshot = TakeProcessSnapshot();
  SystemProcessReading reading = SystemWideReading();
  ActivityMap map;
  SampleActivity(snapshot, map, reading);
  SampleEachProcess(snapshot, map);
  const DWORD handlesBefore = CountOpenHandles();
  for (int i = 0; i < 1000; ++i) {
    SampleActivity(snapshot, map, reading);
    SampleEachProcess(snapshot, map);
  }
  EXPECT_EQ(CountOpenHandles(), handlesBefore);
  EXPECT_FALSE(reading.FellBack);
  std::size_t agents = 0;
  for (const auto& owner : snapshot) agents += owner.second.size();
  EXPECT_EQ(map.size(), agents);
}

// --- the system-wide reading ---

// Seen by the reading, not by the program's own times: a child that has used 300 ms of processor time
// by its own account reads at least that, a sleeping one next to nothing, each with its own start time.
// The wait for the burner is bounded only to end a broken run: a loaded machine makes it longer, never
// wrong.
TEST(SystemProcessReading, EachProcessReadsItsOwnProcessorTime) {
  const StartedProcess burner = StartTestChild(L"cpu=300");
  const StartedProcess sleeper = StartTestChild(L"sleep=600000");
  ASSERT_TRUE(burner.Process);
  ASSERT_TRUE(sleeper.Process);
  SystemProcessReading reading = SystemWideReading();
  ASSERT_NE(reading.Query, nullptr);
  const ProcessSnapshot snapshot = {{L"someone", {burner.ProcessId, sleeper.ProcessId}}};
  ActivityMap map;
  const std::uint64_t deadline = SteadyClockNanoseconds() + 120000000000ULL;
  for (;;) {
    SampleActivity(snapshot, map, reading);
    const AgentActivity& burning = map.at(burner.ProcessId);
    if (burning.UserTime + burning.KernelTime >= 3000000 || SteadyClockNanoseconds() > deadline) break;
    ::Sleep(100);
  }
  const AgentActivity& burning = map.at(burner.ProcessId);
  const AgentActivity& sleeping = map.at(sleeper.ProcessId);
  EXPECT_GE(burning.UserTime + burning.KernelTime, 3000000U);
  EXPECT_LT(sleeping.UserTime + sleeping.KernelTime, 1000000U);  // its start-up only
  EXPECT_EQ(burning.StartTime, StartTimeOf(burner.Process.get()));
  EXPECT_EQ(sleeping.StartTime, StartTimeOf(sleeper.Process.get()));
  EXPECT_FALSE(reading.FellBack);
  ::TerminateProcess(burner.Process.get(), 0);
  ::TerminateProcess(sleeper.Process.get(), 0);
}

// A stand-in for the system call: answers from `g_fake`, asking for a buffer of the reading's size.
struct FakeSystem {
  std::vector<unsigned char> Reading;
  LONG Status = 0;  // what to answer besides a too-small buffer
  int Calls = 0;
};
FakeSystem g_fake;

LONG WINAPI FakeQuery(ULONG informationClass, void* buffer, ULONG length, ULONG* returnLength) {
  ++g_fake.Calls;
  if (informationClass != 5) return static_cast<LONG>(0xC0000003);  // invalid parameter
  if (g_fake.Status != 0) return g_fake.Status;
  *returnLength = static_cast<ULONG>(g_fake.Reading.size());
  if (length < g_fake.Reading.size()) return static_cast<LONG>(0xC0000004);  // length mismatch
  std::memcpy(buffer, g_fake.Reading.data(), g_fake.Reading.size());
  return 0;
}

SystemProcessReading FakeReading(const std::vector<ProcessCounters>& processes, LONG status = 0) {
  g_fake = FakeSystem{ProcessReadingOf(processes, 4), status, 0};
  SystemProcessReading reading;
  reading.Query = FakeQuery;
  return reading;
}

constexpr std::uint64_t kMs = 10000;  // 100 ns units

// 2,000 processes outgrow the first buffer: it grows, every one is read, and the grown buffer then
// serves every later sample without being made again.
TEST(SystemProcessReading, GrowsForTwoThousandProcessesThenKeepsItsBuffer) {
  std::vector<ProcessCounters> processes;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 1; i <= 2000; ++i) {
    processes.push_back(ProcessCounters{i * 4, 1000 + i, i * kMs, 2 * i * kMs, 3 * i});
    ids.push_back(i * 4);
  }
  SystemProcessReading reading = FakeReading(processes);
  ASSERT_GT(g_fake.Reading.size(), 256U * 1024U);  // more than the first buffer holds
  const ProcessSnapshot snapshot = {{L"a", {ids.begin(), ids.begin() + 1000}},
                                    {L"b", {ids.begin() + 1000, ids.end()}}};
  ActivityMap map;
  SampleActivity(snapshot, map, reading);
  EXPECT_GE(g_fake.Calls, 2);
  ASSERT_EQ(map.size(), 2000U);
  for (const ProcessCounters& process : processes) {
    const AgentActivity& record = map.at(process.ProcessId);
    EXPECT_EQ(record.UserTime, process.UserTime);
    EXPECT_EQ(record.KernelTime, process.KernelTime);
    EXPECT_EQ(record.IoOperations, process.IoOperations);
    EXPECT_EQ(record.StartTime, process.CreateTime);
  }
  const std::uint64_t* buffer = reading.Buffer.data();
  const std::size_t bufferSize = reading.Buffer.size();
  const std::size_t parsedCapacity = reading.Processes.capacity();
  g_fake.Calls = 0;
  for (int i = 0; i < 20; ++i) SampleActivity(snapshot, map, reading);
  EXPECT_EQ(g_fake.Calls, 20);  // one call a sample once the buffer fits
  EXPECT_EQ(reading.Buffer.data(), buffer);
  EXPECT_EQ(reading.Buffer.size(), bufferSize);
  EXPECT_EQ(reading.Processes.capacity(), parsedCapacity);
  EXPECT_FALSE(reading.FellBack);
}

// Every agent of one sample shares one clock reading; an agent gone from the reading reads zero, as id
// 0 always does (in the reading it stands for the processors' idle time); an id given to a younger
// process reads that process, with its start time.
TEST(SystemProcessReading, OneIntervalForAllAndAbsentOrReusedIds) {
  SystemProcessReading reading =
      FakeReading({ProcessCounters{0, 0, 0, 900 * kMs, 0}, ProcessCounters{8, 50, 10 * kMs, 5 * kMs, 7},
                   ProcessCounters{12, 60, 20 * kMs, 0, 0}, ProcessCounters{16, 70, 30 * kMs, 0, 0}});
  const ProcessSnapshot snapshot = {{L"a", {0, 8, 12}}, {L"b", {16, 20}}};
  ActivityMap map;
  SampleActivity(snapshot, map, reading);
  // 12 ends; 16's id goes to a process started later.
  g_fake.Reading =
      ProcessReadingOf({ProcessCounters{0, 0, 0, 950 * kMs, 0}, ProcessCounters{8, 50, 40 * kMs, 6 * kMs, 9},
                        ProcessCounters{16, 99, 1 * kMs, 0, 0}},
                       4);
  SampleActivity(snapshot, map, reading);
  ASSERT_EQ(map.size(), 5U);
  const std::uint64_t sampled = map.at(8).SampleTime;
  for (const auto& [id, record] : map) {
    EXPECT_EQ(record.SampleTime, sampled) << id;
    EXPECT_EQ(record.PreviousSampleTime, map.at(8).PreviousSampleTime) << id;
  }
  EXPECT_GT(sampled, map.at(8).PreviousSampleTime);

  const AgentActivity& idle = map.at(0);
  EXPECT_EQ(idle.KernelTime + idle.PreviousKernelTime + idle.StartTime, 0U);
  const AgentActivity& steady = map.at(8);
  EXPECT_EQ(steady.PreviousUserTime, 10 * kMs);
  EXPECT_EQ(steady.UserTime, 40 * kMs);
  EXPECT_EQ(steady.KernelTime, 6 * kMs);
  EXPECT_EQ(steady.PreviousIoOperations, 7U);
  EXPECT_EQ(steady.IoOperations, 9U);
  const AgentActivity& ended = map.at(12);
  EXPECT_EQ(ended.PreviousUserTime, 20 * kMs);
  EXPECT_EQ(ended.UserTime + ended.StartTime, 0U);
  const AgentActivity& reused = map.at(16);
  EXPECT_EQ(reused.UserTime, 1 * kMs);
  EXPECT_EQ(reused.StartTime, 99U);  // what tells the naming it is another process now
  const AgentActivity& never = map.at(20);
  EXPECT_EQ(never.UserTime + never.PreviousUserTime + never.StartTime, 0U);
}

// Where the reading cannot be had (no such function, a refusal, an answer that cannot be walked), each
// process is read on its own as before, and the reading says so for the detailed report.
TEST(SystemProcessReading, FallsBackToEachProcessAndSaysSo) {
  const std::uint32_t self = ::GetCurrentProcessId();
  const std::uint64_t started = StartTimeOf(::GetCurrentProcess());
  struct Case {
    const char* Name;
    bool HasFunction;
    LONG Status;
    bool Broken;
  };
  const Case cases[] = {{"no function", false, 0, false},
                        {"access denied", true, static_cast<LONG>(0xC0000022), false},
                        {"a broken chain", true, 0, true}};
  for (const Case& c : cases) {
    SystemProcessReading reading = FakeReading({ProcessCounters{self, 1, 1, 1, 1}}, c.Status);
    if (c.Broken) {
      const std::uint32_t pastTheEnd = 0x100000;
      std::memcpy(g_fake.Reading.data(), &pastTheEnd, sizeof(pastTheEnd));
    }
    if (!c.HasFunction) reading.Query = nullptr;
    ActivityMap map;
    SampleActivity({{L"me", {self}}}, map, reading);
    EXPECT_TRUE(reading.FellBack) << c.Name;
    EXPECT_EQ(map.at(self).StartTime, started) << c.Name;  // read from the process, not the fake
  }
}

}  // namespace
