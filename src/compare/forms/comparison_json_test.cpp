#include "compare/forms/comparison_json.h"

#include <gtest/gtest.h>

#include "comparison_lookup.h"
#include "report_fixtures.h"

namespace {

using json = ComparisonDocument;

Comparison PairCompared(UnitChoice unit = UnitChoice::kCycles) {
  const ReportPair pair = FormsPair();
  CompareOptions options;
  options.Unit = unit;
  return Compare(pair.Baseline, pair.Candidate, options);
}

const json& MetricJson(const json& document, const std::string& name) {
  for (const json& metric : document.at("metrics")) {
    if (metric.at("name") == name) return metric;
  }
  ADD_FAILURE() << name;
  return document;
}

// Each member of the document from its own figure: the samples of the unit in use, the coverage the
// exact interval achieves (10 against 10 at 95 %: 1 - 2 P(U <= 23) = 0.95674), the test of each side's
// reports against each other, each side's facts from their own settings, and an agent without a file
// version as null.
TEST(ComparisonJson, EachMemberFromItsOwnFigure) {
  const json cycles = ComparisonJson(PairCompared(UnitChoice::kCycles), "1.2.0");
  const json reports = ComparisonJson(PairCompared(UnitChoice::kReports), "1.2.0");
  struct Case {
    const json* document;
    std::string pointer;
    json expected;
  };
  const json guard = json::parse(R"({"image": "C:\\Program Files\\Guard\\guard.exe", "version": null})");
  const Case cases[] = {
      {&cycles, "/baseline/samples", 10},  {&cycles, "/baseline/cycles", 10},
      {&cycles, "/candidate/samples", 10}, {&reports, "/baseline/samples", 2},
      {&reports, "/baseline/cycles", 10},  {&reports, "/candidate/samples", 2},
      {&cycles, "/method", "exact"},       {&cycles, "/suspects", json::array({guard})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MetricJson(*c.document, "CreateProcess").at(json::json_pointer(c.pointer)), c.expected)
        << c.pointer;
  EXPECT_NEAR(MetricJson(cycles, "CreateProcess").at("achievedConfidence").get<double>(), 0.95674, 5e-6);
  // Each side's two reports, one a step above the other throughout: scipy.stats.kruskal gives 0.60151.
  for (const char* side : {"baseline", "candidate"})
    EXPECT_NEAR(MetricJson(cycles, "CreateProcess").at(side).at("reportsDisagreeP").get<double>(),
                0.6015081344405895, 1e-12);
  EXPECT_EQ(cycles.at("agents").at("new"), json::array({guard}));

  EXPECT_EQ(cycles.at("sides"), json::parse(R"({
    "baseline": {"reports": 2, "sources": ["before/1.json", "before/2.json"], "programVersions": ["1.2.0"],
                 "formatVersions": [2], "windowsVersions": ["10.0.19045"], "processorModels": ["Example CPU @ 3.00GHz"],
                 "logicalProcessors": [8], "emulationLayers": [""], "emulationUnknown": 0, "cyclesPerRun": [5], "detectionMode": [false],
                 "durationMode": [true], "sampling": [false, true], "lowPriority": [true], "volumeReadable": [false, true],
                 "reportAllAgents": [false], "warningCodes": {"metric-varies": 1}},
    "candidate": {"reports": 2, "sources": ["after/1.json", "after/2.json"], "programVersions": ["1.2.0", "1.3.0"],
                  "formatVersions": [2], "windowsVersions": ["10.0.22631"], "processorModels": ["", "Example CPU @ 3.00GHz"],
                  "logicalProcessors": [4, 8], "emulationLayers": ["Wine 8.0"], "emulationUnknown": 0, "cyclesPerRun": [5], "detectionMode": [true],
                  "durationMode": [false], "sampling": [true], "lowPriority": [false, true], "volumeReadable": [false],
                  "reportAllAgents": [false, true], "warningCodes": {}}})"));
}

}  // namespace
