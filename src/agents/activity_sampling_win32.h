#pragma once

#include <cstdint>
#include <vector>

#include "agents/process_reading.h"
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

// ntdll's NtQuerySystemInformation: an NTSTATUS, 0 on success.
using QuerySystemInformationFunction = LONG(WINAPI*)(ULONG informationClass, void* buffer, ULONG length,
                                                     ULONG* returnLength);

// Every process's counters in one system-wide reading, taken once per sample. It needs no handle to any
// process, protected ones included, and costs one call however many agents there are. The buffer grows
// to what the system asks for and is kept from one sample to the next.
struct SystemProcessReading {
  QuerySystemInformationFunction Query = nullptr;  // nullptr: every sample reads each process on its own
  std::vector<std::uint64_t> Buffer;               // 8-byte aligned, as the records are
  std::vector<ProcessCounters> Processes;          // the latest reading, by id
  bool FellBack = false;                           // some sample read each process on its own
};

// A reading through ntdll's function, looked up now; without it the per-process reading.
SystemProcessReading SystemWideReading();

// Fills `reading.Processes` from one call, growing the buffer while the system says it is too small.
// False when there is no function, the call fails, or its answer cannot be walked.
bool TakeSystemProcessReading(SystemProcessReading& reading);

// One reading of every snapshot agent into `map`: all from one system-wide reading, with one clock
// reading right after it, so that every agent of the sample shares its interval. An id the reading
// lacks (the process ended) reads zero, as id 0 always does; an id held by a process younger than the
// one sampled before reads that process's counters and start time. Where the reading cannot be taken,
// each process is read on its own (SampleEachProcess) and `reading.FellBack` is set.
void SampleActivity(const ProcessSnapshot& snapshot, ActivityMap& map, SystemProcessReading& reading);

// One reading of every snapshot agent into `map`, each opened on its own twice; the clock is read per
// agent after its counters.
void SampleEachProcess(const ProcessSnapshot& snapshot, ActivityMap& map);
