#include "report/detailed_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "common/metric_catalogue.h"
#include "report/reports.h"

namespace {

using json = DetailedReport;

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
constexpr double kMillisecondsPerSecond = 1000.0;

json Statistics(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = static_cast<double>(values.size());
  double sum = 0;
  for (double value : values) sum += value;
  const double mean = sum / n;
  double squares = 0;
  for (double value : values) squares += (value - mean) * (value - mean);
  // The sample standard deviation: the cycles are a sample of how the machine runs the metric.
  const double deviation = values.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
  const std::size_t middle = values.size() / 2;
  const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return json{{"min", values.front()},
              {"median", median},
              {"mean", mean},
              {"max", values.back()},
              {"standardDeviation", deviation},
              {"coefficientOfVariation", mean > 0 ? deviation / mean : 0.0}};
}

// One agent at one metric position, over the cycles.
struct Attribution {
  std::int32_t BusyCycles = 0;
  std::int32_t CorrelatedCycles = 0;
  double WeightMs = 0;
};

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f %%", share * 100.0);
  return text;
}

json Warning(const char* code, const std::string& message) {
  return json{{"code", code}, {"message", message}};
}

std::string AgentName(std::uint32_t processId, const AgentIdentity& identity) {
  std::string id = "process " + std::to_string(processId);
  // Only the process that was sampled may be named: another one may hold the id now.
  if (identity.Fate != AgentFate::kRunning || identity.ImagePath.empty()) return id;
  return Utf8(identity.ImagePath) + " (" + id + ")";
}

}  // namespace

std::vector<std::wstring> MetricsInRunOrder(const MetricSelection& selection) {
  std::vector<std::wstring> order;
  for (const wchar_t* name : kAllMetricNames) {
    if (selection.empty() || selection.count(name) == 1) order.emplace_back(name);
  }
  return order;
}

std::vector<std::uint32_t> BusyAgents(const std::vector<CycleResult>& cycles) {
  std::set<std::uint32_t> busy;
  for (const CycleResult& cycle : cycles) {
    for (const ActivityMap& during : cycle.During) {
      for (const auto& [processId, record] : during) {
        if (IsBusy(record)) busy.insert(processId);
      }
    }
  }
  return {busy.begin(), busy.end()};
}

