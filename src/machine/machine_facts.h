#pragma once

#include <cstdint>
#include <string>

// The machine as the system reads it. The report coarsens what would tell one machine from others of
// its kind (PowerOfTwoAtMost, ThreeSignificantDigits in report/detailed_report.h).
struct ReportedMachine {
  std::uint32_t WindowsMajor = 0;
  std::uint32_t WindowsMinor = 0;
  std::uint32_t WindowsBuild = 0;
  std::string ProcessorModel;  // as the processor names itself
  std::uint32_t LogicalProcessors = 0;
  std::uint64_t TimerFrequency = 0;  // counts a second
  std::uint32_t ClusterBytes = 0;    // of the volume under test
  std::uint32_t TotalClusters = 0;
  // The layer that runs the program when it is not Windows itself ("Wine 8.0"), or "". Such a layer
  // shows every process the program's own processor times: the agent figures then say nothing.
  std::string EmulationLayer;
};
