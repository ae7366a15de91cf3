#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agents/agent_identity.h"
#include "agents/correlation.h"
#include "common/cycle_result.h"
#include "common/metric_plan.h"
#include "machine/machine_facts.h"
#include "report/output_stream.h"

// The opt-in detailed report ("-stats"): one JSON document of what the run learnt, per metric and per
// agent, beside the three fixed forms. Built here from plain records, one small function per section;
// the driver gathers the records.

// Under a duration ("-d"): how the counts were fitted.
struct ReportedDurationFit {
  bool Calibrated = false;  // detection mode: a calibration cycle measured every selected metric
  std::int32_t CalibrationIterations = 0;
  std::int32_t MetricCount = 0;  // the count the budget was shared among
  double BudgetMs = 0;           // each metric's share of one cycle
  // Each calibrated metric's seconds for its calibration iterations, in run order.
  std::vector<std::pair<std::wstring, double>> CalibrationSeconds;
};

// The run as it was asked for and as it went.
struct ReportedRun {
  std::string ProgramVersion;
  std::vector<std::wstring> Arguments;  // as given, after the program name
  std::uint64_t StartFileTime = 0;      // once the single-instance guard was taken; 100 ns units since 1601
  double GuardWaitSeconds = 0;          // waiting for another instance to end ("-w")
  double WallSeconds = 0;               // from the start above to the making of the document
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
  std::optional<ReportedDurationFit> DurationFit;
};

struct DetailedReportInput {
  ReportedRun Run;
  ReportedMachine Machine;
  std::vector<std::wstring> MetricOrder;  // the metrics that ran, in run order
  MetricPlan Plan;
  std::vector<CycleResult> Cycles;
  AgentAttributions Attributions;  // the run's, as AttributeAgents made them
  CorrelationCounts Counts;        // the accounting's, as the tabular form reads them
  AgentWeights Weights;
  std::unordered_map<std::uint32_t, AgentIdentity> Agents;  // every id BusyAgents names
  std::uint32_t ThisProcessId = 0;  // whose processor time each metric's own figures are
  // Some sample read each agent on its own, the system-wide reading having failed.
  bool SampledEachProcess = false;
};

// Members keep the order they are written in: format, program, run, machine, metrics, agents, warnings.
using DetailedReport = nlohmann::ordered_json;

inline constexpr const char* kDetailedReportFormat = "metrics-detailed-report";
inline constexpr int kDetailedReportVersion = 2;
// A metric whose time per iteration has a coefficient of variation above this between cycles is warned of.
inline constexpr double kVariationWarningThreshold = 0.25;

// The machine's figures that would be all but unique to one machine, as the report writes them: a
// volume's size in clusters (set when the volume was made, so it tells one machine from another of the
// same model) rounded down to a power of two, and the performance counter's frequency (derived from
// the processor's clock on some systems, and measured at each start) rounded to three significant
// digits. They still say how large the volume is and how fine the times are.
std::uint64_t PowerOfTwoAtMost(std::uint64_t value);  // 0 for 0
std::uint64_t ThreeSignificantDigits(std::uint64_t value);

// Ids busy during some metric run of some cycle, ascending.
std::vector<std::uint32_t> BusyAgents(const std::vector<CycleResult>& cycles);

DetailedReport BuildDetailedReport(const DetailedReportInput& input);

// The document as UTF-8, indented for reading, ending with a line end.
void WriteDetailedReport(OutputStream& out, const DetailedReport& document);
