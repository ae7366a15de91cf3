#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "agents/process_reading.h"
#include "common/cycle_result.h"

// Activity records and cycles with round figures, for the tests and fuzzers of correlation and reports.

// A record over `intervalMs` in which the agent used `cpuMs` of user time, `kernelMs` of kernel time
// and made `ioOps` operations.
AgentActivity Interval(double intervalMs, double cpuMs, std::uint64_t ioOps = 0, double kernelMs = 0);

// A 100 ms interval in which the agent used `percent` of a processor.
AgentActivity Percent(double percent);

// One agent's three intervals around one metric, in percent of a processor.
struct AgentAt {
  std::uint32_t Id;
  double Before, During, After;
};

// One cycle: the metrics' seconds, and the agents' three intervals around the metric of the same place
// in `times` (none: a cycle run without sampling).
CycleResult Cycle(const std::vector<std::pair<std::wstring, double>>& times,
                  const std::vector<std::vector<AgentAt>>& activity = {});

// A system-wide process reading as the system lays it out: one 256-byte record per process followed by
// `threadsEach` thread records of 80 bytes, chained by their next-entry offsets, the last one 0.
std::vector<unsigned char> ProcessReadingOf(const std::vector<ProcessCounters>& processes,
                                            std::uint32_t threadsEach = 1);
