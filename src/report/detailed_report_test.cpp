#include "report/detailed_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "activity_builders.h"
#include "common/metric_catalogue.h"
#include "common/utf8.h"
#include "rendered.h"
#include "report_support.h"

namespace {

constexpr std::uint32_t kThisProgram = 100;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

DetailedReportInput Input(std::vector<CycleResult> cycles, std::vector<std::wstring> order) {
  DetailedReportInput input;
  input.Run.Cycles = static_cast<std::int32_t>(cycles.size());
  input.Run.Volume = L"T:";
  input.Run.VolumeReadable = true;
  input.Run.Sampling = true;
  input.MetricOrder = std::move(order);
  input.Plan = {{metric_names::kMemory, 10}, {metric_names::kOpenHandle, 100}, {metric_names::kDiskSeq, 1}};
  input.Cycles = std::move(cycles);
  input.ThisProcessId = kThisProgram;
  input.Attributions = AttributeAgents(input.Cycles, input.MetricOrder, input.Run.ReportAllAgents);
  AccountCorrelations(input.Attributions, input.Counts, input.Weights);
  for (const std::uint32_t id : BusyAgents(input.Cycles)) {
    AgentIdentity& identity = input.Agents[id];
    identity.ImagePath = L"C:\\agent" + std::to_wstring(id) + L".exe";
    identity.FileVersion = L"1.2.3." + std::to_wstring(id);
    identity.IsThisProgram = id == kThisProgram;
  }
  return input;
}

// Memory's times per cycle, 10 iterations each, without agents.
std::vector<CycleResult> MemoryCycles(const std::vector<double>& perIterationSeconds) {
  std::vector<CycleResult> cycles;
  for (double seconds : perIterationSeconds)
    cycles.push_back(Cycle({{metric_names::kMemory, seconds * 10}}, {{}}));
  return cycles;
}

TEST(DetailedReport, SpreadOfEachMetricPerIterationAcrossCycles) {
  const DetailedReport report =
      BuildDetailedReport(Input(MemoryCycles({0.04, 0.01, 0.03, 0.02}), {metric_names::kMemory}));
  const auto& metric = report["metrics"][0];
  EXPECT_EQ(metric["name"], "Memory");
  EXPECT_EQ(metric["iterationsPerCycle"], 10);
  EXPECT_EQ(metric["cycleSeconds"], DetailedReport::array({0.4, 0.1, 0.3, 0.2}));  // in cycle order
  const auto& spread = metric["perIterationSeconds"];
  EXPECT_DOUBLE_EQ(spread["min"].get<double>(), 0.01);  // the fastest cycle's mean iteration
  EXPECT_DOUBLE_EQ(spread["median"].get<double>(), 0.025);
  EXPECT_DOUBLE_EQ(spread["max"].get<double>(), 0.04);
  EXPECT_NEAR(spread["coefficientOfVariation"].get<double>(), 0.5163977795, 1e-9);
}

// 1 - d, 1 + d, twice each: a mean of 1 and a sample deviation of d sqrt(4/3), so d sets the variation.
std::vector<double> WithVariation(double coefficient) {
  const double d = coefficient / std::sqrt(4.0 / 3.0);
  return {1 - d, 1 + d, 1 - d, 1 + d};
}

TEST(DetailedReport, UnsteadyMetricsAreWarnedOfOnceTogetherAboveAQuarter) {
  struct Case {
    const char* name;
    double memoryVariation, openHandleVariation;
    std::vector<std::string> varying;
  };
  const Case cases[] = {
      {"both just below", 0.24, 0.249, {}},
      {"one just above", 0.26, 0.24, {"Memory"}},
      {"both above", 0.26, 0.9, {"Memory", "OpenHandle"}},
  };
  for (const Case& c : cases) {
    std::vector<CycleResult> cycles;
    const std::vector<double> memory = WithVariation(c.memoryVariation);
    const std::vector<double> openHandle = WithVariation(c.openHandleVariation);
    for (std::size_t i = 0; i < 4; ++i)
      cycles.push_back(
          Cycle({{metric_names::kMemory, memory[i]}, {metric_names::kOpenHandle, openHandle[i]}}, {{}, {}}));
    const DetailedReport report =
        BuildDetailedReport(Input(cycles, {metric_names::kMemory, metric_names::kOpenHandle}));
    EXPECT_NEAR(report["metrics"][0]["perIterationSeconds"]["coefficientOfVariation"].get<double>(),
                c.memoryVariation, 1e-9);
    const std::vector<DetailedReport> warnings = WarningsOf(report, "metric-varies");
    if (c.varying.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(warnings.size(), 1U) << c.name;
    std::vector<std::string> named;
    for (const auto& metric : warnings[0]["metrics"]) named.push_back(metric["name"].get<std::string>());
    EXPECT_EQ(named, c.varying) << c.name;
    EXPECT_NEAR(warnings[0]["metrics"][0]["coefficientOfVariation"].get<double>(), c.memoryVariation, 1e-9);
    EXPECT_NE(warnings[0]["message"].get<std::string>().find("coefficient of variation"), std::string::npos);
  }
}

// Agent 7 stands out during Memory in three cycles and is busy but outdone by its quiet interval in
// the fourth; agent 8 is busy during Memory in every cycle but stands out in only two; agent 9 stands
// out once during OpenHandle; this program stands out during Memory always.
std::vector<CycleResult> AttributionCycles() {
  const std::vector<std::pair<std::wstring, double>> times = {{metric_names::kMemory, 0.2},
                                                              {metric_names::kOpenHandle, 0.02}};
  const std::vector<AgentAt> openHandleQuiet = {
      {7, 0, 0, 0}, {8, 0, 0, 0}, {9, 0, 0, 0}, {kThisProgram, 0, 0, 0}};
  const auto memory = [](double agent7Before, double agent8Before) {
    return std::vector<AgentAt>{
        {7, agent7Before, 40, 0}, {8, agent8Before, 40, 0}, {9, 0, 0, 0}, {kThisProgram, 0, 90, 0}};
  };
  return {Cycle(times, {memory(0, 0), openHandleQuiet}),
          Cycle(times, {memory(0, 30), {{7, 0, 0, 0}, {8, 0, 0, 0}, {9, 0, 30, 0}, {kThisProgram, 0, 0, 0}}}),
          Cycle(times, {memory(0, 0), openHandleQuiet}), Cycle(times, {memory(30, 30), openHandleQuiet})};
}

TEST(DetailedReport, AttributesAgentsToEachMetric) {
  const DetailedReportInput input =
      Input(AttributionCycles(), {metric_names::kMemory, metric_names::kOpenHandle});
  const DetailedReport report = BuildDetailedReport(input);

  const auto& memoryAgents = report["metrics"][0]["agents"];
  ASSERT_EQ(memoryAgents.size(), 3U);  // ascending ids: 7, 8, then this program
  EXPECT_EQ(memoryAgents[0]["processId"], 7);
  EXPECT_EQ(memoryAgents[0]["busyCycles"], 4);
  EXPECT_EQ(memoryAgents[0]["correlatedCycles"], 3);
  EXPECT_DOUBLE_EQ(memoryAgents[0]["weightSeconds"].get<double>(), 0.12);
  EXPECT_EQ(memoryAgents[1]["busyCycles"], 4);
  EXPECT_EQ(memoryAgents[1]["correlatedCycles"], 2);
  EXPECT_EQ(memoryAgents[2]["processId"], kThisProgram);
  EXPECT_EQ(memoryAgents[2]["correlatedCycles"], 4);
  const auto& openHandleAgents = report["metrics"][1]["agents"];
  ASSERT_EQ(openHandleAgents.size(), 1U);
  EXPECT_EQ(openHandleAgents[0]["processId"], 9);

  const auto& agents = report["agents"];
  ASSERT_EQ(agents.size(), 4U);
  EXPECT_EQ(agents[0]["processId"], 7);
  EXPECT_EQ(agents[0]["image"], "C:\\agent7.exe");
  EXPECT_EQ(agents[0]["fileVersion"], "1.2.3.7");
  EXPECT_TRUE(agents[0]["imageMissing"].is_null());
  EXPECT_EQ(agents[0]["thisProgram"], false);
  EXPECT_EQ(agents[0]["inTabularReport"], true);  // 3 of 4 at one metric
  EXPECT_EQ(agents[0]["correlatedMetrics"], DetailedReport::array({"Memory"}));
  EXPECT_EQ(agents[1]["inTabularReport"], false);  // busy in 4 of 4, but correlated in 2
  EXPECT_EQ(agents[2]["inTabularReport"], false);  // 1 of 4
  EXPECT_EQ(agents[3]["thisProgram"], true);
  // Each agent's per-metric weights add up to the weight the accounting gave it.
  for (const auto& agent : agents) {
    double perMetric = 0;
    for (const auto& metric : report["metrics"]) {
      for (const auto& attributed : metric["agents"]) {
        if (attributed["processId"] == agent["processId"])
          perMetric += attributed["weightSeconds"].get<double>();
      }
    }
    EXPECT_DOUBLE_EQ(agent["weightSeconds"].get<double>(), perMetric) << agent["processId"];
    EXPECT_DOUBLE_EQ(agent["weightSeconds"].get<double>(),
                     input.Weights.at(agent["processId"].get<std::uint32_t>()) / 1000.0);
  }
  // Only another agent correlated (not merely busy) in three quarters of the cycles is a warning; this
  // program is not.
  const std::vector<DetailedReport> disturbing = WarningsOf(report, "agent-disturbs");
  ASSERT_EQ(disturbing.size(), 1U);
  EXPECT_EQ(disturbing[0]["processId"], 7);
  EXPECT_EQ(disturbing[0]["image"], "C:\\agent7.exe");
  EXPECT_EQ(disturbing[0]["metrics"], DetailedReport::parse(R"([{"name":"Memory","correlatedCycles":3}])"));
  EXPECT_EQ(disturbing[0]["message"].get<std::string>().rfind(
                "C:\\agent7.exe (process 7) was busy with Memory in 3 of 4", 0),
            0U);
}

// An agent as busy in the waits around a metric as during it, in every cycle, was busy with the metric
// but never correlated with it: the metric lists it so, and the agent lists no metric it correlated with.
TEST(DetailedReport, AnAgentBusyButNeverCorrelatedListsNoMetric) {
  const std::vector<std::pair<std::wstring, double>> times = {{metric_names::kMemory, 0.2}};
  const std::vector<AgentAt> steady = {{12, 40, 40, 40}};
  const std::vector<CycleResult> cycles(4, Cycle(times, {steady}));
  const DetailedReport report = BuildDetailedReport(Input(cycles, {metric_names::kMemory}));
  const auto& memoryAgents = report["metrics"][0]["agents"];
  ASSERT_EQ(memoryAgents.size(), 1U);
  EXPECT_EQ(memoryAgents[0]["busyCycles"], 4);
  EXPECT_EQ(memoryAgents[0]["correlatedCycles"], 0);
  ASSERT_EQ(report["agents"].size(), 1U);
  EXPECT_EQ(report["agents"][0]["processId"], 12);
  EXPECT_EQ(report["agents"][0]["correlatedMetrics"], DetailedReport::array());
  EXPECT_EQ(report["agents"][0]["inTabularReport"], false);
}

// One warning per disturbing agent, naming every metric it disturbed.
TEST(DetailedReport, OneWarningPerDisturbingAgentWithItsMetrics) {
  const std::vector<std::pair<std::wstring, double>> times = {{metric_names::kMemory, 0.2},
                                                              {metric_names::kOpenHandle, 0.02}};
  const std::vector<AgentAt> busyBoth = {{7, 0, 40, 0}};
  const std::vector<CycleResult> cycles(4, Cycle(times, {busyBoth, busyBoth}));
  const DetailedReport report =
      BuildDetailedReport(Input(cycles, {metric_names::kMemory, metric_names::kOpenHandle}));
  const std::vector<DetailedReport> disturbing = WarningsOf(report, "agent-disturbs");
  ASSERT_EQ(disturbing.size(), 1U);
  EXPECT_EQ(disturbing[0]["metrics"].size(), 2U);
  EXPECT_EQ(disturbing[0]["cycles"], 4);

  // Under an emulation layer the system-wide reading still gives each process its own processor time:
  // the agent is warned of, beside the layer's own warning.
  DetailedReportInput emulated = Input(cycles, {metric_names::kMemory, metric_names::kOpenHandle});
  emulated.Machine.EmulationLayer = "Wine 8.0";
  const DetailedReport underWine = BuildDetailedReport(emulated);
  EXPECT_EQ(WarningCodes(underWine), (std::vector<std::string>{"emulated", "agent-disturbs"}));
  EXPECT_EQ(underWine["machine"]["emulationLayer"], "Wine 8.0");
  EXPECT_TRUE(report["machine"]["emulationLayer"].is_null());
  EXPECT_NE(underWine["warnings"][0]["message"].get<std::string>().find("no process's I/O"),
            std::string::npos);

  // Read one process at a time there, every agent reads as the program itself: the layer's warning
  // says so instead.
  emulated.SampledEachProcess = true;
  const DetailedReport oneByOne = BuildDetailedReport(emulated);
  EXPECT_EQ(WarningCodes(oneByOne), (std::vector<std::string>{"emulated", "sampled-each-process"}));
  EXPECT_NE(oneByOne["warnings"][0]["message"].get<std::string>().find("program's own"), std::string::npos);

  // On Windows a fallen-back run still warns of its agents, and says how they were read.
  DetailedReportInput fellBack = Input(cycles, {metric_names::kMemory, metric_names::kOpenHandle});
  fellBack.SampledEachProcess = true;
  EXPECT_EQ(WarningCodes(BuildDetailedReport(fellBack)),
            (std::vector<std::string>{"sampled-each-process", "agent-disturbs"}));
}

TEST(DetailedReport, AgentsKeepTheirNamesAsSampledWhateverBecameOfThem) {
  DetailedReportInput input = Input(AttributionCycles(), {metric_names::kMemory, metric_names::kOpenHandle});
  input.Agents.at(7).Fate = AgentFate::kEnded;
  input.Agents.at(8).Fate = AgentFate::kUnverifiable;
  input.Agents.at(9).Fate = AgentFate::kIdReused;
  input.Agents.at(9).StartFileTime = 134415762822500000;
  input.Agents.at(9).ImagePath.clear();
  input.Agents.at(9).FileVersion.clear();
  input.Agents.at(9).ImageMissing = "not-openable";
  input.Agents.at(9).VersionMissing = "no-image";
  input.Agents.at(9).OwnerKind = AccountKind::kService;
  const DetailedReport report = BuildDetailedReport(input);
  EXPECT_EQ(report["agents"][0]["identity"], "ended");
  EXPECT_EQ(report["agents"][0]["image"], "C:\\agent7.exe");  // as sampled
  EXPECT_TRUE(report["agents"][0]["startTime"].is_null());    // never read
  EXPECT_EQ(report["agents"][1]["identity"], "unverifiable");
  EXPECT_EQ(report["agents"][2]["identity"], "id-reused");
  EXPECT_TRUE(report["agents"][2]["image"].is_null());
  EXPECT_EQ(report["agents"][2]["imageMissing"], "not-openable");
  EXPECT_EQ(report["agents"][2]["versionMissing"], "no-image");
  EXPECT_EQ(report["agents"][2]["ownerKind"], "service");
  EXPECT_EQ(report["agents"][2]["startTime"], "2026-12-12T19:11:22.250Z");
  EXPECT_EQ(report["agents"][3]["identity"], "running");
  EXPECT_EQ(report["agents"][3]["ownerKind"], "unknown");
  const std::vector<DetailedReport> gone = WarningsOf(report, "agent-gone");
  ASSERT_EQ(gone.size(), 2U);  // ended and id-reused; unverifiable is not gone
  EXPECT_EQ(gone[0]["processId"], 7);
  EXPECT_EQ(gone[0]["identity"], "ended");
  EXPECT_EQ(gone[0]["message"], "C:\\agent7.exe (process 7) ended before the report was written.");
  EXPECT_EQ(gone[1]["identity"], "id-reused");
}

TEST(DetailedReport, WarnsWhereAFigureCannotBeTrusted) {
  struct Case {
    const char* name;
    std::vector<std::wstring> order;
    bool volumeReadable;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"disk metrics on an unreadable volume", {metric_names::kDiskSeq}, false, {"volume-unreadable"}},
      {"an unreadable volume no metric read", {metric_names::kOpenHandle}, false, {}},
      {"disk metrics on a readable volume", {metric_names::kDiskSeq}, true, {}},
      {"nothing ran", {}, true, {"nothing-ran"}},
  };
  for (const Case& c : cases) {
    DetailedReportInput input = Input({Cycle({}, {}), Cycle({}, {})}, c.order);
    input.Run.Sampling = false;
    input.Run.VolumeReadable = c.volumeReadable;
    input.Run.VolumeError = 21;
    const DetailedReport report = BuildDetailedReport(input);
    EXPECT_EQ(WarningCodes(report), c.codes) << c.name;
    EXPECT_EQ(report["metrics"].size(), c.order.size()) << c.name;
    EXPECT_TRUE(report["metrics"].empty() || report["metrics"][0]["perIterationSeconds"].is_null()) << c.name;
    EXPECT_TRUE(report["metrics"].empty() || report["metrics"][0]["ownProcessorSeconds"].is_null()) << c.name;
  }
  const DetailedReport unreadable = [] {
    DetailedReportInput input = Input({}, {metric_names::kDiskSeq});
    input.Run.VolumeReadable = false;
    input.Run.VolumeError = 21;
    return BuildDetailedReport(input);
  }();
  EXPECT_EQ(WarningsOf(unreadable, "volume-unreadable")[0]["error"], 21);
}

// A number JSON cannot carry comes out as null, with a warning naming it; it never breaks the schema.
TEST(DetailedReport, NonFiniteNumbersAreNullWithAWarning) {
  std::vector<CycleResult> cycles = MemoryCycles({0.01, 0.02, 0.03, 0.04});
  cycles[1].Times[metric_names::kMemory] = kNaN;
  DetailedReportInput input = Input(cycles, {metric_names::kMemory});
  input.Run.ScaleFactor = kNaN;
  const DetailedReport report = BuildDetailedReport(input);
  EXPECT_TRUE(report["run"]["scaleFactor"].is_null());
  EXPECT_TRUE(report["metrics"][0]["cycleSeconds"][1].is_null());
  // The spread is over the three finite cycles.
  EXPECT_DOUBLE_EQ(report["metrics"][0]["perIterationSeconds"]["median"].get<double>(), 0.03);
  const std::vector<DetailedReport> notFinite = WarningsOf(report, "not-finite");
  ASSERT_EQ(notFinite.size(), 2U);
  EXPECT_EQ(notFinite[0]["field"], "run.scaleFactor");
  EXPECT_EQ(notFinite[0]["value"], "nan");
  EXPECT_EQ(notFinite[1]["field"], "metrics.Memory.cycleSeconds");
  input.Run.ScaleFactor = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(WarningsOf(BuildDetailedReport(input), "not-finite")[0]["value"], "-inf");
}

// The program's own processor time during each metric, per cycle, from its own readings.
TEST(DetailedReport, OwnProcessorTimePerMetricPerCycle) {
  std::vector<CycleResult> cycles = MemoryCycles({0.01, 0.02, 0.03, 0.04});
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    AgentActivity own = Interval(100, 10.0 * static_cast<double>(i + 1), 0, 2.5);
    cycles[i].Activity.at(metric_names::kMemory).During[kThisProgram] = own;
  }
  const DetailedReport report = BuildDetailedReport(Input(cycles, {metric_names::kMemory}));
  const auto& own = report["metrics"][0]["ownProcessorSeconds"];
  ASSERT_EQ(own["user"].size(), 4U);
  EXPECT_DOUBLE_EQ(own["user"][0].get<double>(), 0.01);
  EXPECT_DOUBLE_EQ(own["user"][3].get<double>(), 0.04);
  EXPECT_DOUBLE_EQ(own["kernel"][2].get<double>(), 0.0025);  // not truncated to whole milliseconds
}

