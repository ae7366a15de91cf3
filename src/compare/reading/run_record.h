#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/reading/run_identity.h"

// One detailed report (format version 1 or 2) as the report-reading program holds it: what the
// comparison, the picture and the fleet tables need, read once; the JSON it came from is not kept.
// Texts are UTF-8, as the document has them.

struct MetricAgentRecord {  // one agent busy during one metric
  std::uint32_t ProcessId = 0;
  std::int32_t BusyCycles = 0;
  std::int32_t CorrelatedCycles = 0;
  double WeightSeconds = 0;
};

struct MetricRecord {
  std::string Name;
  std::int64_t IterationsPerCycle = 0;
  std::vector<std::optional<double>> CycleSeconds;    // in cycle order; empty where not a finite number
  std::vector<std::optional<double>> OwnUserSeconds;  // version 2 with sampling; else empty
  std::vector<std::optional<double>> OwnKernelSeconds;
  std::vector<MetricAgentRecord> Agents;
};

struct AgentRecord {
  std::uint32_t ProcessId = 0;
  std::optional<std::string> StartTime;
  std::optional<std::string> Image;        // as sampled (version 2), or while it was running (version 1)
  std::optional<std::string> FileVersion;  // version 2 only
  std::string Identity;                    // running, ended, id-reused, unverifiable
  std::optional<std::string> OwnerKind;    // version 2 only
  bool ThisProgram = false;
  bool InTabularReport = false;
  double WeightSeconds = 0;
};

struct WarningRecord {
  std::string Code;
  std::string Message;
};

struct RunRecord {
  std::string Source;    // the file, as given or relative to the folder given
  RunIdentity Identity;  // one run however often, and however, its document is written
  int FormatVersion = 0;
  std::string ProgramVersion;
  std::vector<std::string> Arguments;
  std::string Start;
  double WallSeconds = 0;
  std::optional<double> GuardWaitSeconds;  // version 2
  std::string Volume;
  bool VolumeReadable = false;
  std::int64_t Cycles = 0;
  bool DetectionMode = false;
  std::optional<double> ScaleFactor;  // null when not a finite number
  std::int64_t DurationSeconds = 0;
  std::int64_t SettleWaitMs = 0;
  bool Sampling = false;
  bool ReportAllAgents = false;
  bool LowPriority = false;

  std::string WindowsVersion;
  std::optional<std::string> ProcessorModel;  // version 2
  std::int64_t LogicalProcessors = 0;
  std::int64_t TimerFrequency = 0;            // counts a second of the clock behind every time
  std::optional<std::string> EmulationLayer;  // version 2; empty on Windows

  std::vector<MetricRecord> Metrics;
  std::vector<AgentRecord> Agents;
  std::vector<WarningRecord> Warnings;
};

// The seconds of one iteration in each cycle of a metric that has them (null cycles left out).
std::vector<double> PerIterationSeconds(const MetricRecord& metric);
