#include "agents/activity_sampling_win32.h"

#include "agents/process_snapshot_win32.h"
#include "common/steady_clock_win32.h"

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

void SampleActivity(const ProcessSnapshot& snapshot, ActivityMap& map) {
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