// Cycles whose activity records do not match the metrics that ran are a broken result: said loudly.
TEST(DetailedReport, CyclesThatDisagreeAreAWarning) {
  std::vector<CycleResult> cycles = AttributionCycles();
  cycles[2].Activity.erase(metric_names::kOpenHandle);
  const DetailedReport report =
      BuildDetailedReport(Input(cycles, {metric_names::kMemory, metric_names::kOpenHandle}));
  EXPECT_EQ(WarningsOf(report, "cycles-disagree").size(), 1U);
  const DetailedReport sound =
      BuildDetailedReport(Input(AttributionCycles(), {metric_names::kMemory, metric_names::kOpenHandle}));
  EXPECT_TRUE(WarningsOf(sound, "cycles-disagree").empty());
}

TEST(DetailedReport, RunAndMachineFactsAsGiven) {
  DetailedReportInput input = Input({}, {});
  input.Run.ProgramVersion = "1.2.3";
  input.Run.Arguments = {L"C:", L"-stats", L"caf\u00e9"};
  input.Run.StartFileTime = 116444736000000000;
  input.Run.GuardWaitSeconds = 2.5;
  input.Run.SettleWaitMs = 25;
  input.Run.DurationSeconds = 20;
  input.Run.DurationFit = ReportedDurationFit{true, 20, 2, 1200.0, {{L"DiskSeq", 0.5}, {L"Memory", 0.25}}};
  input.Machine.WindowsMajor = 10;
  input.Machine.WindowsBuild = 19045;
  input.Machine.ProcessorModel = "Example CPU @ 3.00GHz";
  input.Machine.TotalClusters = 123;
  input.Machine.TimerFrequency = 3579545;
  const DetailedReport report = BuildDetailedReport(input);
  EXPECT_EQ(report["format"], (DetailedReport{{"name", "metrics-detailed-report"}, {"version", 2}}));
  EXPECT_EQ(report["program"]["arguments"], DetailedReport::array({"C:", "-stats", "caf\xc3\xa9"}));
  EXPECT_EQ(report["run"]["start"], "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(report["run"]["guardWaitSeconds"], 2.5);
  EXPECT_EQ(report["run"]["settleWaitMs"], 25);
  EXPECT_EQ(report["run"]["durationFit"],
            DetailedReport::parse(R"({"calibrated":true,"calibrationIterations":20,
      "metricCount":2,"budgetMsPerMetricPerCycle":1200.0,"calibrationSeconds":{"DiskSeq":0.5,"Memory":0.25}})"));
  EXPECT_EQ(report["machine"]["windowsVersion"], "10.0.19045");
  EXPECT_EQ(report["machine"]["processorModel"], "Example CPU @ 3.00GHz");
  EXPECT_EQ(report["machine"]["totalClusters"], 64);  // coarsened: see below
  EXPECT_EQ(report["machine"]["timerFrequency"], 3580000);
  std::vector<std::string> keys;
  for (const auto& member : report.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "program", "run", "machine", "metrics", "agents",
                                            "warnings"}));
  input.Run.DurationFit.reset();
  EXPECT_TRUE(BuildDetailedReport(input)["run"]["durationFit"].is_null());
}