DetailedReport BuildDetailedReport(const DetailedReportInput& input) {
  const ReportedRun& run = input.Run;
  json warnings = json::array();

  json arguments = json::array();
  for (const std::wstring& argument : run.Arguments) arguments.push_back(Utf8(argument));

  json document;
  document["format"] = {{"name", kDetailedReportFormat}, {"version", kDetailedReportVersion}};
  document["program"] = {{"version", run.ProgramVersion}, {"arguments", arguments}};
  document["run"] = {{"start", Iso8601FromFileTime(run.StartFileTime)},
                     {"wallSeconds", run.WallSeconds},
                     {"volume", Utf8(run.Volume)},
                     {"volumeReadable", run.VolumeReadable},
                     {"volumeError", run.VolumeError},
                     {"cycles", run.Cycles},
                     {"detectionMode", run.DetectionMode},
                     {"scaleFactor", run.ScaleFactor},
                     {"durationSeconds", run.DurationSeconds},
                     {"settleWaitMs", run.SettleWaitMs},
                     {"sampling", run.Sampling},
                     {"reportAllAgents", run.ReportAllAgents},
                     {"lowPriority", run.LowPriority}};
  const MachineFacts& machine = input.Machine;
  document["machine"] = {
      {"windowsVersion", std::to_string(machine.WindowsMajor) + "." + std::to_string(machine.WindowsMinor) +
                             "." + std::to_string(machine.WindowsBuild)},
      {"logicalProcessors", machine.LogicalProcessors},
      {"timerFrequency", machine.TimerFrequency},
      {"clusterBytes", machine.ClusterBytes},
      {"totalClusters", machine.TotalClusters}};

  if (input.MetricOrder.empty()) {
    warnings.push_back(Warning("nothing-ran", "No metric ran: no name given is a metric of the catalogue."));
  }
  const bool diskMetricRan =
      std::any_of(input.MetricOrder.begin(), input.MetricOrder.end(), [](const std::wstring& name) {
        return name == metric_names::kDiskSeq || name == metric_names::kDiskRand;
      });
  if (!run.VolumeReadable && diskMetricRan) {
    warnings.push_back(Warning(
        "volume-unreadable",
        "The volume " + Utf8(run.Volume) + " could not be opened or its boot sector read (error " +
            std::to_string(run.VolumeError) + "): DiskSeq and DiskRand timed calls that read nothing."));
  }

  // Per metric position and agent: how often busy, how often correlated, what weight.
  const std::vector<std::uint32_t> busyAgents = BusyAgents(input.Cycles);
  std::vector<std::map<std::uint32_t, Attribution>> attributions(input.MetricOrder.size());
  for (const CycleResult& cycle : input.Cycles) {
    const std::size_t positions =
        std::min({cycle.During.size(), cycle.Before.size(), cycle.After.size(), attributions.size()});
    for (std::size_t position = 0; position < positions; ++position) {
      for (const auto& [processId, during] : cycle.During[position]) {
        if (!IsBusy(during)) continue;
        Attribution& attribution = attributions[position][processId];
        ++attribution.BusyCycles;
        const AgentActivity& before = RecordOf(cycle.Before[position], processId);
        const AgentActivity& after = RecordOf(cycle.After[position], processId);
        if (!IsCorrelated(before, during, after, run.ReportAllAgents)) continue;
        ++attribution.CorrelatedCycles;
        attribution.WeightMs += PassingWeightMs(before, during, after, run.ReportAllAgents);
      }
    }
  }

  const ReportedAgents tabular = SelectReportedAgents(input.Weights, input.Counts, run.Cycles);
  std::map<std::uint32_t, std::vector<std::string>> correlatedMetrics;
  json metrics = json::array();
  for (std::size_t position = 0; position < input.MetricOrder.size(); ++position) {
    const std::wstring& name = input.MetricOrder[position];
    auto planned = input.Plan.find(name);
    const std::int32_t iterations = planned == input.Plan.end() ? 0 : planned->second;
    json cycleSeconds = json::array();
    std::vector<double> perIteration;
    for (const CycleResult& cycle : input.Cycles) {
      auto timed = cycle.Times.find(name);
      if (timed == cycle.Times.end()) continue;
      cycleSeconds.push_back(timed->second);
      if (iterations > 0 && std::isfinite(timed->second))
        perIteration.push_back(timed->second / static_cast<double>(iterations));
    }
    json metric = {{"name", Utf8(name)}, {"iterationsPerCycle", iterations}, {"cycleSeconds", cycleSeconds}};
    metric["perIterationSeconds"] = perIteration.empty() ? json(nullptr) : Statistics(perIteration);
    if (!perIteration.empty()) {
      const double variation = metric["perIterationSeconds"]["coefficientOfVariation"].get<double>();
      if (variation > kVariationWarningThreshold) {
        warnings.push_back(
            Warning("metric-varies", Utf8(name) + " varied by " + Percent(variation) +
                                         " between cycles (coefficient of variation of its time "
                                         "per iteration): its figure is not steady."));
      }
    }
    json agents = json::array();
    for (const auto& [processId, attribution] : attributions[position]) {
      agents.push_back({{"processId", processId},
                        {"busyCycles", attribution.BusyCycles},
                        {"correlatedCycles", attribution.CorrelatedCycles},
                        {"weightSeconds", attribution.WeightMs / kMillisecondsPerSecond}});
      if (attribution.CorrelatedCycles > 0) correlatedMetrics[processId].push_back(Utf8(name));
      auto identity = input.Agents.find(processId);
      const bool isThisProgram = identity != input.Agents.end() && identity->second.IsThisProgram;
      // Three quarters, as the tabular form lists agents, written out in whole numbers.
      if (!isThisProgram && std::int64_t{attribution.CorrelatedCycles} * 4 >= std::int64_t{run.Cycles} * 3 &&
          run.Cycles > 0) {
        const AgentIdentity none;
        warnings.push_back(Warning(
            "agent-disturbs",
            AgentName(processId, identity == input.Agents.end() ? none : identity->second) +
                " was busy with " + Utf8(name) + " in " + std::to_string(attribution.CorrelatedCycles) +
                " of " + std::to_string(run.Cycles) + " cycles: it may have slowed the metric down."));
      }
    }
    metric["agents"] = agents;
    metrics.push_back(metric);
  }
  document["metrics"] = metrics;

  json agents = json::array();
  for (const std::uint32_t processId : busyAgents) {
    auto found = input.Agents.find(processId);
    const AgentIdentity identity = found == input.Agents.end() ? AgentIdentity{} : found->second;
    auto weight = input.Weights.find(processId);
    const char* fate = identity.Fate == AgentFate::kRunning ? "running"
                       : identity.Fate == AgentFate::kEnded ? "ended"
                                                            : "id-reused";
    const bool running = identity.Fate == AgentFate::kRunning;
    agents.push_back(
        {{"processId", processId},
         {"startTime",
          identity.StartFileTime == 0 ? json(nullptr) : json(Iso8601FromFileTime(identity.StartFileTime))},
         {"identity", fate},
         {"image", running ? json(Utf8(identity.ImagePath)) : json(nullptr)},
         {"owner", Utf8(identity.Owner)},
         {"thisProgram", identity.IsThisProgram},
         {"inTabularReport", tabular.count(processId) == 1},
         {"weightSeconds", weight == input.Weights.end() ? 0.0 : weight->second / kMillisecondsPerSecond},
         {"correlatedMetrics", correlatedMetrics[processId]}});
    if (!running) {
      warnings.push_back(Warning(
          "agent-gone", "Process " + std::to_string(processId) +
                            (identity.Fate == AgentFate::kEnded
                                 ? " ended before the report was written"
                                 : "'s id was given to another process before the report was written") +
                            ": its image is not named."));
    }
  }
  document["agents"] = agents;
  document["warnings"] = warnings;
  return document;
}

