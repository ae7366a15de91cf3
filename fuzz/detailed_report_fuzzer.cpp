// The detailed report, whatever the cycles, activity records, identities and texts: one valid UTF-8
// JSON document whose per-metric attribution adds up to the accounting's weights, whose agents are
// exactly the busy ones (ascending, once each), and which never names an agent that is not running.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/metric_catalogue.h"
#include "fuzz_input.h"
#include "rendered.h"
#include "report/detailed_report.h"

namespace {

AgentActivity Percent(unsigned percent) {
  AgentActivity record;
  record.PreviousSampleTime = 1000000;
  record.SampleTime = record.PreviousSampleTime + 100000000;  // 100 ms
  record.UserTime = std::uint64_t{percent} * 10000;           // as many ms as percent
  return record;
}

// An agent's three 100 ms intervals around one metric from one byte: during 0 to 150 % of a
// processor, before and after 0 to 30 %, so that the thresholds and the quiet intervals matter.
void Intervals(FuzzInput& input, AgentActivity& before, AgentActivity& during, AgentActivity& after) {
  const std::uint8_t bits = input.Byte();
  before = Percent(((bits >> 4) & 3U) * 10U);
  during = Percent((bits & 15U) * 10U);
  after = Percent(((bits >> 6) & 3U) * 10U);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size, FuzzInput::AtEnd::kWrap);
  DetailedReportInput report;
  MetricSelection selection;
  for (int n = input.Byte() % 5; n > 0; --n) selection.insert(kAllMetricNames[input.Byte() % kCatalogueSize]);
  report.MetricOrder = MetricsInRunOrder(selection);
  report.Plan = {};
  for (const std::wstring& name : report.MetricOrder) report.Plan[name] = 1 + input.Byte();
  report.Run.Cycles = 4 + input.Byte() % 4;
  report.Run.ReportAllAgents = input.Byte() % 2 == 1;
  report.Run.VolumeReadable = input.Byte() % 2 == 1;
  report.Run.Volume = input.Text(12);
  report.Run.StartFileTime = input.Value<std::uint64_t>();
  report.Run.Arguments = {input.Text(12), input.Text(12)};
  const int agents = 1 + input.Byte() % 4;
  // Identities first: short inputs reach them too.
  std::unordered_map<std::uint32_t, AgentIdentity> identities;
  for (std::uint32_t id = 1; id <= static_cast<std::uint32_t>(agents); ++id) {
    AgentIdentity& identity = identities[id];
    identity.Fate = static_cast<AgentFate>(input.Byte() % 3);
    identity.IsThisProgram = input.Byte() % 4 == 0;
    identity.ImagePath = input.Text(12) + L"\\agent" + std::to_wstring(id) + L".exe";
    identity.Owner = input.Text(12);
    identity.StartFileTime = input.Value<std::uint64_t>();
  }
  for (std::int32_t cycle = 0; cycle < report.Run.Cycles; ++cycle) {
    CycleResult result;
    for (const std::wstring& name : report.MetricOrder) {
      result.Times[name] = static_cast<double>(input.Value<std::uint16_t>()) / 1000.0;
      ActivityMap before, during, after;
      for (std::uint32_t id = 1; id <= static_cast<std::uint32_t>(agents); ++id)
        Intervals(input, before[id], during[id], after[id]);
      result.Before.push_back(before);
      result.During.push_back(during);
      result.After.push_back(after);
    }
    report.Cycles.push_back(result);
  }
  AccountCorrelations(report.Cycles, report.Run.ReportAllAgents, report.Counts, report.Weights);
  const std::vector<std::uint32_t> busy = BusyAgents(report.Cycles);
  for (const std::uint32_t id : busy) report.Agents[id] = identities[id];

  const DetailedReport document = BuildDetailedReport(report);
  const std::string written = Rendered([&](OutputStream& out) { WriteDetailedReport(out, document); });
  const DetailedReport readBack = DetailedReport::parse(written, nullptr, false);
  Require(!readBack.is_discarded() && readBack == document);

  Require(readBack["metrics"].size() == report.MetricOrder.size());
  std::set<std::uint32_t> listed;
  std::uint32_t previous = 0;
  for (const auto& agent : readBack["agents"]) {
    const auto id = agent["processId"].get<std::uint32_t>();
    Require(listed.empty() || id > previous);
    previous = id;
    listed.insert(id);
    const bool running = agent["identity"] == "running";
    Require(running == agent["image"].is_string());
    double perMetric = 0;
    for (const auto& metric : readBack["metrics"]) {
      for (const auto& attributed : metric["agents"]) {
        if (attributed["processId"] == id) perMetric += attributed["weightSeconds"].get<double>();
      }
    }
    Require(std::fabs(perMetric - agent["weightSeconds"].get<double>()) < 1e-9);
  }
  Require(listed == std::set<std::uint32_t>(busy.begin(), busy.end()));
  // An agent that is not running is named by its id alone, in warnings too.
  for (const auto& [id, identity] : report.Agents) {
    if (identity.Fate != AgentFate::kRunning)
      Require(written.find(Utf8(identity.ImagePath)) == std::string::npos);
  }
  return 0;
}