// A volume's cluster count and the counter's frequency would tell one machine from another of its
// kind: the report gives the first to a power of two, the second to three significant digits.
TEST(DetailedReport, MachineFiguresThatWouldIdentifyAMachineAreCoarsened) {
  struct Case {
    std::uint64_t value;
    std::uint64_t powerOfTwo;
    std::uint64_t threeDigits;
  };
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {0, 0, 0},
      {1, 1, 1},
      {7, 4, 7},
      {999, 512, 999},
      {1000, 512, 1000},
      {1005, 512, 1010},  // half up
      {1004, 512, 1000},
      {124803071, 67108864, 125000000},  // a 476 GiB volume of 4 KiB clusters
      {10000000, 8388608, 10000000},     // the 10 MHz counter of current Windows stays as it is
      {14318180, 8388608, 14300000},     // a HPET
      {2337919, 2097152, 2340000},       // a counter from the processor's clock
      {4294967295, 2147483648, 4290000000},
      {kMost, 9223372036854775808ULL, 18400000000000000000ULL},  // never past the largest count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PowerOfTwoAtMost(c.value), c.powerOfTwo) << c.value;
    EXPECT_EQ(ThreeSignificantDigits(c.value), c.threeDigits) << c.value;
  }
}

TEST(DetailedReport, WrittenAsIndentedUtf8) {
  DetailedReport document = {{"image", Utf8(L"C:\\\u0416\\caf\u00e9.exe")}};
  const std::string written = Rendered([&](OutputStream& out) { WriteDetailedReport(out, document); });
  EXPECT_EQ(written, "{\n  \"image\": \"C:\\\\\xd0\x96\\\\caf\xc3\xa9.exe\"\n}\n");
}

}  // namespace
