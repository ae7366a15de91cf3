/*
 * Builds run records for tests and writes them back as the JSON a detailed report holds.
 * FixtureRun fills a record with fixed run and machine settings and one metric per given name,
 * AddAgent attaches an agent along with its correlations on each metric, and ReportJsonOf turns a
 * finished record into a format 1 or format 2 document. FormsPair chains these calls into a
 * baseline side and a candidate side that differ in chosen settings, timings and agents.
 */
#include "report_fixtures.h"

#include <algorithm>

namespace {

using json = nlohmann::ordered_json;

// Absent cycle times stay null in the list, e.g. {0.5, nullopt} gives [0.5, null].
json Seconds(const std::vector<std::optional<double>>& values) {
  json list = json::array();
  for (const std::optional<double>& value : values) list.push_back(value ? json(*value) : json(nullptr));
  return list;
}

json TextOrNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

// Format 1 leaves out ownProcessorSeconds, imageMissing, fileVersion, versionMissing,
// guardWaitSeconds, durationFit, processorModel and emulationLayer, and writes an empty "owner" in
// place of "ownerKind".
json ReportJsonOf(const RunRecord& run, int version) {
  json metrics = json::array();
  for (const MetricRecord& metric : run.Metrics) {
    json agents = json::array();
    for (const MetricAgentRecord& agent : metric.Agents) {
      agents.push_back({{"processId", agent.ProcessId},
                        {"busyCycles", agent.BusyCycles},
                        {"correlatedCycles", agent.CorrelatedCycles},
                        {"weightSeconds", agent.WeightSeconds}});
    }
    // perIterationSeconds is written as null whatever the record holds.
    json entry = {{"name", metric.Name},
                  {"iterationsPerCycle", metric.IterationsPerCycle},
                  {"cycleSeconds", Seconds(metric.CycleSeconds)},
                  {"perIterationSeconds", nullptr}};
    if (version >= 2) {
      // A metric with no user seconds gets null rather than empty user and kernel lists.
      entry["ownProcessorSeconds"] =
          metric.OwnUserSeconds.empty()
              ? json(nullptr)
              : json{{"user", Seconds(metric.OwnUserSeconds)}, {"kernel", Seconds(metric.OwnKernelSeconds)}};
    }
    entry["agents"] = agents;
    metrics.push_back(entry);
  }
  json agents = json::array();
  for (const AgentRecord& agent : run.Agents) {
    json entry = {{"processId", agent.ProcessId}, {"startTime", TextOrNull(agent.StartTime)}};
    entry["image"] = TextOrNull(agent.Image);
    if (version >= 2) {
      // Each missing-reason member is null when its value is present and a fixed code when it is
      // absent.
      entry["imageMissing"] = agent.Image ? json(nullptr) : json("never-named");
      entry["fileVersion"] = TextOrNull(agent.FileVersion);
      entry["versionMissing"] = agent.FileVersion ? json(nullptr) : json("no-version-resource");
    }
    entry["identity"] = agent.Identity;
    if (version >= 2)
      entry["ownerKind"] = agent.OwnerKind.value_or("unknown");
    else
      entry["owner"] = "";
    entry["thisProgram"] = agent.ThisProgram;
    entry["inTabularReport"] = agent.InTabularReport;
    entry["weightSeconds"] = agent.WeightSeconds;
    // Correlations are written only under each metric's agents; the agent's own list is left
    // empty.
    entry["correlatedMetrics"] = json::array();
    agents.push_back(entry);
  }
  json warnings = json::array();
  for (const WarningRecord& warning : run.Warnings)
    warnings.push_back({{"code", warning.Code}, {"message", warning.Message}});

  json document;
  document["format"] = {{"name", "metrics-detailed-report"}, {"version", version}};
  document["program"] = {{"version", run.ProgramVersion}, {"arguments", run.Arguments}};
  json facts = {{"start", run.Start}};
  if (version >= 2) facts["guardWaitSeconds"] = run.GuardWaitSeconds.value_or(0.0);
  // A run lasts at least as long as its cycles (the reader refuses a cycle longer than its run).
  double cycles = 0;
  // Sums every metric's known cycle times, counting null as 0: cycles of 2.0 and 2.2 s against a
  // WallSeconds of 3.5 write 4.2.
  for (const MetricRecord& metric : run.Metrics) {
    for (const std::optional<double>& seconds : metric.CycleSeconds) cycles += seconds.value_or(0.0);
  }
  facts["wallSeconds"] = std::max(run.WallSeconds, cycles);
  facts["volume"] = run.Volume;
  facts["volumeReadable"] = run.VolumeReadable;
  // The volume error, timer frequency and cluster figures are fixed values, not taken from the
  // record.
  facts["volumeError"] = 0;
  facts["cycles"] = run.Cycles;
  facts["detectionMode"] = run.DetectionMode;
  facts["scaleFactor"] = run.ScaleFactor ? json(*run.ScaleFactor) : json(nullptr);
  facts["durationSeconds"] = run.DurationSeconds;
  if (version >= 2) facts["durationFit"] = nullptr;
  facts["settleWaitMs"] = run.SettleWaitMs;
  facts["sampling"] = run.Sampling;
  facts["reportAllAgents"] = run.ReportAllAgents;
  facts["lowPriority"] = run.LowPriority;
  document["run"] = facts;
  json machine = {{"windowsVersion", run.WindowsVersion}};
  if (version >= 2) machine["processorModel"] = run.ProcessorModel.value_or("");
  machine["logicalProcessors"] = run.LogicalProcessors;
  machine["timerFrequency"] = 10000000;
  machine["clusterBytes"] = 4096;
  machine["totalClusters"] = 1000;
  if (version >= 2) machine["emulationLayer"] = TextOrNull(run.EmulationLayer);
  document["machine"] = machine;
  document["metrics"] = metrics;
  document["agents"] = agents;
  document["warnings"] = warnings;
  return document;
}

// Every metric gets the same iterations per cycle, and each cycle's seconds are the given
// per-iteration seconds times that count: 120e-6 with 1000 iterations stores 0.12.
RunRecord FixtureRun(const std::string& source,
                     std::initializer_list<std::pair<std::string, std::vector<double>>> metrics,
                     std::int64_t iterations) {
  RunRecord run;
  run.Source = source;
  run.FormatVersion = 2;
  run.ProgramVersion = "1.2.0";
  run.Arguments = {"C:", "-stats"};
  run.Start = "2026-12-13T04:00:00.000Z";
  run.WallSeconds = 3.5;
  run.GuardWaitSeconds = 0.0;
  run.Volume = "C:";
  run.VolumeReadable = true;
  run.ScaleFactor = 1.0;
  run.SettleWaitMs = 25;
  run.Sampling = true;
  run.WindowsVersion = "10.0.19045";
  run.ProcessorModel = "Example CPU @ 3.00GHz";
  run.LogicalProcessors = 8;
  for (const auto& [name, seconds] : metrics) {
    MetricRecord metric;
    metric.Name = name;
    metric.IterationsPerCycle = iterations;
    for (double value : seconds) metric.CycleSeconds.emplace_back(value * static_cast<double>(iterations));
    // Set once per metric, so the run's cycle count is that of the last metric listed.
    run.Cycles = static_cast<std::int64_t>(seconds.size());
    run.Metrics.push_back(metric);
  }
  return run;
}

// Each name in correlatedCycles that matches a metric adds an entry with busy and correlated
// cycles both equal to the count, and 0.01 s of weight per cycle to that entry and to the agent;
// names that match no metric add nothing. An empty version leaves FileVersion unset.
void AddAgent(RunRecord& run, std::uint32_t processId, const std::string& image, const std::string& version,
              std::initializer_list<std::pair<std::string, std::int32_t>> correlatedCycles) {
  AgentRecord agent;
  agent.ProcessId = processId;
  agent.StartTime = "2026-12-13T03:00:00.000Z";
  agent.Image = image;
  if (!version.empty()) agent.FileVersion = version;
  agent.Identity = "running";
  agent.OwnerKind = "system";
  for (const auto& [name, cycles] : correlatedCycles) {
    for (MetricRecord& metric : run.Metrics) {
      if (metric.Name != name) continue;
      metric.Agents.push_back({processId, cycles, cycles, 0.01 * cycles});
      agent.WeightSeconds += 0.01 * cycles;
    }
  }
  run.Agents.push_back(agent);
}

ReportPair FormsPair() {
  // The cycles of one report: five values from `first`, `step` apart.
  auto cycles = [](double first, double step) {
    std::vector<double> values;
    for (int i = 0; i < 5; ++i) values.push_back(first + step * i);
    return values;
  };
  // Every report has CreateFile, CreateProcess and Memory; only baseline reports also get UDPSend,
  // taken from a separate run so nothing else in the record changes.
  auto run = [&](const std::string& source, double processFrom, double fileFrom, bool baseline) {
    RunRecord record = FixtureRun(source, {{"CreateFile", cycles(fileFrom, 2e-6)},
                                           {"CreateProcess", cycles(processFrom, 0.002)},
                                           {"Memory", cycles(600e-6, 10e-6)}});
    if (baseline) {
      const RunRecord udp = FixtureRun(source, {{"UDPSend", cycles(150e-6, 1e-6)}});
      record.Metrics.push_back(udp.Metrics[0]);
    }
    return record;
  };
  ReportPair pair;
  // Reports on one side start 1 ms apart in CreateProcess and sides 4.5 ms apart, all with 2 ms
  // steps: 0.060..0.068, 0.061..0.069 against 0.0645..0.0725, 0.0655..0.0735, so no value occurs
  // twice.
  pair.Baseline = {run("before/1.json", 0.060, 200e-6, true), run("before/2.json", 0.061, 201e-6, true)};
  pair.Candidate = {run("after/1.json", 0.0645, 200.5e-6, false),
                    run("after/2.json", 0.0655, 201.5e-6, false)};
  RunRecord& b1 = pair.Baseline[0];
  RunRecord& b2 = pair.Baseline[1];
  RunRecord& c1 = pair.Candidate[0];
  RunRecord& c2 = pair.Candidate[1];
  // Both baseline reports share duration and low priority, while the first alone turns sampling
  // off and has an unreadable volume, so the side is mixed in those two settings.
  for (RunRecord* record : {&b1, &b2}) {
    record->DurationSeconds = 60;
    record->LowPriority = true;
  }
  b1.Sampling = false;
  b1.VolumeReadable = false;
  b1.Warnings.push_back({"metric-varies", "The time per iteration of Memory varied."});
  for (RunRecord* record : {&c1, &c2}) {
    record->DetectionMode = true;
    record->VolumeReadable = false;
    record->WindowsVersion = "10.0.22631";
    record->EmulationLayer = "Wine 8.0";
  }
  // The second candidate alone differs in low priority, reporting all agents, logical processors,
  // the absent processor model and the program version.
  c2.LowPriority = true;
  c2.ReportAllAgents = true;
  c2.LogicalProcessors = 4;
  c2.ProcessorModel.reset();
  c2.ProgramVersion = "1.3.0";
  // The first baseline's updater weighs 0.01 s and its indexer 0.04 s; the second baseline's
  // indexer weighs 0.03 s.
  AddAgent(b1, 40, "C:\\Apps\\updater.exe", "2.0", {{"Memory", 1}});
  AddAgent(b1, 41, "C:\\Tools\\indexer.exe", "5.0", {{"Memory", 4}});
  AddAgent(b2, 42, "C:\\Tools\\indexer.exe", "5.0", {{"Memory", 3}});
  // The empty version leaves the new agent without a file version.
  AddAgent(c1, 77, "C:\\Program Files\\Guard\\guard.exe", "", {{"CreateProcess", 4}});
  AddAgent(c2, 78, "C:\\Program Files\\Guard\\guard.exe", "", {{"CreateProcess", 3}});
  return pair;
}
