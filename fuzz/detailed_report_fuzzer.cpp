// The detailed report, whatever the cycles, activity records, identities, texts and numbers: one valid
// UTF-8 JSON document whose per-metric attribution adds up to the accounting's weights, whose agents
// are exactly the busy ones (ascending, once each), each with its image or the reason it has none,
// which warns of broken cycles exactly when they are broken, and which carries no number JSON cannot.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "activity_builders.h"
#include "common/metric_catalogue.h"
#include "fuzz_input.h"
#include "rendered.h"
#include "report/detailed_report.h"

namespace {

// An agent's three 100 ms intervals around one metric from one byte: during 0 to 150 % of a
// processor, before and after 0 to 30 %, so that the thresholds and the quiet intervals matter.
void Intervals(FuzzInput& input, AgentActivity& before, AgentActivity& during, AgentActivity& after) {
  const std::uint8_t bits = input.Byte();
  before = Percent(((bits >> 4) & 3U) * 10.0);
  during = Percent((bits & 15U) * 10.0);
  after = Percent(((bits >> 6) & 3U) * 10.0);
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
  report.Run.Sampling = true;
  report.Run.ScaleFactor = input.Value<double>();  // any bits: NaN and infinities included
  report.Machine.EmulationLayer = input.Byte() % 4 == 0 ? "Wine 8.0" : "";
  report.Run.Arguments = {input.Text(12), input.Text(12)};
  const int agents = 1 + input.Byte() % 4;
  // Identities first: short inputs reach them too.
  std::unordered_map<std::uint32_t, AgentIdentity> identities;
  for (std::uint32_t id = 1; id <= static_cast<std::uint32_t>(agents); ++id) {
    AgentIdentity& identity = identities[id];
    identity.Fate = static_cast<AgentFate>(input.Byte() % 4);
    identity.IsThisProgram = input.Byte() % 4 == 0;
    if (input.Byte() % 5 != 0)
      identity.ImagePath = input.Text(12) + L"\\agent" + std::to_wstring(id) + L".exe";
    identity.FileVersion = input.Text(6);
    identity.OwnerKind = static_cast<AccountKind>(input.Byte() % 6);
    identity.StartFileTime = input.Value<std::uint64_t>();
  }
  bool broken = false;
  for (std::int32_t cycle = 0; cycle < report.Run.Cycles; ++cycle) {
    CycleResult result;
    for (const std::wstring& name : report.MetricOrder) {
      const std::uint8_t timeKind = input.Byte();
      result.Times[name] = timeKind == 0   ? std::nan("")
                           : timeKind == 1 ? HUGE_VAL
                                           : static_cast<double>(input.Value<std::uint16_t>()) / 1000.0;
      MetricActivity& around = result.Activity[name];
      for (std::uint32_t id = 1; id <= static_cast<std::uint32_t>(agents); ++id)
        Intervals(input, around.Before[id], around.During[id], around.After[id]);
    }
    // Now and then a cycle loses a metric's activity: a broken result the report must flag.
    if (!result.Activity.empty() && input.Byte() == 0xA5) {
      result.Activity.erase(std::prev(result.Activity.end()));
      broken = true;
    }
    report.Cycles.push_back(result);
  }
  report.Attributions = AttributeAgents(report.Cycles, report.MetricOrder, report.Run.ReportAllAgents);
  AccountCorrelations(report.Attributions, report.Counts, report.Weights);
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
    // An agent without an image says why.
    Require(agent["image"].is_string() != agent["imageMissing"].is_string());
    Require(agent["fileVersion"].is_string() != agent["versionMissing"].is_string());
    double perMetric = 0;
    for (const auto& metric : readBack["metrics"]) {
      for (const auto& attributed : metric["agents"]) {
        if (attributed["processId"] == id) perMetric += attributed["weightSeconds"].get<double>();
      }
    }
    Require(std::fabs(perMetric - agent["weightSeconds"].get<double>()) < 1e-9);
  }
  Require(listed == std::set<std::uint32_t>(busy.begin(), busy.end()));
  bool flagged = false;
  for (const auto& warning : readBack["warnings"]) flagged = flagged || warning["code"] == "cycles-disagree";
  Require(flagged == broken);
  // JSON has no NaN or infinity: nothing may be written as such, and the parse above would have failed.
  Require(written.find("NaN") == std::string::npos && written.find("Infinity") == std::string::npos);
  return 0;
}
