// The report reader and everything after it, whatever the bytes: arbitrary text, and real reports
// mutated in their structure (a value replaced by one of another type, a member dropped, a number
// scaled, an array emptied). Nothing may crash; a document is either read or named with a message, the
// same whether simdjson's DOM or the JSON library's tape was read;
// a document that is read can be summarised, compared with itself (never slower) and written in both
// forms, the JSON one valid.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare/comparison/comparison.h"
#include "compare/forms/comparison_json.h"
#include "compare/forms/comparison_text.h"
#include "compare/reading/report_reader.h"
#include "fuzz_input.h"

namespace {

using json = nlohmann::json;

const std::vector<json>& RealReports() {
  static const std::vector<json> reports = [] {
    std::vector<json> loaded;
    for (const char* name : {"default-run-c10.json", "version1-memory.json"}) {
      std::ifstream file(std::string(METRICS_FIXTURES_DIR) + "/" + name);
      std::stringstream text;
      text << file.rdbuf();
      loaded.push_back(json::parse(text.str()));
    }
    return loaded;
  }();
  return reports;
}

// Every value of the document, depth first, with a way back to it.
void Collect(json& value, std::vector<json*>& values) {
  values.push_back(&value);
  if (value.is_object()) {
    for (auto& member : value.items()) Collect(member.value(), values);
  } else if (value.is_array()) {
    for (auto& item : value) Collect(item, values);
  }
}

void Mutate(json& document, FuzzInput& input) {
  for (int mutations = 1 + input.Byte() % 4; mutations > 0; --mutations) {
    std::vector<json*> values;
    Collect(document, values);
    json& target = *values[input.Value<std::uint16_t>() % values.size()];
    switch (input.Byte() % 8) {
      case 0:
        target = nullptr;
        break;
      case 1:
        target = static_cast<double>(input.Value<std::int32_t>()) / 7.0;
        break;
      case 2:
        target = std::string(input.Byte() % 8, static_cast<char>('a' + input.Byte() % 26));
        break;
      case 3:
        target = json::array();
        break;
      case 4:
        target = json::object();
        break;
      case 5:
        if (target.is_object() && !target.empty()) target.erase(target.begin());
        break;
      case 6:
        if (target.is_number()) target = target.get<double>() * (static_cast<double>(input.Byte()) - 100.0);
        break;
      default:
        target = input.Value<std::int64_t>();
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  std::string text;
  if (input.Byte() % 2 == 0) {
    text.assign(reinterpret_cast<const char*>(data), size);
  } else {
    json document = RealReports()[input.Byte() % RealReports().size()];
    Mutate(document, input);
    text = document.dump();
  }
  const ReadOutcome outcome = ReadReport(text, "fuzzed.json");
  Require(outcome.Ok() != !outcome.Error().empty());
  // Whichever parser read it: the same message, or the same run.
  const ReadOutcome library = ReadReportByLibrary(text, "fuzzed.json");
  Require(library.Error() == outcome.Error() && library.Ok() == outcome.Ok());
  Require(!outcome.Ok() || library.Value().Identity == outcome.Value().Identity);
  if (!outcome.Ok()) {
    Require(outcome.Error().rfind("fuzzed.json: ", 0) == 0);
    return 0;
  }
  const std::vector<RunRecord> runs = {outcome.Value()};
  const Comparison summary = Summarise(runs, {});
  const Comparison itself = Compare(runs, runs, {});
  Require(!itself.AnySlower());
  // A run against itself: no change, no evidence of one.
  for (const MetricComparison& metric : itself.Metrics) {
    if (!metric.Compared) continue;
    Require(metric.Change == 0.0 && metric.P == 1.0 && metric.AdjustedP == 1.0);
  }
  for (const Comparison* comparison : {&summary, &itself}) {
    Require(!ComparisonText(*comparison).empty());
    const std::string written = ComparisonJson(*comparison, "1.2.0").dump();
    Require(!json::parse(written, nullptr, false).is_discarded());
  }
  return 0;
}
