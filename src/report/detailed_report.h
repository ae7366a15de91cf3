#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/correlation.h"
#include "common/cycle_result.h"
#include "common/metric_plan.h"
#include "report/output_stream.h"

// The opt-in detailed report ("-stats"): one JSON document of what the run learnt, per metric and per
// agent, beside the three fixed forms. Built here from plain records; the driver gathers them.

// The run as it was asked for and as it went.
struct ReportedRun {
  std::string ProgramVersion;
  std::vector<std::wstring> Arguments;  // as given, after the program name
  std::uint64_t StartFileTime = 0;      // 100 ns units since 1601-01-01 UTC
  double WallSeconds = 0;
  std::wstring Volume;
  bool VolumeReadable = false;    // opened and its boot sector read
  std::uint32_t VolumeError = 0;  // the system's error code when it was not
  std::int32_t Cycles = 0;
  bool DetectionMode = false;
  double ScaleFactor = 1.0;
  std::int32_t DurationSeconds = 0;  // 0: none
  std::int32_t SettleWaitMs = 0;
  bool Sampling = false;
  bool ReportAllAgents = false;
  bool LowPriority = false;
};

// The machine, without anything that identifies it or a person.
struct MachineFacts {
  std::uint32_t WindowsMajor = 0;
  std::uint32_t WindowsMinor = 0;
  std::uint32_t WindowsBuild = 0;
  std::uint32_t LogicalProcessors = 0;
  std::uint64_t TimerFrequency = 0;  // counts a second
  std::uint32_t ClusterBytes = 0;    // of the volume under test
  std::uint32_t TotalClusters = 0;
};

// What became of an agent by the time the report is written.
enum class AgentFate {
  kRunning,  // the id still belongs to the process that was sampled
  kEnded,    // no process holds the id now
  kIdReused  // another process holds the id now
};

struct AgentIdentity {
  std::uint64_t StartFileTime = 0;  // as sampled; 0 when unreadable
  std::wstring ImagePath;           // only for a running agent: never whatever holds the id now
  std::wstring Owner;               // "DOMAIN\\account" from the snapshot, or ""
  bool IsThisProgram = false;
  AgentFate Fate = AgentFate::kRunning;
};

struct DetailedReportInput {
  ReportedRun Run;
  MachineFacts Machine;
  std::vector<std::wstring> MetricOrder;  // the metrics that ran, in run order (the metric positions)
  MetricPlan Plan;
  std::vector<CycleResult> Cycles;
  CorrelationCounts Counts;  // the accounting's, as the tabular form reads them
  AgentWeights Weights;
  std::unordered_map<std::uint32_t, AgentIdentity> Agents;  // every id BusyAgents names
};

// Members keep the order they are written in: format, program, run, machine, metrics, agents, warnings.
using DetailedReport = nlohmann::ordered_json;

inline constexpr const char* kDetailedReportFormat = "metrics-detailed-report";
inline constexpr int kDetailedReportVersion = 1;
inline constexpr double kVariationWarningThreshold = 0.25;

// The catalogue's metrics that `selection` names (all when it is empty), in run order.
std::vector<std::wstring> MetricsInRunOrder(const MetricSelection& selection);

// Ids busy during some metric run of some cycle, ascending.
std::vector<std::uint32_t> BusyAgents(const std::vector<CycleResult>& cycles);

DetailedReport BuildDetailedReport(const DetailedReportInput& input);

// The document as UTF-8, indented for reading, ending with a line end.
void WriteDetailedReport(OutputStream& out, const DetailedReport& document);

// "2026-12-12T19:11:22.250Z" from 100 ns units since 1601-01-01 UTC.
std::string Iso8601FromFileTime(std::uint64_t fileTime);

// UTF-8 of a wide text; a lone surrogate becomes U+FFFD.
std::string Utf8(const std::wstring& text);
