#include "report/detailed_report.h"

#include <gtest/gtest.h>

#include "common/metric_catalogue.h"
#include "rendered.h"

namespace {

constexpr std::uint64_t kNsPerMs = 1000000;
constexpr std::uint64_t kHundredNsPerMs = 10000;
constexpr std::uint32_t kThisProgram = 100;

// A 100 ms interval in which the agent used `percent` ms of processor time.
AgentActivity Percent(double percent) {
  AgentActivity record;
  record.PreviousSampleTime = 5 * kNsPerMs;
  record.SampleTime = record.PreviousSampleTime + 100 * kNsPerMs;
  record.UserTime = static_cast<std::uint64_t>(percent * kHundredNsPerMs);
  return record;
}

struct AgentAt {
  std::uint32_t Id;
  double Before, During, After;  // percent of a processor
};

// One cycle: per metric position, the agents' three intervals.
CycleResult Cycle(const std::vector<std::pair<std::wstring, double>>& times,
                  const std::vector<std::vector<AgentAt>>& positions) {
  CycleResult cycle;
  for (const auto& [name, seconds] : times) cycle.Times[name] = seconds;
  for (const auto& agents : positions) {
    ActivityMap before, during, after;
    for (const AgentAt& agent : agents) {
      before[agent.Id] = Percent(agent.Before);
      during[agent.Id] = Percent(agent.During);
      after[agent.Id] = Percent(agent.After);
    }
    cycle.Before.push_back(before);
    cycle.During.push_back(during);
    cycle.After.push_back(after);
  }
  return cycle;
}

DetailedReportInput Input(std::vector<CycleResult> cycles, std::vector<std::wstring> order) {
  DetailedReportInput input;
  input.Run.Cycles = static_cast<std::int32_t>(cycles.size());
  input.Run.Volume = L"T:";
  input.Run.VolumeReadable = true;
  input.Run.Sampling = true;
  input.MetricOrder = std::move(order);
  input.Plan = {{metric_names::kMemory, 10}, {metric_names::kOpenHandle, 100}, {metric_names::kDiskSeq, 1}};
  input.Cycles = std::move(cycles);
  AccountCorrelations(input.Cycles, input.Run.ReportAllAgents, input.Counts, input.Weights);
  for (const std::uint32_t id : BusyAgents(input.Cycles)) {
    AgentIdentity& identity = input.Agents[id];
    identity.ImagePath = L"C:\\agent" + std::to_wstring(id) + L".exe";
    identity.IsThisProgram = id == kThisProgram;
  }
  return input;
}

std::vector<std::string> WarningCodes(const DetailedReport& report) {
  std::vector<std::string> codes;
  for (const auto& warning : report["warnings"]) codes.push_back(warning["code"].get<std::string>());
  return codes;
}

TEST(DetailedReport, SpreadOfEachMetricPerIterationAcrossCycles) {
  const auto memory = [](double seconds) { return std::pair{std::wstring(metric_names::kMemory), seconds}; };
  const DetailedReport report =
      BuildDetailedReport(Input({Cycle({memory(0.4)}, {{}}), Cycle({memory(0.1)}, {{}}),
                                 Cycle({memory(0.3)}, {{}}), Cycle({memory(0.2)}, {{}})},
                                {metric_names::kMemory}));
  const auto& metric = report["metrics"][0];
  EXPECT_EQ(metric["name"], "Memory");
  EXPECT_EQ(metric["iterationsPerCycle"], 10);
  EXPECT_EQ(metric["cycleSeconds"], DetailedReport::array({0.4, 0.1, 0.3, 0.2}));  // in cycle order
  const auto& spread = metric["perIterationSeconds"];
  EXPECT_DOUBLE_EQ(spread["min"].get<double>(), 0.01);
  EXPECT_DOUBLE_EQ(spread["median"].get<double>(), 0.025);
  EXPECT_DOUBLE_EQ(spread["mean"].get<double>(), 0.025);
  EXPECT_DOUBLE_EQ(spread["max"].get<double>(), 0.04);
  EXPECT_NEAR(spread["standardDeviation"].get<double>(), 0.0129099445, 1e-9);  // of a sample: n - 1
  EXPECT_NEAR(spread["coefficientOfVariation"].get<double>(), 0.5163977795, 1e-9);
  EXPECT_EQ(WarningCodes(report), std::vector<std::string>{"metric-varies"});

  const DetailedReport steady =
      BuildDetailedReport(Input({Cycle({memory(0.2)}, {{}}), Cycle({memory(0.25)}, {{}}),
                                 Cycle({memory(0.2)}, {{}}), Cycle({memory(0.25)}, {{}})},
                                {metric_names::kMemory}));
  EXPECT_TRUE(WarningCodes(steady).empty());
}

// Agent 7 stands out during Memory in three cycles and is busy but outdone by its quiet interval in
// the fourth; agent 9 stands out once during OpenHandle; this program stands out during Memory always.
std::vector<CycleResult> AttributionCycles() {
  const std::vector<std::pair<std::wstring, double>> times = {{metric_names::kMemory, 0.2},
                                                              {metric_names::kOpenHandle, 0.02}};
  const std::vector<AgentAt> openHandleQuiet = {{7, 0, 0, 0}, {9, 0, 0, 0}, {kThisProgram, 0, 0, 0}};
  const auto memory = [](double agent7Before) {
    return std::vector<AgentAt>{{7, agent7Before, 40, 0}, {9, 0, 0, 0}, {kThisProgram, 0, 90, 0}};
  };
  return {Cycle(times, {memory(0), openHandleQuiet}),
          Cycle(times, {memory(0), {{7, 0, 0, 0}, {9, 0, 30, 0}, {kThisProgram, 0, 0, 0}}}),
          Cycle(times, {memory(0), openHandleQuiet}), Cycle(times, {memory(30), openHandleQuiet})};
}

TEST(DetailedReport, AttributesAgentsToEachMetric) {
  const DetailedReportInput input =
      Input(AttributionCycles(), {metric_names::kMemory, metric_names::kOpenHandle});
  const DetailedReport report = BuildDetailedReport(input);

  const auto& memoryAgents = report["metrics"][0]["agents"];
  ASSERT_EQ(memoryAgents.size(), 2U);  // ascending ids: 7, then this program
  EXPECT_EQ(memoryAgents[0]["processId"], 7);
  EXPECT_EQ(memoryAgents[0]["busyCycles"], 4);
  EXPECT_EQ(memoryAgents[0]["correlatedCycles"], 3);
  EXPECT_DOUBLE_EQ(memoryAgents[0]["weightSeconds"].get<double>(), 0.12);
  EXPECT_EQ(memoryAgents[1]["processId"], kThisProgram);
  EXPECT_EQ(memoryAgents[1]["correlatedCycles"], 4);
  const auto& openHandleAgents = report["metrics"][1]["agents"];
  ASSERT_EQ(openHandleAgents.size(), 1U);
  EXPECT_EQ(openHandleAgents[0]["processId"], 9);
  EXPECT_EQ(openHandleAgents[0]["busyCycles"], 1);
  EXPECT_EQ(openHandleAgents[0]["correlatedCycles"], 1);

  const auto& agents = report["agents"];
  ASSERT_EQ(agents.size(), 3U);
  EXPECT_EQ(agents[0]["processId"], 7);
  EXPECT_EQ(agents[0]["image"], "C:\\agent7.exe");
  EXPECT_EQ(agents[0]["thisProgram"], false);
  EXPECT_EQ(agents[0]["inTabularReport"], true);  // 3 of 4 at one metric
  EXPECT_EQ(agents[0]["correlatedMetrics"], DetailedReport::array({"Memory"}));
  EXPECT_EQ(agents[1]["inTabularReport"], false);  // 1 of 4
  EXPECT_EQ(agents[2]["thisProgram"], true);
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
  // Only another agent passing in three quarters of the cycles is a warning; this program is not.
  const std::vector<std::string> codes = WarningCodes(report);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "agent-disturbs"), 1);
  EXPECT_NE(report["warnings"][0]["message"].get<std::string>().find("C:\\agent7.exe (process 7)"),
            std::string::npos);
}

