#include "agents/activity_sampling_win32.h"

#include <algorithm>
#include <cstddef>

#include "agents/process_snapshot_win32.h"
#include "common/steady_clock_win32.h"
#include "common/system_function_win32.h"

namespace {

// The records are read at fixed offsets; the system's own layout must agree with them.
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, CreateTime) == process_record::kCreateTime);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, UserTime) == process_record::kUserTime);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, KernelTime) == process_record::kKernelTime);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == process_record::kProcessId);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, IoCounters) == process_record::kReadOperationCount);
static_assert(sizeof(SYSTEM_PROCESS_INFORMATION) == process_record::kSize);

constexpr ULONG kSystemProcessInformation = 5;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kBufferTooSmall = static_cast<LONG>(0xC0000023);
// A first buffer that holds some 300 processes with their threads; it grows when that is too little.
constexpr std::size_t kFirstBufferBytes = std::size_t{256} * 1024;
// Beyond this something is wrong with the answer, not with the machine.
constexpr std::size_t kLargestBufferBytes = std::size_t{256} * 1024 * 1024;
constexpr int kAttempts = 8;

}  // namespace

std::uint64_t IoOperationsOf(const IO_COUNTERS& counters) {
  return counters.ReadOperationCount + counters.WriteOperationCount + counters.OtherOperationCount;
}

ProcessorTimes ReadProcessCpuTimes(std::uint32_t processId) {
  if (processId == 0) return {};
  const UniqueHandle process = OpenProcessForQuery(processId);
  if (!process) return {};
  const std::optional<ProcessTimesReading> times = ReadProcessTimes(process.get());
  if (!times) return {};
  return ProcessorTimes{times->Kernel, times->User, times->Creation};
}

std::uint64_t ReadProcessIoOperations(std::uint32_t processId) {
  IO_COUNTERS counters{};
  if (processId != 0) {
    if (const UniqueHandle process = OpenProcessForQuery(processId))
      ::GetProcessIoCounters(process.get(), &counters);
  }
  return IoOperationsOf(counters);
}

SystemProcessReading SystemWideReading() {
  SystemProcessReading reading;
  reading.Query = SystemFunction<QuerySystemInformationFunction>(L"ntdll.dll", "NtQuerySystemInformation");
  return reading;
}

bool TakeSystemProcessReading(SystemProcessReading& reading) {
  reading.Processes.clear();
  if (reading.Query == nullptr) return false;
  if (reading.Buffer.empty()) reading.Buffer.resize(kFirstBufferBytes / sizeof(std::uint64_t));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::size_t bytes = reading.Buffer.size() * sizeof(std::uint64_t);
    ULONG needed = 0;
    const LONG status =
        reading.Query(kSystemProcessInformation, reading.Buffer.data(), static_cast<ULONG>(bytes), &needed);
    if (status == 0) {
      const std::size_t filled = needed != 0 && needed <= bytes ? needed : bytes;
      return ParseProcessReading(reinterpret_cast<const unsigned char*>(reading.Buffer.data()), filled,
                                 reading.Processes);
    }
    if (status != kInfoLengthMismatch && status != kBufferTooSmall) return false;
    // Processes start between the calls: ask for a quarter more than the system said.
    std::size_t grown = std::max<std::size_t>(bytes * 2, static_cast<std::size_t>(needed) + needed / 4);
    if (grown > kLargestBufferBytes) return false;
    reading.Buffer.assign((grown + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
  }
  return false;
}

void SampleActivity(const ProcessSnapshot& snapshot, ActivityMap& map, SystemProcessReading& reading) {
  if (!TakeSystemProcessReading(reading)) {
    reading.FellBack = true;
    SampleEachProcess(snapshot, map);
    return;
  }
  // One clock reading for the whole sample, taken as close to the system's as can be.
  const std::uint64_t now = SteadyClockNanoseconds();
  for (const auto& owner : snapshot) {
    for (const std::uint32_t processId : owner.second) {
      // Id 0 is the idle time of every processor, not an agent's: it reads zero, as it always has.
      const ProcessCounters* counters = processId == 0 ? nullptr : FindProcess(reading.Processes, processId);
      AgentActivity& record = map[processId];
      if (counters == nullptr) {
        RecordSample(record, 0, 0, 0, now);
        record.StartTime = 0;
        continue;
      }
      RecordSample(record, counters->UserTime, counters->KernelTime, counters->IoOperations, now);
      record.StartTime = counters->CreateTime;
    }
  }
}

void SampleEachProcess(const ProcessSnapshot& snapshot, ActivityMap& map) {
  for (const auto& owner : snapshot) {
    for (const std::uint32_t processId : owner.second) {
      const ProcessorTimes times = ReadProcessCpuTimes(processId);
      const std::uint64_t ioOperations = ReadProcessIoOperations(processId);
      AgentActivity& record = map[processId];
      RecordSample(record, times.UserTime, times.KernelTime, ioOperations, SteadyClockNanoseconds());
      record.StartTime = times.CreationTime;
    }
  }
}
