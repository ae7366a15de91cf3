/*
 * Assembles the detailed JSON report of a run and writes it out. BuildDetailedReport fills the
 * document one section at a time: format, program, run, machine, metrics, then agents. Several
 * sections, and the checks between them, append to one shared warnings array, which is stored
 * last. MetricsSection also fills a MetricFindings that AgentsSection and GroupedWarnings read, so
 * it must run before both. Numbers that are not finite are written as null, with a not-finite
 * warning.
 */
#include "report/detailed_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "common/iso_time.h"
#include "common/metric_catalogue.h"
#include "common/numeric.h"
#include "common/utf8.h"
#include "report/reports.h"
#include "statistics/descriptive.h"

namespace {

using json = DetailedReport;

// File times count 100-nanosecond ticks, so a growth of 25,000,000 ticks reads as 2.5 seconds.
constexpr double kFileTimeTicksPerSecondAsDouble = 1e7;

// Takes a fraction and prints it as a whole percent, with a space before the sign: 0.237 gives "24
// %".
std::string WholePercent(double share) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f %%", share * 100.0);
  return text;
}

// Values that are not finite get fixed words instead of whatever the C runtime prints for them.
// Finite values use %g, with six significant digits: 1021.428571 gives 1021.43.
std::string NumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[40];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// A finite number as itself; anything else as null, which the schema allows where it can happen.
json FiniteOrNull(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Callers add their own fields through warnings.back() straight after the push. Nothing else may
// be pushed between the push and those assignments.
json Warning(const char* code, const std::string& message) {
  return json{{"code", code}, {"message", message}};
}

// "C:\x.exe (process 56)", or "process 56" for an agent whose image was never read.
std::string AgentName(std::uint32_t processId, const AgentIdentity& identity) {
  const std::string id = "process " + std::to_string(processId);
  return identity.ImagePath.empty() ? id : Utf8(identity.ImagePath) + " (" + id + ")";
}

// A process missing from input.Agents gets one shared identity. Its fate is unverifiable and its
// other fields keep their defaults, such as an empty image path.
const AgentIdentity& IdentityOf(const DetailedReportInput& input, std::uint32_t processId) {
  static const AgentIdentity kUnknown = [] {
    AgentIdentity unknown;
    unknown.Fate = AgentFate::kUnverifiable;
    return unknown;
  }();
  auto found = input.Agents.find(processId);
  return found == input.Agents.end() ? kUnknown : found->second;
}

// Seconds of processor time between a record's two readings; a counter that went down reads as none.
double GrowthSeconds(std::uint64_t latest, std::uint64_t previous) {
  // The counters are unsigned, so without this comparison 5 - 30 would wrap to nearly 2^64 ticks.
  // Example: 30,000,000 after 5,000,000 gives 2.5 s.
  return latest >= previous ? static_cast<double>(latest - previous) / kFileTimeTicksPerSecondAsDouble : 0.0;
}

json SpreadJson(const Spread& spread) {
  return json{{"min", spread.Min},
              {"median", spread.Median},
              {"mean", spread.Mean},
              {"max", spread.Max},
              {"standardDeviation", spread.StandardDeviation},
              {"coefficientOfVariation", spread.CoefficientOfVariation}};
}

// --- one function per section ---

json FormatSection() { return json{{"name", kDetailedReportFormat}, {"version", kDetailedReportVersion}}; }

json ProgramSection(const ReportedRun& run) {
  json arguments = json::array();
  for (const std::wstring& argument : run.Arguments) arguments.push_back(Utf8(argument));
  return json{{"version", run.ProgramVersion}, {"arguments", arguments}};
}

// No fit gives null. The iteration count and the budget are null unless Calibrated is set.
// calibrationSeconds is always an object, empty when nothing was measured, and writes any
// non-finite time as null.
json DurationFitJson(const std::optional<ReportedDurationFit>& fit) {
  if (!fit) return nullptr;
  json calibration = json::object();
  for (const auto& [name, seconds] : fit->CalibrationSeconds) calibration[Utf8(name)] = FiniteOrNull(seconds);
  return json{{"calibrated", fit->Calibrated},
              {"calibrationIterations", fit->Calibrated ? json(fit->CalibrationIterations) : json(nullptr)},
              {"metricCount", fit->MetricCount},
              {"budgetMsPerMetricPerCycle", fit->Calibrated ? FiniteOrNull(fit->BudgetMs) : json(nullptr)},
              {"calibrationSeconds", calibration}};
}

json RunSection(const ReportedRun& run, json& warnings) {
  // A NaN or infinite scale factor gets a warning that names the field and carries the value as
  // text. The section itself holds null, since JSON has no such numbers.
  if (!std::isfinite(run.ScaleFactor)) {
    warnings.push_back(Warning("not-finite", "The scale factor (" + NumberText(run.ScaleFactor) +
                                                 ") is not a finite number: it is written as null."));
    warnings.back()["field"] = "run.scaleFactor";
    warnings.back()["value"] = NumberText(run.ScaleFactor);
  }
  return json{{"start", Iso8601FromFileTime(run.StartFileTime)},
              {"guardWaitSeconds", run.GuardWaitSeconds},
              {"wallSeconds", run.WallSeconds},
              {"volume", Utf8(run.Volume)},
              {"volumeReadable", run.VolumeReadable},
              {"volumeError", run.VolumeError},
              {"cycles", run.Cycles},
              {"detectionMode", run.DetectionMode},
              {"scaleFactor", FiniteOrNull(run.ScaleFactor)},
              {"durationSeconds", run.DurationSeconds},
              {"durationFit", DurationFitJson(run.DurationFit)},
              {"settleWaitMs", run.SettleWaitMs},
              {"sampling", run.Sampling},
              {"reportAllAgents", run.ReportAllAgents},
              {"lowPriority", run.LowPriority}};
}

json MachineSection(const ReportedMachine& machine, bool sampledEachProcess, json& warnings) {
  // The warning's wording depends on how processes were sampled. If they were opened one by one,
  // every agent's figures are the program's own; if sampled system-wide, only the I/O is missing.
  if (!machine.EmulationLayer.empty()) {
    // The system-wide reading gives each process's own processor times there; opened one by one, every
    // process reads as the program itself.
    warnings.push_back(
        Warning("emulated",
                "The program runs under " + machine.EmulationLayer +
                    (sampledEachProcess
                         ? ", which shows every process the program's own processor times and no I/O: the "
                           "agent figures are the program's own and say nothing of other processes."
                         : ", which shows no process's I/O operations: agents are seen busy by their "
                           "processor time alone.")));
    warnings.back()["layer"] = machine.EmulationLayer;
  }
  // The timer frequency and cluster count are coarsened before writing: 3,579,545 becomes
  // 3,580,000, and 1000 clusters become 512.
  return json{
      {"windowsVersion", std::to_string(machine.WindowsMajor) + "." + std::to_string(machine.WindowsMinor) +
                             "." + std::to_string(machine.WindowsBuild)},
      {"processorModel", machine.ProcessorModel},
      {"logicalProcessors", machine.LogicalProcessors},
      {"timerFrequency", ThreeSignificantDigits(machine.TimerFrequency)},
      {"clusterBytes", machine.ClusterBytes},
      {"totalClusters", PowerOfTwoAtMost(machine.TotalClusters)},
      {"emulationLayer", machine.EmulationLayer.empty() ? json(nullptr) : json(machine.EmulationLayer)}};
}

// What the metrics section learns that later sections and warnings need.
struct MetricFindings {
  // GroupedWarnings reads these entries back by the keys name and coefficientOfVariation, so both
  // places must use the same keys. Correlated is ordered by process id, which sets the order of
  // the agent-disturbs warnings.
  json Varying = json::array();  // {name, coefficientOfVariation} of each unsteady metric
  // Per agent: the metrics it correlated with, in run order, and in how many cycles.
  std::map<std::uint32_t, std::vector<std::pair<std::string, std::int32_t>>> Correlated;
};

// Returns null when sampling was off. Otherwise it returns two arrays with one entry per cycle, in
// order. An entry is null where that cycle has no activity for the metric or no record of this
// process.
json OwnProcessorSeconds(const DetailedReportInput& input, const std::wstring& metric) {
  if (!input.Run.Sampling) return nullptr;
  json user = json::array();
  json kernel = json::array();
  for (const CycleResult& cycle : input.Cycles) {
    auto activity = cycle.Activity.find(metric);
    const ActivityMap* during = activity == cycle.Activity.end() ? nullptr : &activity->second.During;
    // The iterator stays default-constructed when there is no activity map. The null check below
    // comes first and short-circuits, so this iterator is never compared with end.
    auto own = during == nullptr ? ActivityMap::const_iterator() : during->find(input.ThisProcessId);
    if (during == nullptr || own == during->end()) {
      user.push_back(nullptr);
      kernel.push_back(nullptr);
      continue;
    }
    user.push_back(GrowthSeconds(own->second.UserTime, own->second.PreviousUserTime));
    kernel.push_back(GrowthSeconds(own->second.KernelTime, own->second.PreviousKernelTime));
  }
  return json{{"user", user}, {"kernel", kernel}};
}

json MetricsSection(const DetailedReportInput& input, MetricFindings& findings, json& warnings) {
  json metrics = json::array();
  for (const std::wstring& name : input.MetricOrder) {
    auto planned = input.Plan.find(name);
    // A metric with no plan entry counts 0 iterations. Its cycle times are still listed, but no
    // spread is built. Cycles that never timed the metric are skipped, so cycleSeconds can be
    // shorter than the cycle count.
    const std::int32_t iterations = planned == input.Plan.end() ? 0 : planned->second;
    json cycleSeconds = json::array();
    std::vector<double> perIteration;
    for (const CycleResult& cycle : input.Cycles) {
      auto timed = cycle.Times.find(name);
      if (timed == cycle.Times.end()) continue;
      cycleSeconds.push_back(FiniteOrNull(timed->second));
      if (!std::isfinite(timed->second)) {
        warnings.push_back(Warning("not-finite", Utf8(name) + " took a time that is not a finite number (" +
                                                     NumberText(timed->second) +
                                                     ") in one cycle: it is written as "
                                                     "null and left out of the spread."));
        warnings.back()["field"] = "metrics." + Utf8(name) + ".cycleSeconds";
        warnings.back()["value"] = NumberText(timed->second);
      } else if (iterations > 0) {
        // 2.0 seconds for a cycle of 100 iterations adds 0.02 to the spread.
        perIteration.push_back(timed->second / static_cast<double>(iterations));
      }
    }
    json metric = {{"name", Utf8(name)}, {"iterationsPerCycle", iterations}, {"cycleSeconds", cycleSeconds}};
    if (perIteration.empty()) {
      metric["perIterationSeconds"] = nullptr;
    } else {
      const Spread spread = SpreadOf(perIteration);
      metric["perIterationSeconds"] = SpreadJson(spread);
      // The test is strictly above the threshold, so a metric exactly at it is not listed as
      // unsteady.
      if (spread.CoefficientOfVariation > kVariationWarningThreshold)
        findings.Varying.push_back(
            {{"name", Utf8(name)}, {"coefficientOfVariation", spread.CoefficientOfVariation}});
    }
    metric["ownProcessorSeconds"] = OwnProcessorSeconds(input, name);
    json agents = json::array();
    const auto& attributed = input.Attributions.Metrics;
    // Only the first attribution entry with this name is used; with none, the agents array stays
    // empty. Only agents that correlated at least once are recorded in the findings.
    auto found = std::find_if(attributed.begin(), attributed.end(),
                              [&name](const MetricAttribution& entry) { return entry.Metric == name; });
    if (found != attributed.end()) {
      for (const auto& [processId, attribution] : found->Agents) {
        agents.push_back({{"processId", processId},
                          {"busyCycles", attribution.BusyCycles},
                          {"correlatedCycles", attribution.CorrelatedCycles},
                          {"weightSeconds", attribution.WeightMs / kMillisecondsPerSecond}});
        if (attribution.CorrelatedCycles > 0)
          findings.Correlated[processId].emplace_back(Utf8(name), attribution.CorrelatedCycles);
      }
    }
    metric["agents"] = agents;
    metrics.push_back(metric);
  }
  return metrics;
}

// Lists every process that was busy in any metric of any cycle, by ascending id, whether or not it
// was attributed. A process with no weight entry reports 0 seconds.
json AgentsSection(const DetailedReportInput& input, const MetricFindings& findings, json& warnings) {
  const ReportedAgents tabular = SelectReportedAgents(input.Weights, input.Counts, input.Run.Cycles);
  json agents = json::array();
  for (const std::uint32_t processId : BusyAgents(input.Cycles)) {
    const AgentIdentity& identity = IdentityOf(input, processId);
    auto weight = input.Weights.find(processId);
    json correlatedMetrics = json::array();
    auto correlated = findings.Correlated.find(processId);
    if (correlated != findings.Correlated.end()) {
      for (const auto& metric : correlated->second) correlatedMetrics.push_back(metric.first);
    }
    auto textOrNull = [](const std::string& text) { return text.empty() ? json(nullptr) : json(text); };
    // When the image or version is empty, the matching missing field gives the recorded reason, or
    // "unread" if there is none. When it is known, that field is null. A start time of 0 is
    // written as null.
    agents.push_back(
        {{"processId", processId},
         {"startTime",
          identity.StartFileTime == 0 ? json(nullptr) : json(Iso8601FromFileTime(identity.StartFileTime))},
         {"image", textOrNull(Utf8(identity.ImagePath))},
         {"imageMissing", identity.ImagePath.empty()
                              ? json(identity.ImageMissing.empty() ? "unread" : identity.ImageMissing)
                              : json(nullptr)},
         {"fileVersion", textOrNull(Utf8(identity.FileVersion))},
         {"versionMissing", identity.FileVersion.empty()
                                ? json(identity.VersionMissing.empty() ? "unread" : identity.VersionMissing)
                                : json(nullptr)},
         {"identity", FateName(identity.Fate)},
         {"ownerKind", AccountKindName(identity.OwnerKind)},
         {"thisProgram", identity.IsThisProgram},
         {"inTabularReport", tabular.count(processId) == 1},
         {"weightSeconds", weight == input.Weights.end() ? 0.0 : weight->second / kMillisecondsPerSecond},
         {"correlatedMetrics", correlatedMetrics}});
    if (identity.Fate == AgentFate::kEnded || identity.Fate == AgentFate::kIdReused) {
      warnings.push_back(Warning(
          "agent-gone", AgentName(processId, identity) +
                            (identity.Fate == AgentFate::kEnded
                                 ? " ended before the report was written."
                                 : ": its id was given to another process before the report was written.")));
      warnings.back()["processId"] = processId;
      warnings.back()["identity"] = FateName(identity.Fate);
    }
  }
  return agents;
}

// One warning for every unsteady metric together, one for each disturbing agent with its metrics.
void GroupedWarnings(const DetailedReportInput& input, const MetricFindings& findings, json& warnings) {
  // All unsteady metrics share one warning, listed in run order, for example "DiskRand (24 %),
  // Memory (31 %)".
  if (!findings.Varying.empty()) {
    std::string list;
    for (const auto& metric : findings.Varying) {
      list += (list.empty() ? "" : ", ") + metric["name"].get<std::string>() + " (" +
              WholePercent(metric["coefficientOfVariation"].get<double>()) + ")";
    }
    warnings.push_back(Warning("metric-varies", "The time per iteration of " + list +
                                                    " varied between cycles with a coefficient of variation "
                                                    "(standard deviation over mean) above " +
                                                    WholePercent(kVariationWarningThreshold) +
                                                    ": these figures are not steady."));
    warnings.back()["metrics"] = findings.Varying;
  }
  // Where every process reads as the program itself, an agent warning would only repeat the emulation one.
  if (!input.Machine.EmulationLayer.empty() && input.SampledEachProcess) return;
  // This program is never warned about. Only metrics whose correlated cycles pass
  // PassesAgentThreshold are kept, written as "Memory in 3 of 4 cycles". An agent with none left
  // gets no warning.
  for (const auto& [processId, metrics] : findings.Correlated) {
    const AgentIdentity& identity = IdentityOf(input, processId);
    if (identity.IsThisProgram) continue;
    json disturbed = json::array();
    std::string list;
    for (const auto& [name, cycles] : metrics) {
      if (!PassesAgentThreshold(cycles, input.Run.Cycles)) continue;
      disturbed.push_back({{"name", name}, {"correlatedCycles", cycles}});
      list += (list.empty() ? "" : ", ") + name + " in " + std::to_string(cycles) + " of " +
              std::to_string(input.Run.Cycles) + " cycles";
    }
    if (disturbed.empty()) continue;
    warnings.push_back(Warning("agent-disturbs", AgentName(processId, identity) + " was busy with " + list +
                                                     ": it may have slowed these metrics down."));
    warnings.back()["processId"] = processId;
    warnings.back()["image"] = identity.ImagePath.empty() ? json(nullptr) : json(Utf8(identity.ImagePath));
    warnings.back()["cycles"] = input.Run.Cycles;
    warnings.back()["metrics"] = disturbed;
  }
}

}  // namespace

