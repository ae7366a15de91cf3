// Every report form, whatever the times, weights, counts and agents' image paths, must read back as
// what it was given. Metric names are catalogue names, as the cycle runner only ever records.
//   tabular: one row per metric, then one per agent passing at some position in at least three quarters
//            of the cycles, whose Agent reads back as the image path exactly, with its weight in seconds;
//   summary: as many Metrics as Times, and no agents;
//   raw:     the timestamp, then each total.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/metric_catalogue.h"
#include "fuzz_input.h"
#include "json_check.h"
#include "rendered.h"
#include "report/reports.h"

namespace {

// Ends the run at once. Member calls it when a name is absent, so a summary that lacks a member
// counts as a failure.
[[noreturn]] void Fail() { __builtin_trap(); }

// Casts each wide unit to one char16_t with no further conversion, so expected text is in the same
// units as the text ParseJson returns.
std::u16string Units(const std::wstring& text) {
  std::u16string units;
  for (wchar_t unit : text) units += static_cast<char16_t>(unit);
  return units;
}

// Narrows each wide unit to one char, so FormatNumber's output can be compared with the bytes of
// the raw line.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Written out here rather than taken from the writer: three quarters, in whole numbers.
bool PassesOften(const CorrelationCounts& counts, std::uint32_t id, std::int32_t cycles) {
  // Both sides are widened to 64 bits before multiplying. For example, with 4 cycles a count of 3
  // passes (12 >= 12) and a count of 2 does not (8 < 12). An id missing from every position never
  // passes.
  return std::any_of(counts.begin(), counts.end(), [&](const auto& position) {
    auto found = position.find(id);
    return found != position.end() && std::int64_t{found->second} * 4 >= std::int64_t{cycles} * 3;
  });
}

// Searches linearly and returns the first member with that name.
const JsonValue& Member(const JsonValue& object, const char16_t* name) {
  for (std::size_t i = 0; i < object.Names.size(); ++i) {
    if (object.Names[i] == name) return object.Items[i];
  }
  Fail();
}

std::vector<std::u16string> Split(const std::u16string& joined) {
  std::vector<std::u16string> parts;
  // An empty string splits into no parts rather than one empty part, so an empty Times list
  // matches zero totals. "a||b" still gives three parts.
  if (joined.empty()) return parts;
  std::size_t start = 0;
  for (std::size_t bar; (bar = joined.find(u'|', start)) != std::u16string::npos; start = bar + 1)
    parts.push_back(joined.substr(start, bar - start));
  parts.push_back(joined.substr(start));
  return parts;
}

// Rows must come in two groups: every metric row first, then every agent row. Each row has exactly
// the members Agent, Metric and Time, in that order.
void CheckTabular(const std::string& report, const MetricTotals& totals, const AgentWeights& weights,
                  const CorrelationCounts& counts, std::int32_t cycles,
                  const std::unordered_map<std::uint32_t, std::wstring>& images) {
  const std::optional<JsonValue> rows = ParseJson(report);
  Require(rows.has_value() && rows->Type == JsonValue::Kind::kArray);

  std::vector<std::pair<std::u16string, std::u16string>> expectedMetrics, expectedAgents;
  for (const auto& [name, seconds] : totals)
    expectedMetrics.emplace_back(Units(name), Units(FormatNumber(seconds)));
  for (const auto& [id, weight] : weights) {
    if (PassesOften(counts, id, cycles))
      expectedAgents.emplace_back(Units(images.at(id)), Units(FormatNumber(weight / 1000.0)));
  }
  Require(rows->Items.size() == expectedMetrics.size() + expectedAgents.size());

  std::vector<std::pair<std::u16string, std::u16string>> metrics, agents;
  for (std::size_t i = 0; i < rows->Items.size(); ++i) {
    const JsonValue& row = rows->Items[i];
    Require(row.Names == (std::vector<std::u16string>{u"Agent", u"Metric", u"Time"}));
    // The group a row belongs to comes from its index alone. The first expectedMetrics.size() rows
    // are metric rows.
    const bool metricRow = i < expectedMetrics.size();
    // The column that does not name the row must be empty: Agent on a metric row, Metric on an
    // agent row.
    Require((metricRow ? row.Items[0] : row.Items[1]).Text.empty());
    (metricRow ? metrics : agents).emplace_back(row.Items[metricRow ? 1 : 0].Text, row.Items[2].Text);
  }
  // All four lists are sorted so the writer's order within a group does not matter. Duplicates are
  // kept and must match in number.
  for (auto* list : {&expectedMetrics, &expectedAgents, &metrics, &agents})
    std::sort(list->begin(), list->end());
  Require(metrics == expectedMetrics);
  Require(agents == expectedAgents);
}

// The summary must parse to exactly one object with the four members in this order. Metrics is
// checked name by name, while Times is checked only by its count of '|'-separated parts.
void CheckSummary(const std::string& summary, const MetricTotals& totals) {
  const std::optional<JsonValue> document = ParseJson(summary);
  Require(document.has_value() && document->Items.size() == 1);
  const JsonValue& object = document->Items[0];
  Require(object.Names == (std::vector<std::u16string>{u"Metrics", u"Times", u"Agents", u"AgentTimes"}));
  std::vector<std::u16string> names = Split(Member(object, u"Metrics").Text);
  std::vector<std::u16string> expected;
  for (const auto& entry : totals) expected.push_back(Units(entry.first));
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  Require(names == expected);
  Require(Split(Member(object, u"Times").Text).size() == totals.size());
  Require(Member(object, u"Agents").Text.empty() && Member(object, u"AgentTimes").Text.empty());
}

void CheckRaw(const std::string& line, const MetricTotals& totals, std::int64_t timestamp) {
  if (totals.empty()) {
    // With no totals the line holds only its newline, with no timestamp.
    Require(line == "\n");
    return;
  }
  std::vector<std::string> expected;
  for (const auto& entry : totals) expected.push_back(Narrow(FormatNumber(entry.second)));
  std::sort(expected.begin(), expected.end());
  Require(!line.empty() && line.back() == '\n');
  std::vector<std::string> fields;
  std::size_t start = 0;
  // The trailing newline is dropped before splitting on commas. For example, timestamp 5 and one
  // total of 1.5 give "5,1.5\n", so the fields are "5" and "1.5".
  const std::string body = line.substr(0, line.size() - 1);
  for (std::size_t comma; (comma = body.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(body.substr(start, comma - start));
  fields.push_back(body.substr(start));
  Require(fields.front() == std::to_string(timestamp));
  fields.erase(fields.begin());
  std::sort(fields.begin(), fields.end());
  Require(fields == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  MetricTotals totals;
  AgentWeights weights;
  // Draws 0 to 14 positions. With none, no agent can pass, so the tabular report has metric rows
  // only.
  CorrelationCounts counts(input.Byte() % 15);
  std::unordered_map<std::uint32_t, std::wstring> images;
  const std::int32_t cycles = 4 + input.Byte() % 8;
  const auto timestamp = input.Value<std::int64_t>();
  for (int n = input.Byte() % 15; n > 0; --n)
    totals[kAllMetricNames[input.Byte() % kCatalogueSize]] = input.Value<double>();
  // Agents can only have passed at a metric position when some metric ran.
  for (int n = totals.empty() ? 0 : input.Byte() % 8; n > 0 && !input.Empty(); --n) {
    const auto id = input.Value<std::uint32_t>();
    weights[id] = input.Value<double>();
    images[id] = input.Text(24);
    // Only one position gets a count for each agent, so an agent passes only if that single count
    // reaches three quarters of the cycles.
    if (!counts.empty()) counts[input.Byte() % counts.size()][id] = input.Value<std::int32_t>();
  }
  const ImageNameLookup imageOf = [&images](std::uint32_t id) { return images[id]; };

  // Each form is rendered from the same inputs and then checked against them.
  CheckTabular(
      Rendered([&](OutputStream& out) { WriteTabularReport(out, totals, weights, counts, cycles, imageOf); }),
      totals, weights, counts, cycles, images);
  CheckSummary(Rendered([&](OutputStream& out) { WriteJsonSummary(out, totals); }), totals);
  CheckRaw(Rendered([&](OutputStream& out) { WriteRawReport(out, totals, timestamp); }), totals, timestamp);
  return 0;
}