void WriteDetailedReport(OutputStream& out, const DetailedReport& document) {
  // Bytes as they are: the document is UTF-8, which the stream passes through untouched as narrow text.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
  out << text.c_str() << EndLine;
}

std::string Iso8601FromFileTime(std::uint64_t fileTime) {
  const std::uint64_t totalSeconds = fileTime / kFileTimeTicksPerSecond;
  const std::uint64_t milliseconds = fileTime % kFileTimeTicksPerSecond / 10000;
  // Days since 1970 to a civil date (proleptic Gregorian), after H. Hinnant's days_from_civil inverse.
  const std::int64_t unixSeconds =
      static_cast<std::int64_t>(totalSeconds) - static_cast<std::int64_t>(kSecondsFrom1601To1970);
  std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  const std::int64_t secondsOfDay = unixSeconds - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[40];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lluZ",
                static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(secondsOfDay / 3600), static_cast<long long>(secondsOfDay / 60 % 60),
                static_cast<long long>(secondsOfDay % 60), static_cast<unsigned long long>(milliseconds));
  return text;
}

std::string Utf8(const std::wstring& text) {
  std::string bytes;
  auto append = [&bytes](std::uint32_t point) {
    if (point < 0x80) {
      bytes += static_cast<char>(point);
    } else if (point < 0x800) {
      bytes += static_cast<char>(0xC0 | (point >> 6));
      bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      bytes += static_cast<char>(0xE0 | (point >> 12));
      bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (point >> 18));
      bytes += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (point & 0x3F));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < text.size()) {
      const auto next = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    append(high || low || unit > 0x10FFFF ? 0xFFFD : unit);
  }
  return bytes;
}
