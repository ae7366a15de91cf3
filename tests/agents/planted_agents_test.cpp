// What a run names when agents like a fleet's are planted around it: each watcher at the metric it
// watches, none of the agents that keep to themselves. The watchers spin on four threads while busy,
// so that their share of a loaded machine's processors still shows them busy; a test on this machine
// must not depend on the program, or an agent, getting any one share of a processor. The metrics run in
// duration mode: each metric interval then spans many of the clock ticks processor time is counted in
// (a few milliseconds of CreateFile hold one tick or none).
#include "planted_agents.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/detailed_report.h"
#include "run_to_end.h"

namespace {

struct Expected {
  const wchar_t* Role;
  const char* Metric;  // the one it must be named at; nullptr: named at none
};

// CreateProcess is not run: under Wine the process watcher sees the metric's children late and spins
// into the next metric (scripts/bench-agents measures it); planted all the same, it must then be named
// at nothing.
const Expected kPlanted[] = {{L"scanner", "CreateFile"},    {L"registry_watcher", "RegWriteHKCU"},
                             {L"process_watcher", nullptr}, {L"steady_burner", nullptr},
                             {L"random_burster", nullptr},  {L"idle", nullptr}};
constexpr std::size_t kWatchers = 2;

constexpr int kCycles = 4;

TEST(PlantedAgents, EachWatcherAtItsMetricAndNoOtherAgentAnywhere) {
  std::vector<std::unique_ptr<PlantedAgent>> agents;
  std::map<std::uint32_t, const Expected*> byId;
  for (const Expected& planted : kPlanted) {
    agents.push_back(std::make_unique<PlantedAgent>(planted.Role, planted.Metric ? L"--threads 4" : L""));
    ASSERT_NE(agents.back()->ProcessId(), 0U) << Narrow(planted.Role) << " did not start";
    byId[agents.back()->ProcessId()] = &planted;
  }
  // A watcher must be named at its metric in one of three runs: a machine that starves four spinning
  // threads through three runs measures nothing. Naming any agent by the tabular form's rule (three of
  // the four cycles) at a metric not its own fails at once.
  std::map<std::string, bool> named;
  for (int attempt = 0; attempt < 3 && named.size() < kWatchers; ++attempt) {
    const CapturedRun run = RunToEnd(
        L"\"" + SiblingPath(L"metrics.exe") + L"\" Q: -stats -c 4 -det -d 10 CreateFile RegWriteHKCU",
        600000);
    const DetailedReport document = DetailedReport::parse(run.Stdout, nullptr, false);
    ASSERT_TRUE(document.is_object()) << run.Stdout;
    for (const auto& metric : document["metrics"]) {
      const std::string name = metric["name"].get<std::string>();
      for (const auto& agent : metric["agents"]) {
        auto planted = byId.find(agent["processId"].get<std::uint32_t>());
        if (planted == byId.end()) continue;
        const Expected& expected = *planted->second;
        const bool own = expected.Metric != nullptr && name == expected.Metric;
        if (own && agent["correlatedCycles"].get<int>() > 0) named[name] = true;
        EXPECT_TRUE(own || agent["correlatedCycles"].get<int>() * 4 < kCycles * 3)
            << Narrow(expected.Role) << " named at " << name << "\n"
            << metric.dump(2);
      }
    }
    for (const auto& agent : document["agents"]) {
      auto planted = byId.find(agent["processId"].get<std::uint32_t>());
      if (planted != byId.end() && std::wstring(planted->second->Role) == L"idle") {
        ADD_FAILURE() << "the idle process read busy: " << agent.dump();
      }
    }
  }
  for (const Expected& planted : kPlanted) {
    if (planted.Metric != nullptr) {
      EXPECT_TRUE(named[planted.Metric]) << Narrow(planted.Role) << " never named at " << planted.Metric;
    }
  }
}

}  // namespace
