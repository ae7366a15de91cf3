/*
 * Tests the compare command. A table of argument lists checks ParseCompareCommand's action, its
 * sides and the start of each usage error. RunCompare is then run on report files written to a
 * scratch folder, to check the exit status as a gate, the answer on standard output and the
 * messages on standard error.
 */
#include "compare/compare_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report_fixtures.h"
#include "scratch_folder.h"

namespace {

TEST(ParseCompareCommand, SidesOptionsAndUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    CompareAction action;
    std::vector<std::string> baseline, candidate;
    std::string error;  // the start of the message, "" for none
  };
  const Case cases[] = {
      {{"runs/"}, CompareAction::kSummarise, {"runs/"}, {}, ""},
      {{"before/", "after/"}, CompareAction::kCompare, {"before/"}, {"after/"}, ""},
      {{"a.json", "b.json", "--vs", "c.json"}, CompareAction::kCompare, {"a.json", "b.json"}, {"c.json"}, ""},
      {{"--json", "a", "--unit", "reports", "b"}, CompareAction::kCompare, {"a"}, {"b"}, ""},
      {{"a", "b", "c"}, CompareAction::kShowUsage, {}, {}, "more than two inputs"},
      {{}, CompareAction::kShowUsage, {}, {}, "no reports given"},
      {{"--vs", "b"}, CompareAction::kShowUsage, {}, {}, "--vs needs reports on both sides"},
      {{"a", "--alpha", "1.5"}, CompareAction::kShowUsage, {}, {}, "--alpha must be a number between 0 and 1"},
      {{"a", "--alpha", "0.05x"}, CompareAction::kShowUsage, {}, {}, "--alpha must be"},
      {{"a", "--threshold"}, CompareAction::kShowUsage, {}, {}, "--threshold needs a value"},
      {{"a", "--unit", "runs"}, CompareAction::kShowUsage, {}, {}, "--unit must be auto, cycles or reports"},
      {{"a", "--frobnicate"}, CompareAction::kShowUsage, {}, {}, "unknown option --frobnicate"},
      {{"export", "out/"}, CompareAction::kExport, {}, {}, "export needs"},
      {{"export", "out/", "fleet/", "more.json"}, CompareAction::kExport, {"fleet/", "more.json"}, {}, ""},
      {{"a", "-h"}, CompareAction::kShowUsage, {}, {}, ""},
  };
  for (const Case& c : cases) {
    const CompareCommand command = ParseCompareCommand(c.arguments);
    // The trace names the last argument, or "(none)" for the empty list, so a failing case can be
    // told apart.
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
    // rfind(prefix, 0) is 0 only when Error starts with the expected text. With an empty
    // expectation it is 0 for any message, which is why the next line also compares emptiness.
    EXPECT_EQ(command.Error.rfind(c.error, 0), 0U) << command.Error;
    EXPECT_EQ(command.Error.empty(), c.error.empty()) << command.Error;
    // Where an error is expected, only the message is checked; the action and sides the table
    // lists for those cases are not compared.
    if (!c.error.empty()) continue;
    EXPECT_EQ(command.Action, c.action);
    EXPECT_EQ(command.Baseline, c.baseline);
    EXPECT_EQ(command.Candidate, c.candidate);
  }
  // The threshold of 2.5 is a percentage, checked below as the fraction 0.025.
  const CompareCommand options = ParseCompareCommand({"a", "--alpha", "0.01", "--threshold", "2.5", "--json", "--html", "x.html"});
  EXPECT_DOUBLE_EQ(options.Options.Alpha, 0.01);
  EXPECT_DOUBLE_EQ(options.Options.Threshold, 0.025);
  EXPECT_TRUE(options.Json);
  EXPECT_EQ(options.HtmlFile, "x.html");
}

struct CompareRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

CompareRun Compare(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  CompareRun run;
  run.Status = RunCompare(arguments, "1.2.0", out, err);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}


// 0 when no metric is slower, 1 when some metric is (a gate in a pipeline), 2 for usage errors and bad input.
TEST(RunCompare, ExitStatusIsAGate) {
  // The baseline is ten cycle times from 0.060 to 0.069 s, and the candidate is the same times 1.5
  // times longer (0.090 to 0.1035 s). That is a 50% rise, far past the default 5% threshold.
  std::vector<double> before, after;
  for (int i = 0; i < 10; ++i) {
    before.push_back(0.06 + 0.001 * i);
    after.push_back((0.06 + 0.001 * i) * 1.5);
  }
  const ScratchFolder folder;
  const std::string baseline = folder.Write("compare-before.json", ReportJsonOf(FixtureRun("x", {{"CreateProcess", before}})).dump(2));
  const std::string slower = folder.Write("compare-after.json", ReportJsonOf(FixtureRun("x", {{"CreateProcess", after}})).dump(2));
  // The same file on both sides shows no change, so the status is 0.
  EXPECT_EQ(Compare({baseline, baseline}).Status, kCompareNothingSlower);
  const CompareRun gate = Compare({baseline, slower});
  EXPECT_EQ(gate.Status, kCompareSomethingSlower);
  EXPECT_NE(gate.Out.find("CreateProcess"), std::string::npos);
  EXPECT_EQ(gate.Err, "");
  // A single input is a summary, and it exits 0 here.
  EXPECT_EQ(Compare({baseline}).Status, kCompareNothingSlower);
  const CompareRun json = Compare({"--json", baseline, slower});
  EXPECT_EQ(json.Status, kCompareSomethingSlower);
  EXPECT_EQ(nlohmann::json::parse(json.Out)["anySlower"], true);

  // A missing candidate stops the run before any output: only the read error is printed, with no
  // usage text.
  const CompareRun missing = Compare({baseline, "/no/such/report.json"});
  EXPECT_EQ(missing.Status, kCompareBadUsageOrInput);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(missing.Err, "metrics-compare: /no/such/report.json: no such file or folder\n");
  const CompareRun usage = Compare({baseline, "--unit"});
  EXPECT_EQ(usage.Status, kCompareBadUsageOrInput);
  // --unit given last has no value, and on standard error its message is followed directly by the
  // usage text.
  EXPECT_NE(usage.Err.find("metrics-compare: --unit needs a value\nUsage: "), std::string::npos);
  EXPECT_EQ(Compare({"--help"}).Status, kCompareNothingSlower);
}

}  // namespace