// A process counts once however many cycles and metrics found it busy. The set returns the ids in
// ascending order.
std::vector<std::uint32_t> BusyAgents(const std::vector<CycleResult>& cycles) {
  std::set<std::uint32_t> busy;
  for (const CycleResult& cycle : cycles) {
    for (const auto& [metric, activity] : cycle.Activity) {
      for (const auto& [processId, record] : activity.During) {
        if (IsBusy(record)) busy.insert(processId);
      }
    }
  }
  return {busy.begin(), busy.end()};
}

// Order matters: some sections add warnings, and the metrics section fills the findings that the
// agents section and GroupedWarnings read.
DetailedReport BuildDetailedReport(const DetailedReportInput& input) {
  json warnings = json::array();
  MetricFindings findings;

  json document;
  document["format"] = FormatSection();
  document["program"] = ProgramSection(input.Run);
  document["run"] = RunSection(input.Run, warnings);
  document["machine"] = MachineSection(input.Machine, input.SampledEachProcess, warnings);
  if (input.SampledEachProcess && input.Run.Sampling) {
    warnings.push_back(Warning("sampled-each-process",
                               "The system-wide process reading failed, so some samples opened each agent on "
                               "its own: there an agent the program may not open reads as idle, and each "
                               "agent's interval is its own."));
  }
  if (input.MetricOrder.empty())
    warnings.push_back(Warning("nothing-ran", "No metric ran: no name given is a metric of the catalogue."));
  // Whether a metric that reads the volume ran, as the catalogue marks them.
  const bool diskMetricRan =
      std::any_of(input.MetricOrder.begin(), input.MetricOrder.end(), [](const std::wstring& name) {
        // A name the catalogue does not know has no row and counts as not reading the volume.
        const MetricDefinition* row = FindMetric(name.c_str());
        return row != nullptr && row->ReadsVolume;
      });
  if (!input.Run.VolumeReadable && diskMetricRan) {
    warnings.push_back(
        Warning("volume-unreadable", "The volume " + Utf8(input.Run.Volume) +
                                         " could not be opened or its boot sector read (error " +
                                         std::to_string(input.Run.VolumeError) +
                                         "): DiskSeq and DiskRand timed calls that read nothing."));
    warnings.back()["volume"] = Utf8(input.Run.Volume);
    warnings.back()["error"] = input.Run.VolumeError;
  }
  // Sampling was on and cycles and metrics ran, yet no attribution exists at all; this is reported
  // as the same disagreement as CyclesAgree being false.
  const bool nothingSampled = input.Run.Sampling && !input.Cycles.empty() && !input.MetricOrder.empty() &&
                              input.Attributions.Metrics.empty();
  if (!input.Attributions.CyclesAgree || nothingSampled) {
    warnings.push_back(Warning("cycles-disagree",
                               "Some cycle's activity records do not match the metrics that ran: the agent "
                               "figures are incomplete. This is a fault of the program."));
  }
  document["metrics"] = MetricsSection(input, findings, warnings);
  document["agents"] = AgentsSection(input, findings, warnings);
  GroupedWarnings(input, findings, warnings);
  // Stored after GroupedWarnings, so the array holds every warning from every section.
  document["warnings"] = warnings;
  return document;
}

