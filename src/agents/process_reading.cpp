/*
 * Walks a system-wide process reading, a chain of fixed-size records each giving the byte offset
 * of the next, and copies each record's id, times and summed operation counts into a vector. The
 * vector is then sorted by id, so FindProcess can binary-search it. ParseProcessReading must
 * therefore fill a vector before FindProcess is given it. A walk that stops early still leaves
 * sorted, searchable records.
 */
#include "agents/process_reading.h"

#include <algorithm>
#include <cstring>

namespace {

// memcpy rather than a cast, so a field at any offset is read without alignment demands, in the
// machine's own byte order.
template <typename Value>
Value Read(const unsigned char* record, std::size_t offset) {
  Value value{};
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

}  // namespace

bool ParseProcessReading(const unsigned char* data, std::size_t size,
                         std::vector<ProcessCounters>& processes) {
  // clear() keeps the capacity, so a later reading of as many records needs no allocation.
  processes.clear();
  // Only reaching a record whose next offset is 0 makes the reading whole; every other exit leaves
  // it false.
  bool whole = false;
  // The first test keeps size - kSize from wrapping below zero. Example: size 300, kSize 256: the
  // record at 0 fits (0 <= 44), and a next of 256 moves offset past 44, so the walk ends with
  // whole false.
  for (std::size_t offset = 0; size >= process_record::kSize && offset <= size - process_record::kSize;) {
    const unsigned char* record = data + offset;
    ProcessCounters counters;
    // Ids are handle-sized in the record but 32-bit everywhere else in the system.
    counters.ProcessId = static_cast<std::uint32_t>(Read<std::uint64_t>(record, process_record::kProcessId));
    counters.CreateTime = Read<std::uint64_t>(record, process_record::kCreateTime);
    counters.UserTime = Read<std::uint64_t>(record, process_record::kUserTime);
    counters.KernelTime = Read<std::uint64_t>(record, process_record::kKernelTime);
    counters.IoOperations = Read<std::uint64_t>(record, process_record::kReadOperationCount) +
                            Read<std::uint64_t>(record, process_record::kWriteOperationCount) +
                            Read<std::uint64_t>(record, process_record::kOtherOperationCount);
    processes.push_back(counters);
    const auto next = Read<std::uint32_t>(record, process_record::kNextEntryOffset);
    if (next == 0) {
      whole = true;
      break;
    }
    // A record shorter than its fixed part would overlap the next one's.
    if (next < process_record::kSize) break;
    offset += next;
  }
  // Sorted on every exit, the partial ones too, since FindProcess relies on the order.
  std::sort(processes.begin(), processes.end(),
            [](const ProcessCounters& a, const ProcessCounters& b) { return a.ProcessId < b.ProcessId; });
  return whole;
}

const ProcessCounters* FindProcess(const std::vector<ProcessCounters>& processes, std::uint32_t processId) {
  auto found = std::lower_bound(
      processes.begin(), processes.end(), processId,
      [](const ProcessCounters& counters, std::uint32_t id) { return counters.ProcessId < id; });
  // With duplicate ids, lower_bound lands on the first of them.
  return found != processes.end() && found->ProcessId == processId ? &*found : nullptr;
}
