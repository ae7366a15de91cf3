#pragma once

#include <cstdint>

#include "common/activity.h"
#include "common/win32.h"

struct ProcessorTimes {
  std::uint64_t KernelTime = 0;  // 100 ns units
  std::uint64_t UserTime = 0;
  std::uint64_t CreationTime = 0;  // 100 ns units since 1601
};

// Read + write + other operation counts of the counters: operations, never the bytes transferred.
std::uint64_t IoOperationsOf(const IO_COUNTERS& counters);

// Zero for id 0 and for a process that cannot be opened.
ProcessorTimes ReadProcessCpuTimes(std::uint32_t processId);
// Read + write + other operation counts: operations, not bytes.
std::uint64_t ReadProcessIoOperations(std::uint32_t processId);

// One reading of every snapshot agent into `map`; the clock is read per agent after its counters.
void SampleActivity(const ProcessSnapshot& snapshot, ActivityMap& map);
