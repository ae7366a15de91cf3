#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/agent_naming_win32.h"
#include "common/cycle_result.h"
#include "metrics/disk_metrics_win32.h"
#include "report/detailed_report.h"

// What the detailed report needs from Windows, read outside every timed region and sampling window.

// The Windows version as the system reports it (not as a manifest-less program is told), the
// processor's model, the logical processors, the performance counter's frequency, the volume's
// geometry, and the emulation layer the program runs under, if any.
ReportedMachine ReadMachineFacts(const VolumeGeometry& volume);

// The processor's brand string, as the processor itself gives it; "" when it has none.
std::string ProcessorModel();

// "Wine 8.0" when the program runs under Wine, else "".
std::string EmulationLayer();

// For each id: its name as sampled (or its start time from the readings when it was never named),
// whether it is this program, and what became of it (DecideIdentity over what the calls return now).
std::unordered_map<std::uint32_t, AgentIdentity> ReadAgentIdentities(
    const std::vector<std::uint32_t>& processIds, const std::vector<CycleResult>& cycles,
    const AgentNames& names);
