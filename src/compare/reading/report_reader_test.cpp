#include "compare/reading/report_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "report_fixtures.h"
#include "scratch_folder.h"

namespace {

std::string Dumped(const RunRecord& run, int version = 2) { return ReportJsonOf(run, version).dump(2); }

RunRecord Sample() {
  RunRecord run = FixtureRun(
      "a.json", {{"CreateFile", {0.001, 0.002, 0.0015, 0.0012}}, {"Memory", {0.5, 0.6, 0.55, 0.52}}}, 10);
  AddAgent(run, 56, "C:\\Windows\\System32\\svchost.exe", "10.0.19041.1", {{"Memory", 3}});
  run.Metrics[0].CycleSeconds[2].reset();  // a cycle whose time was not a finite number
  run.Warnings.push_back({"metric-varies", "..."});
  run.GuardWaitSeconds = 2.5;  // another instance held the guard for a while
  return run;
}

TEST(ReadReport, ReadsBackWhatAVersionTwoDocumentHolds) {
  const ReadOutcome outcome = ReadReport(Dumped(Sample()), "a.json");
  ASSERT_TRUE(outcome.Run) << outcome.Error;
  const RunRecord& run = *outcome.Run;
  EXPECT_EQ(run.Source, "a.json");
  EXPECT_EQ(run.FormatVersion, 2);
  EXPECT_EQ(run.Cycles, 4);
  EXPECT_EQ(run.GuardWaitSeconds, 2.5);
  EXPECT_EQ(run.ProcessorModel, "Example CPU @ 3.00GHz");
  ASSERT_EQ(run.Metrics.size(), 2U);
  EXPECT_EQ(run.Metrics[0].Name, "CreateFile");
  EXPECT_EQ(run.Metrics[0].IterationsPerCycle, 10);
  EXPECT_FALSE(run.Metrics[0].CycleSeconds[2].has_value());
  EXPECT_EQ(PerIterationSeconds(run.Metrics[0]), (std::vector<double>{0.001, 0.002, 0.0012}));
  ASSERT_EQ(run.Metrics[1].Agents.size(), 1U);
  EXPECT_EQ(run.Metrics[1].Agents[0].CorrelatedCycles, 3);
  ASSERT_EQ(run.Agents.size(), 1U);
  EXPECT_EQ(run.Agents[0].Image, "C:\\Windows\\System32\\svchost.exe");
  EXPECT_EQ(run.Agents[0].FileVersion, "10.0.19041.1");
  EXPECT_EQ(run.Warnings[0].Code, "metric-varies");
}

TEST(ReadReport, ReadsVersionOneWithoutWhatItLacks) {
  RunRecord sample = Sample();
  sample.Agents[0].Image.reset();  // version 1 named only running agents
  const ReadOutcome outcome = ReadReport(Dumped(sample, 1), "old.json");
  ASSERT_TRUE(outcome.Run) << outcome.Error;
  EXPECT_EQ(outcome.Run->FormatVersion, 1);
  EXPECT_FALSE(outcome.Run->Agents[0].Image);
  EXPECT_FALSE(outcome.Run->Agents[0].FileVersion);
  EXPECT_FALSE(outcome.Run->ProcessorModel);
  EXPECT_FALSE(outcome.Run->GuardWaitSeconds);
}

// Each bad input gets one message naming the file and what is wrong, with the JSON path where it is.
TEST(ReadReport, BadDocumentsAreNamedWithWhatIsWrongAndWhere) {
  const std::string good = Dumped(Sample());
  auto edited = [](const std::function<void(nlohmann::ordered_json&)>& edit) {
    nlohmann::ordered_json document = ReportJsonOf(Sample());
    edit(document);
    return document.dump();
  };
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "x.json: the file is empty: not a detailed report"},
      {"white space", " \n\t", "x.json: the file is empty: not a detailed report"},
      {"truncated", good.substr(0, good.size() / 2), "x.json: not JSON (parse error at line"},
      {"not JSON", "hello", "x.json: not JSON ("},
      {"a number beyond a double", "{\"format\": 1e999}",
       "x.json: a number out of range (number overflow parsing '1e999'): not a detailed report"},
      {"an array", "[1, 2]", "x.json: not a detailed report: the document is not a JSON object (at /)"},
      {"no format", "{}", "x.json: not a detailed report: it has no \"format\" (at /)"},
      {"another format", edited([](auto& d) { d["format"]["name"] = "metrics-comparison"; }),
       "x.json: not a detailed report: its format is \"metrics-comparison\" (at /format/name)"},
      {"another version", edited([](auto& d) { d["format"]["version"] = 3; }),
       "x.json: format version 3 is not one this program reads (1 or 2) (at /format/version)"},
      {"a metric without cycles",
       edited([](auto& d) { d["metrics"][1]["cycleSeconds"] = nlohmann::ordered_json::array(); }),
       "x.json: metric Memory has no cycles (at /metrics/1/cycleSeconds)"},
      {"a time that is text", edited([](auto& d) { d["metrics"][0]["cycleSeconds"][1] = "fast"; }),
       "x.json: expected a number (at /metrics/0/cycleSeconds/1)"},
      {"a negative time", edited([](auto& d) { d["metrics"][0]["cycleSeconds"][0] = -1; }),
       "x.json: expected seconds of at least 0 (at /metrics/0/cycleSeconds/0)"},
      {"no machine", edited([](auto& d) { d.erase("machine"); }),
       "x.json: the member \"machine\" is missing (at /)"},
      {"iterations of 0", edited([](auto& d) { d["metrics"][0]["iterationsPerCycle"] = 0; }),
       "x.json: expected a whole number of at least 1 (at /metrics/0/iterationsPerCycle)"},
      {"an agent's image a number", edited([](auto& d) { d["agents"][0]["image"] = 5; }),
       "x.json: expected a string (at /agents/0/image)"},
      {"a run of no cycles", edited([](auto& d) { d["run"]["cycles"] = 0; }),
       "x.json: expected a whole number of at least 1 (at /run/cycles)"},
      {"an agent correlated in more cycles than ran",
       edited([](auto& d) { d["metrics"][1]["agents"][0]["correlatedCycles"] = 5; }),
       "x.json: more cycles than metric Memory has (at /metrics/1/agents/0/correlatedCycles)"},
  };
  for (const Case& c : cases) {
    const ReadOutcome outcome = ReadReport(c.text, "x.json");
    EXPECT_FALSE(outcome.Run) << c.name;
    EXPECT_EQ(outcome.Error.rfind(c.message, 0), 0U) << c.name << ": " << outcome.Error;
  }
}

}  // namespace
