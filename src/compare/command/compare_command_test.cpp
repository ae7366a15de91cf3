#include "compare/command/compare_command.h"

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
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
    EXPECT_EQ(command.Error.rfind(c.error, 0), 0U) << command.Error;
    EXPECT_EQ(command.Error.empty(), c.error.empty()) << command.Error;
    if (!c.error.empty()) continue;
    EXPECT_EQ(command.Action, c.action);
    EXPECT_EQ(command.Baseline, c.baseline);
    EXPECT_EQ(command.Candidate, c.candidate);
  }
  const CompareCommand options = ParseCompareCommand({"a", "--alpha", "0.01", "--threshold", "2.5", "--json", "--html", "x.html"});
  EXPECT_DOUBLE_EQ(options.Options.Alpha, 0.01);
  EXPECT_DOUBLE_EQ(options.Options.Threshold, 0.025);
  EXPECT_TRUE(options.Json);
  EXPECT_EQ(options.HtmlFile, "x.html");
}

// The options' boundaries: alpha strictly between 0 and 1; a threshold from 0 (no noise band: every
// significant change is a verdict) to below 100 %.
TEST(ParseCompareCommand, TheOptionsBoundaries) {
  struct Case {
    const char* option;
    const char* value;
    bool accepted;
    double alpha, threshold;  // when accepted
  };
  const Case cases[] = {
      {"--alpha", "1", false, 0, 0},          {"--alpha", "0", false, 0, 0},
      {"--alpha", "0.999", true, 0.999, 0.05}, {"--alpha", "1e-9", true, 1e-9, 0.05},
      {"--threshold", "0", true, 0.05, 0},    {"--threshold", "-0.1", false, 0, 0},
      {"--threshold", "99.9", true, 0.05, 0.999}, {"--threshold", "100", false, 0, 0},
  };
  for (const Case& c : cases) {
    const CompareCommand command = ParseCompareCommand({"a", c.option, c.value});
    EXPECT_EQ(command.Error.empty(), c.accepted) << c.option << " " << c.value << ": " << command.Error;
    if (!c.accepted) {
      EXPECT_NE(command.Error.find(std::string(c.option) + " must be"), std::string::npos) << command.Error;
      EXPECT_NE(command.Error.find(std::string("not \"") + c.value + "\""), std::string::npos) << command.Error;
      continue;
    }
    EXPECT_EQ(command.Action, CompareAction::kSummarise);
    EXPECT_DOUBLE_EQ(command.Options.Alpha, c.alpha) << c.option << " " << c.value;
    EXPECT_DOUBLE_EQ(command.Options.Threshold, c.threshold) << c.option << " " << c.value;
  }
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
  // Two runs a side (one a side gives the mixed model no spread between runs), the candidate's 50 % slower.
  const ScratchFolder folder;
  std::vector<std::string> files;
  for (const double scale : {1.0, 1.02, 1.5, 1.53}) {
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back((0.06 + 0.001 * i) * scale);
    files.push_back(folder.Write("compare-" + std::to_string(files.size()) + ".json",
                                 ReportJsonOf(FixtureRun("x", {{"CreateProcess", times}})).dump(2)));
  }
  const std::string& baseline = files[0];
  EXPECT_EQ(Compare({files[0], files[1], "--vs", files[0], files[1]}).Status, kCompareNothingSlower);
  const CompareRun gate = Compare({files[0], files[1], "--vs", files[2], files[3]});
  EXPECT_EQ(gate.Status, kCompareSomethingSlower);
  EXPECT_NE(gate.Out.find("CreateProcess"), std::string::npos);
  EXPECT_EQ(gate.Err, "");
  EXPECT_EQ(Compare({baseline}).Status, kCompareNothingSlower);
  const CompareRun json = Compare({"--json", files[0], files[1], "--vs", files[2], files[3]});
  EXPECT_EQ(json.Status, kCompareSomethingSlower);
  EXPECT_EQ(nlohmann::json::parse(json.Out)["anySlower"], true);
  // One report a side: no verdict, so no gate.
  EXPECT_EQ(Compare({files[0], files[2]}).Status, kCompareNothingSlower);

  const CompareRun missing = Compare({baseline, "/no/such/report.json"});
  EXPECT_EQ(missing.Status, kCompareBadUsageOrInput);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(missing.Err, "metrics-compare: /no/such/report.json: no such file or folder\n");
  const CompareRun usage = Compare({baseline, "--unit"});
  EXPECT_EQ(usage.Status, kCompareBadUsageOrInput);
  EXPECT_NE(usage.Err.find("metrics-compare: --unit needs a value\nUsage: "), std::string::npos);
  EXPECT_EQ(Compare({"--help"}).Status, kCompareNothingSlower);
}

// Each bad input is named once, with what is wrong; a side whose inputs hold no report is named as
// that side's, and only when nothing else was wrong with them.
TEST(RunCompare, EachBadInputOneMessageAndAnEmptySideNamedAsItsOwn) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "compare-inputs";
  struct Removed {  // on every path out of the test
    std::filesystem::path Folder;
    ~Removed() { std::filesystem::remove_all(Folder); }
  } removed{folder};
  std::filesystem::remove_all(folder);
  for (const char* empty : {"empty-1", "empty-2"}) std::filesystem::create_directories(folder / empty);
  const std::string good = (folder / "good.json").string();
  std::ofstream(good, std::ios::binary) << ReportJsonOf(FixtureRun("x", {{"Memory", {0.001, 0.002}}})).dump(2);
  std::ofstream(folder / "bad.json", std::ios::binary) << "{";
  const std::string bad = (folder / "bad.json").string();
  const std::string empty1 = (folder / "empty-1").string();
  const std::string empty2 = (folder / "empty-2").string();
  const std::string missing = (folder / "missing.json").string();
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> messages;  // each line's start, after "metrics-compare: "
  };
  const Case cases[] = {
      {{good, empty1}, {empty1 + ": no reports found for the candidate (no *.json below it)"}},
      {{empty1, good}, {empty1 + ": no reports found for the baseline (no *.json below it)"}},
      {{empty1}, {empty1 + ": no reports found (no *.json below it)"}},
      {{good, "--vs", empty1, empty2}, {empty1 + ", " + empty2 + ": no reports found for the candidate (no *.json below it)"}},
      {{empty1, empty2}, {empty1 + ": no reports found for the baseline (no *.json below it)",
                          empty2 + ": no reports found for the candidate (no *.json below it)"}},
      {{bad}, {bad + ": not JSON ("}},
      {{good, bad}, {bad + ": not JSON ("}},
      {{missing}, {missing + ": no such file or folder"}},
      {{missing, empty1}, {missing + ": no such file or folder", empty1 + ": no reports found for the candidate"}},
  };
  for (const Case& c : cases) {
    const CompareRun run = Compare(c.arguments);
    SCOPED_TRACE(c.arguments.front() + " .. " + c.arguments.back());
    EXPECT_EQ(run.Status, kCompareBadUsageOrInput);
    EXPECT_EQ(run.Out, "");
    std::vector<std::string> lines;
    std::istringstream text(run.Err);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.messages.size()) << run.Err;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("metrics-compare: " + c.messages[i], 0), 0U) << lines[i];
  }
}

}  // namespace