TEST(DetailedReport, AgentsThatEndedOrLostTheirIdAreNotNamed) {
  DetailedReportInput input = Input(AttributionCycles(), {metric_names::kMemory, metric_names::kOpenHandle});
  input.Agents.at(7).Fate = AgentFate::kEnded;
  input.Agents.at(9).Fate = AgentFate::kIdReused;
  input.Agents.at(9).StartFileTime = 134415762822500000;
  const DetailedReport report = BuildDetailedReport(input);
  EXPECT_EQ(report["agents"][0]["identity"], "ended");
  EXPECT_TRUE(report["agents"][0]["image"].is_null());
  EXPECT_TRUE(report["agents"][0]["startTime"].is_null());  // never read
  EXPECT_EQ(report["agents"][1]["identity"], "id-reused");
  EXPECT_TRUE(report["agents"][1]["image"].is_null());
  EXPECT_EQ(report["agents"][1]["startTime"], "2026-12-12T19:11:22.250Z");
  EXPECT_EQ(report["agents"][2]["identity"], "running");
  const std::vector<std::string> codes = WarningCodes(report);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "agent-gone"), 2);
  // The agent that disturbed Memory is named by its id alone now.
  EXPECT_EQ(report.dump().find("agent7.exe"), std::string::npos);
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
    input.Run.VolumeReadable = c.volumeReadable;
    input.Run.VolumeError = 21;
    const DetailedReport report = BuildDetailedReport(input);
    EXPECT_EQ(WarningCodes(report), c.codes) << c.name;
    EXPECT_EQ(report["metrics"].size(), c.order.size()) << c.name;
    EXPECT_TRUE(report["metrics"].empty() || report["metrics"][0]["perIterationSeconds"].is_null()) << c.name;
  }
}

