// The tabular form's agent rows, end to end: planted agents seen by the sampler, tested for correlation,
// weighed, named by their image paths as the form writes them. Each agent a test depends on spins on
// several threads, so that a loaded machine still gives it well over the fifth of a processor that
// counts as busy; the program itself need get no share of its own. Every metric interval spans many of
// the clock ticks processor time is counted in (10 ms under Wine, 15.6 ms on Windows).
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "json_check.h"
#include "planted_agents.h"
#include "run_to_end.h"
#include "win_test_support.h"

namespace {

struct TabularRow {
  std::string Agent;  // as written: escaped, ISO 8859-1
  std::string Metric;
  double Seconds = 0;
};

// The rows of a tabular report, which must be the whole of it: a JSON array, one object a line.
std::vector<TabularRow> TabularRows(const std::string& report) {
  EXPECT_TRUE(IsValidJson(report)) << report;
  EXPECT_TRUE(std::regex_match(report, std::regex(R"(\[\r\n(,?\{[^\r\n]*\}\r\n)*\]\r\n)"))) << report;
  std::vector<TabularRow> rows;
  const std::regex row(
      R"re(,?\{"Agent":"((?:[^"\\]|\\.)*)","Metric":"([A-Za-z]*)","Time":"(\d+\.\d{6})"\}\r\n)re");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), row); it != std::sregex_iterator(); ++it)
    rows.push_back({(*it)[1], (*it)[2], std::stod((*it)[3])});
  return rows;
}

// The path as the tabular report writes it: backslashes doubled, ISO 8859-1 bytes as they are.
std::string AsWritten(const std::string& path) {
  std::string written;
  for (char c : path) written += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return written;
}

const TabularRow* RowOf(const std::vector<TabularRow>& rows, const std::string& agent) {
  for (const TabularRow& row : rows) {
    if (row.Agent == agent && row.Metric.empty()) return &row;
  }
  return nullptr;
}

std::string PlantedImage(const std::wstring& role) {
  return AsWritten(Narrow(SiblingPath(L"planted_" + role + L".exe")));
}

unsigned Processors() {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return system.dwNumberOfProcessors;
}

struct TabularRun {
  CapturedRun Run;
  std::vector<TabularRow> Rows;
};

TabularRun RunTabular(const std::wstring& arguments) {
  TabularRun run{RunToEnd(L"\"" + SiblingPath(L"metrics.exe") + L"\" " + arguments, 600000), {}};
  EXPECT_EQ(run.Run.ExitCode, 0U) << run.Run.Stdout;
  run.Rows = TabularRows(run.Run.Stdout);
  return run;
}

// An agent's weight is processor time of the intervals it passed in: more than nothing, and never more
// than every processor through the whole run.
void ExpectPlausibleWeight(const TabularRun& run, const TabularRow& row) {
  EXPECT_GT(row.Seconds, 0.0) << row.Agent;
  EXPECT_LE(row.Seconds, Processors() * run.Run.Seconds) << row.Agent << "\n" << run.Run.Stdout;
}

TEST(AgentChain, TabularFormNamesTheWatcherAtItsMetricAndNoAgentBusyThroughout) {
  const PlantedAgent watcher(L"registry_watcher", L"--threads 4");
  const PlantedAgent burner(L"steady_burner", L"--share 100");
  const PlantedAgent idle(L"idle");
  ASSERT_NE(watcher.ProcessId(), 0U);
  ASSERT_NE(burner.ProcessId(), 0U);
  ASSERT_NE(idle.ProcessId(), 0U);
  // The watcher must pass in three quarters of the cycles of one of three runs: a machine that starves
  // four spinning threads through three runs measures nothing. At factor 20 the quiet waits last 500 ms,
  // so that the watcher's lag after the metric's last write is a sliver of the wait after it, on a
  // loaded machine too, and the metric's 2,000 writes keep it busy for many ticks. The burner is busy before
  // and after as much as during, and must never be named; the idle process never.
  bool named = false;
  for (int attempt = 0; attempt < 3 && !named; ++attempt) {
    const TabularRun run = RunTabular(L"Q: -t -x 20 RegWriteHKCU");
    ASSERT_FALSE(run.Rows.empty());
    EXPECT_EQ(run.Rows.front().Metric, "RegWriteHKCU");
    EXPECT_EQ(RowOf(run.Rows, PlantedImage(L"steady_burner")), nullptr) << run.Run.Stdout;
    EXPECT_EQ(RowOf(run.Rows, PlantedImage(L"idle")), nullptr) << run.Run.Stdout;
    if (const TabularRow* row = RowOf(run.Rows, PlantedImage(L"registry_watcher"))) {
      named = true;
      ExpectPlausibleWeight(run, *row);
    }
  }
  EXPECT_TRUE(named) << "the registry watcher was never named at RegWriteHKCU";
}

TEST(AgentChain, ReportAllNamesBusyAgentsByTheirPathsAndNoCollectionNamesNone) {
  struct Case {
    std::wstring folder;
    std::string written;  // the folder's name as the report must write it
  };
  const Case cases[] = {{L"agent-\u00e9", "agent-\xe9"}, {L"agent-\u0416", "agent-\\u0416"}};
  std::vector<std::unique_ptr<ProgramCopy>> copies;
  std::vector<std::unique_ptr<PlantedAgent>> burners;
  for (const Case& c : cases) {
    copies.push_back(std::make_unique<ProgramCopy>(L"planted_steady_burner.exe", c.folder));
    ASSERT_TRUE(copies.back()->Copied());
    burners.push_back(
        std::make_unique<PlantedAgent>(L"steady_burner", L"--share 100 --threads 8", copies.back()->Path()));
    ASSERT_NE(burners.back()->ProcessId(), 0U);
  }
  const PlantedAgent idle(L"idle");
  ASSERT_NE(idle.ProcessId(), 0U);

  // Report-all names what was busy during the metric in three quarters of the cycles, whether or not it
  // stood out from the quiet intervals: the burners, each under its own path.
  const TabularRun all = RunTabular(L"Q: -ta -det -d 10 Memory");
  ASSERT_FALSE(all.Rows.empty());
  EXPECT_EQ(all.Rows.front().Metric, "Memory");
  const std::string temporary = AsWritten(Narrow(TemporaryDirectory()));  // ASCII under Wine and here
  for (const Case& c : cases) {
    const TabularRow* row = RowOf(all.Rows, temporary + c.written + "\\\\planted_steady_burner.exe");
    ASSERT_NE(row, nullptr) << c.written << "\n" << all.Run.Stdout;
    ExpectPlausibleWeight(all, *row);
  }
  EXPECT_EQ(RowOf(all.Rows, PlantedImage(L"idle")), nullptr) << all.Run.Stdout;

  // Without collection there is nothing to name.
  const TabularRun none = RunTabular(L"Q: -tn -det -d 10 Memory");
  ASSERT_EQ(none.Rows.size(), 1U) << none.Run.Stdout;
  EXPECT_EQ(none.Rows.front().Metric, "Memory");
}

}  // namespace
