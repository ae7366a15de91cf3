/*
 * Builds test inputs with round figures. Activity records are set up so that their counter
 * differences give chosen milliseconds and operation counts. Cycle results pair metric seconds
 * with per-agent activity. Process readings are raw byte buffers laid out at process_record's
 * offsets. Interval sets every counter from a nonzero previous value, so only differences carry
 * meaning; Percent is Interval over 100 ms, and Cycle builds each agent interval through Percent.
 */
#include "activity_builders.h"

#include <cstring>

namespace {
// Sample times count nanoseconds and processor times count 100-nanosecond units, hence two scales
// per millisecond.
constexpr std::uint64_t kNsPerMs = 1000000;
constexpr std::uint64_t kHundredNsPerMs = 10000;
}  // namespace

// Interval(100, 25) gives a sample-time difference of 100000000 ns and a user-time difference of
// 250000 units, that is 25 ms of 100 ms.
AgentActivity Interval(double intervalMs, double cpuMs, std::uint64_t ioOps, double kernelMs) {
  AgentActivity record;
  record.PreviousSampleTime = 5 * kNsPerMs;
  // The cast truncates, so any fraction of a nanosecond or of a 100-ns unit is dropped.
  record.SampleTime = record.PreviousSampleTime + static_cast<std::uint64_t>(intervalMs * kNsPerMs);
  record.PreviousUserTime = 1000 * kHundredNsPerMs;
  record.UserTime = record.PreviousUserTime + static_cast<std::uint64_t>(cpuMs * kHundredNsPerMs);
  // Kernel time starts at 7 raw units, not a whole millisecond, so only its difference gives round
  // figures.
  record.PreviousKernelTime = 7;
  record.KernelTime = 7 + static_cast<std::uint64_t>(kernelMs * kHundredNsPerMs);
  record.PreviousIoOperations = 50;
  record.IoOperations = 50 + ioOps;
  return record;
}

// Over a 100 ms interval, cpuMs equals the percentage: Percent(40) is 40 ms of 100 ms, or 40
// percent of one processor.
AgentActivity Percent(double percent) { return Interval(100.0, percent); }

CycleResult Cycle(const std::vector<std::pair<std::wstring, double>>& times,
                  const std::vector<std::vector<AgentAt>>& activity) {
  CycleResult cycle;
  // A metric name given twice keeps its later seconds.
  for (const auto& [name, seconds] : times) cycle.Times[name] = seconds;
  // activity[i] belongs to times[i]. Entries beyond times are ignored, and metrics beyond activity
  // get no activity entry.
  for (std::size_t i = 0; i < activity.size() && i < times.size(); ++i) {
    // operator[] creates the entry, so a repeated metric name merges its agents into one
    // MetricActivity.
    MetricActivity& around = cycle.Activity[times[i].first];
    for (const AgentAt& agent : activity[i]) {
      // An agent id repeated within one list keeps its last figures.
      around.Before[agent.Id] = Percent(agent.Before);
      around.During[agent.Id] = Percent(agent.During);
      around.After[agent.Id] = Percent(agent.After);
    }
  }
  return cycle;
}

std::vector<unsigned char> ProcessReadingOf(const std::vector<ProcessCounters>& processes,
                                            std::uint32_t threadsEach) {
  constexpr std::size_t kThreadRecord = 80;
  // With threadsEach 2 the stride is kSize + 160, and record i starts at i times that.
  const std::size_t stride = process_record::kSize + threadsEach * kThreadRecord;
  std::vector<unsigned char> reading(processes.size() * stride, 0xEE);  // members not read are noise
  // memcpy writes at any offset regardless of alignment, in host byte order, with the width of the
  // argument's type; that is why the values below are cast to exact widths.
  auto put = [&reading](std::size_t at, auto value) {
    std::memcpy(reading.data() + at, &value, sizeof(value));
  };
  for (std::size_t index = 0; index < processes.size(); ++index) {
    const ProcessCounters& process = processes[index];
    const std::size_t at = index * stride;
    const bool last = index + 1 == processes.size();
    // Every record but the last points one stride ahead, and the last's 0 ends the chain. An empty
    // list yields an empty reading.
    put(at + process_record::kNextEntryOffset, static_cast<std::uint32_t>(last ? 0 : stride));
    put(at + process_record::kCreateTime, process.CreateTime);
    put(at + process_record::kUserTime, process.UserTime);
    put(at + process_record::kKernelTime, process.KernelTime);
    put(at + process_record::kProcessId, static_cast<std::uint64_t>(process.ProcessId));
    // The three operation counts the sampler adds, and the byte counts after them it must not.
    put(at + process_record::kReadOperationCount, process.IoOperations);
    put(at + process_record::kWriteOperationCount, std::uint64_t{0});
    put(at + process_record::kOtherOperationCount, std::uint64_t{0});
    // A value of 2^40 in the first byte count makes any wrong inclusion stand out by many orders
    // of magnitude.
    put(at + process_record::kOtherOperationCount + 8, std::uint64_t{1} << 40);
  }
  return reading;
}
