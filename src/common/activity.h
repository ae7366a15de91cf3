#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The two latest readings of one agent. Processor times in 100 ns units, sample times in
// nanoseconds of the steady clock.
struct AgentActivity {
  std::uint64_t UserTime = 0;
  std::uint64_t PreviousUserTime = 0;
  std::uint64_t KernelTime = 0;
  std::uint64_t PreviousKernelTime = 0;
  std::uint64_t IoOperations = 0;
  std::uint64_t PreviousIoOperations = 0;
  std::uint64_t SampleTime = 0;
  std::uint64_t PreviousSampleTime = 0;
  // When the process holding the id was started (100 ns units since 1601, 0 when unreadable): with
  // the id, what tells this agent from a later process given the same id.
  std::uint64_t StartTime = 0;
};

using ActivityMap = std::unordered_map<std::uint32_t, AgentActivity>;

// Owner account ("DOMAIN\\account", or empty when unreadable) to process ids in enumeration order.
using ProcessSnapshot = std::unordered_map<std::wstring, std::vector<std::uint32_t>>;

// Shifts the latest reading into the Previous fields and stores the new one.
inline void RecordSample(AgentActivity& record, std::uint64_t userTime, std::uint64_t kernelTime,
                         std::uint64_t ioOperations, std::uint64_t sampleTimeNs) {
  record.PreviousSampleTime = record.SampleTime;
  record.SampleTime = sampleTimeNs;
  record.PreviousUserTime = record.UserTime;
  record.UserTime = userTime;
  record.PreviousKernelTime = record.KernelTime;
  record.KernelTime = kernelTime;
  record.PreviousIoOperations = record.IoOperations;
  record.IoOperations = ioOperations;
}