TEST(DetailedReport, RunAndMachineFactsAsGiven) {
  DetailedReportInput input = Input({}, {});
  input.Run.ProgramVersion = "1.2.3";
  input.Run.Arguments = {L"C:", L"-stats", L"caf\u00e9"};
  input.Run.StartFileTime = 116444736000000000;
  input.Run.SettleWaitMs = 25;
  input.Machine = {10, 0, 19045, 8, 10000000, 4096, 123};
  const DetailedReport report = BuildDetailedReport(input);
  EXPECT_EQ(report["format"], (DetailedReport{{"name", "metrics-detailed-report"}, {"version", 1}}));
  EXPECT_EQ(report["program"]["arguments"], DetailedReport::array({"C:", "-stats", "caf\xc3\xa9"}));
  EXPECT_EQ(report["run"]["start"], "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(report["run"]["settleWaitMs"], 25);
  EXPECT_EQ(report["machine"]["windowsVersion"], "10.0.19045");
  EXPECT_EQ(report["machine"]["totalClusters"], 123);
  std::vector<std::string> keys;
  for (const auto& member : report.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "program", "run", "machine", "metrics", "agents",
                                            "warnings"}));
}

TEST(DetailedReport, WrittenAsIndentedUtf8) {
  DetailedReport document = {{"image", Utf8(L"C:\\\u0416\\caf\u00e9.exe")}};
  const std::string written = Rendered([&](OutputStream& out) { WriteDetailedReport(out, document); });
  EXPECT_EQ(written, "{\n  \"image\": \"C:\\\\\xd0\x96\\\\caf\xc3\xa9.exe\"\n}\n");
}

TEST(Iso8601FromFileTime, Cases) {
  struct Case {
    std::uint64_t fileTime;
    const char* text;
  };
  const Case cases[] = {{0, "1601-01-01T00:00:00.000Z"},
                        {116444736000000000, "1970-01-01T00:00:00.000Z"},
                        {133537247999990000, "2024-02-29T23:59:59.999Z"},
                        {134415762822500000, "2026-12-12T19:11:22.250Z"}};
  for (const Case& c : cases) EXPECT_EQ(Iso8601FromFileTime(c.fileTime), c.text) << c.fileTime;
}

TEST(Utf8, Cases) {
  struct Case {
    std::wstring text;
    std::string bytes;
  };
  const Case cases[] = {
      {L"C:\\a.exe", "C:\\a.exe"},
      {L"caf\u00e9", "caf\xc3\xa9"},
      {L"\u0416", "\xd0\x96"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xf0\x9f\x98\x80"},  // a pair of UTF-16 units
      {std::wstring{wchar_t(0xD800), L'x'}, "\xef\xbf\xbdx"},                // a lone surrogate
      {std::wstring{wchar_t(0xDC00)}, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.text), c.bytes);
}

TEST(MetricsInRunOrder, SelectionInCatalogueOrder) {
  EXPECT_EQ(MetricsInRunOrder({}).size(), kCatalogueSize);
  EXPECT_EQ(MetricsInRunOrder({L"Memory", L"DiskSeq", L"Nope", L"memory"}),
            (std::vector<std::wstring>{L"DiskSeq", L"Memory"}));
}

}  // namespace
