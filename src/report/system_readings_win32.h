#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/activity.h"
#include "common/cycle_result.h"
#include "metrics/disk_metrics_win32.h"
#include "report/detailed_report.h"

// What the detailed report needs from Windows, read outside every timed region and sampling window.

// Now, in 100 ns units since 1601-01-01 UTC.
std::uint64_t SystemTimeNow();

// The Windows version as the system reports it (not as a manifest-less program is told), the logical
// processors, the performance counter's frequency and the volume's geometry.
MachineFacts ReadMachineFacts(const VolumeGeometry& volume);

// For each id: its start time as sampled, its owner from the snapshot, whether it is this program,
// and what holds the id now (the same process, none, or another one); the image path only when it is
// still the same process.
std::unordered_map<std::uint32_t, AgentIdentity> ReadAgentIdentities(
    const std::vector<std::uint32_t>& processIds, const std::vector<CycleResult>& cycles,
    const ProcessSnapshot& snapshot);