void WriteDetailedReport(OutputStream& out, const DetailedReport& document) {
  // Bytes as they are: the document is UTF-8, which the stream passes through untouched as narrow text.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
  out << text.c_str() << EndLine;
}

// Returns the largest power of two not above the value, and 0 for 0: 1000 gives 512. Comparing
// with value / 2, instead of doubling first, keeps the power from ever overflowing.
std::uint64_t PowerOfTwoAtMost(std::uint64_t value) {
  std::uint64_t power = 1;
  if (value == 0) return 0;
  while (power <= value / 2) power *= 2;
  return power;
}

// Rounds to three significant digits, half up. For 3,579,545 the unit is 10,000, the quotient 357
// and the remainder 9,545, which is at least half of 10,000, so it gives 3,580,000. Values below
// 1000 come back unchanged. The unit loop cannot overflow, because unit grows only while it is at
// most a thousandth of the value.
std::uint64_t ThreeSignificantDigits(std::uint64_t value) {
  std::uint64_t unit = 1;
  while (value / unit >= 1000) unit *= 10;
  // Half up, unless that would pass the largest value a count can hold.
  const bool up =
      value % unit >= (unit + 1) / 2 && value / unit < std::numeric_limits<std::uint64_t>::max() / unit;
  // When rounding up, the quotient is below max / unit, so quotient + 1 is at most max / unit and
  // the product fits.
  return (value / unit + (up ? 1 : 0)) * unit;
}
