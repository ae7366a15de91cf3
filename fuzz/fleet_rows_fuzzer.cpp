// The report reader and the fleet tables' rows, whatever the bytes (the seeds are real detailed
// reports of both versions, tests/fixtures): the reader reads a report or says what is wrong, and never
// crashes; the rows of a report it reads are one JSON object a line, every row of a table with the
// same members in the same order, as many as the document's cycles and busy agents, each cycle's time
// per iteration its time divided by its iterations.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compare/fleet/fleet_export.h"
#include "compare/reading/report_reader.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

using json = nlohmann::ordered_json;

std::vector<json> Rows(const std::string& text) {
  std::vector<json> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    json row = json::parse(line, nullptr, false);
    if (row.is_discarded() || !row.is_object()) Fail();
    rows.push_back(std::move(row));
  }
  if (!text.empty() && text.back() != '\n') Fail();
  return rows;
}

void SameMembers(const std::vector<json>& rows) {
  for (const json& row : rows) {
    if (row.size() != rows.front().size()) Fail();
    auto a = row.begin();
    for (auto b = rows.front().begin(); b != rows.front().end(); ++a, ++b) {
      if (a.key() != b.key()) Fail();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ReadOutcome outcome = ReadReport(text, "fuzz.json");
  if (!outcome.Ok()) {
    if (outcome.Error().rfind("fuzz.json: ", 0) != 0) Fail();
    return 0;
  }
  const RunRecord& run = outcome.Value();
  const Outcome<FleetRows> made = FleetRowsOf(run, "endpoint/fuzz.json");
  if (!made) {
    if (made.Error().find("expected a time in UTC") != 0) Fail();
    return 0;
  }
  const FleetRows& rows = made.Value();
  const std::vector<json> runs = Rows(rows.Runs);
  const std::vector<json> cycles = Rows(rows.Cycles);
  const std::vector<json> agents = Rows(rows.Agents);
  std::size_t cycleCount = 0, agentCount = 0;
  for (const MetricRecord& metric : run.Metrics) {
    cycleCount += metric.CycleSeconds.size();
    agentCount += metric.Agents.size();
  }
  if (runs.size() != 1 || cycles.size() != cycleCount || agents.size() != agentCount) Fail();
  if (rows.RunRows != 1 || rows.CycleRows != cycleCount || rows.AgentRows != agentCount) Fail();
  SameMembers(cycles);
  SameMembers(agents);
  std::size_t row = 0;
  for (const MetricRecord& metric : run.Metrics) {
    for (const std::optional<double>& seconds : metric.CycleSeconds) {
      const json& cycle = cycles[row++];
      if (cycle["metric"] != metric.Name || cycle["source"] != "endpoint/fuzz.json") Fail();
      if (!seconds) {
        if (!cycle["seconds"].is_null() || !cycle["seconds_per_iteration"].is_null()) Fail();
        continue;
      }
      if (cycle["seconds"].get<double>() != *seconds) Fail();
      if (cycle["seconds_per_iteration"].get<double>() !=
          *seconds / static_cast<double>(metric.IterationsPerCycle))
        Fail();
    }
  }
  return 0;
}
