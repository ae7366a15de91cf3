#include "compare/command/compare_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "compare/command/history_command.h"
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
      {{"a", "--alpha", "1.5"},
       CompareAction::kShowUsage,
       {},
       {},
       "--alpha must be a number between 0 and 1"},
      {{"a", "--alpha", "0.05x"}, CompareAction::kShowUsage, {}, {}, "--alpha must be"},
      {{"a", "--threshold"}, CompareAction::kShowUsage, {}, {}, "--threshold needs a value"},
      {{"a", "--unit", "runs"}, CompareAction::kShowUsage, {}, {}, "--unit must be auto, cycles or reports"},
      {{"a", "--frobnicate"}, CompareAction::kShowUsage, {}, {}, "unknown option --frobnicate"},
      {{"export", "out/"}, CompareAction::kExport, {}, {}, "export needs"},
      {{"export", "out/", "fleet/", "more.json"}, CompareAction::kExport, {"fleet/", "more.json"}, {}, ""},
      {{"export", "--pseudonym-key", "key", "out/", "fleet/"}, CompareAction::kExport, {"fleet/"}, {}, ""},
      {{"export", "--pseudonym-key", "key", "out/"}, CompareAction::kExport, {}, {}, "export needs"},
      {{"export", "--pseudonym-key"}, CompareAction::kExport, {}, {}, "--pseudonym-key needs the file"},
      {{"a", "-h"}, CompareAction::kShowUsage, {}, {}, ""},
  };
  for (const Case& c : cases) {
    const Outcome<CompareCommand> parsed = ParseCompareCommand(c.arguments);
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
    EXPECT_EQ(parsed.Error().rfind(c.error, 0), 0U) << parsed.Error();
    EXPECT_EQ(parsed.Ok(), c.error.empty()) << parsed.Error();
    if (!c.error.empty()) continue;
    const CompareCommand& command = parsed.Value();
    EXPECT_EQ(command.Action, c.action);
    EXPECT_EQ(command.Baseline, c.baseline);
    EXPECT_EQ(command.Candidate, c.candidate);
  }
  const CompareCommand options =
      ParseCompareCommand({"a", "--alpha", "0.01", "--threshold", "2.5", "--json", "--html", "x.html"})
          .Value();
  EXPECT_DOUBLE_EQ(options.Options.Alpha, 0.01);
  EXPECT_DOUBLE_EQ(options.Options.Threshold, 0.025);
  EXPECT_EQ(options.Written, Form::kJson);
  EXPECT_EQ(options.HtmlFile, "x.html");
}

// One option value chooses the form; the two flags choose the same forms, and options that choose two
// different forms are a usage error, the two flags' message as it always was.
TEST(ParseCompareCommand, OneFormByOneOptionValue) {
  struct Case {
    std::vector<std::string> arguments;
    Form written;
    std::string error;  // "" for none
  };
  const Case cases[] = {
      {{"a"}, Form::kText, ""},
      {{"--form", "text", "a"}, Form::kText, ""},
      {{"--form", "markdown", "a"}, Form::kMarkdown, ""},
      {{"a", "--form", "json"}, Form::kJson, ""},
      {{"--form", "html", "a", "b"}, Form::kHtml, ""},
      {{"--json", "a"}, Form::kJson, ""},
      {{"--markdown", "--markdown", "a"}, Form::kMarkdown, ""},
      {{"--form", "json", "--json", "a"}, Form::kJson, ""},
      {{"--json", "--markdown", "a"}, Form::kText, "--json and --markdown: choose one form"},
      {{"--markdown", "--json", "a"}, Form::kText, "--json and --markdown: choose one form"},
      {{"--form", "html", "--json", "a"}, Form::kText, "--form html and --json: choose one form"},
      {{"--form", "text", "--form", "json", "a"},
       Form::kText,
       "--form text and --form json: choose one form"},
      {{"--form", "csv", "a"}, Form::kText, "--form must be text, markdown, json or html, not \"csv\""},
      {{"a", "--form"}, Form::kText, "--form needs a value"},
  };
  for (const Case& c : cases) {
    const Outcome<CompareCommand> command = ParseCompareCommand(c.arguments);
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    EXPECT_EQ(command.Error(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(command.Value().Written, c.written);
    }
  }
  struct HistoryCase {
    std::vector<std::string> arguments;
    Form written;
    std::string error;
  };
  const HistoryCase histories[] = {
      {{"h/"}, Form::kText, ""},
      {{"--json", "h/"}, Form::kJson, ""},
      {{"--form", "html", "h/"}, Form::kHtml, ""},
      {{"--form", "json", "--json", "h/"}, Form::kJson, ""},
      {{"--form", "text", "--json", "h/"}, Form::kText, "--form text and --json: choose one form"},
      {{"--form", "markdown", "h/"},
       Form::kText,
       "--form markdown: the history is written as text, json or html"},
      {{"--form", "csv", "h/"}, Form::kText, "--form must be text, markdown, json or html, not \"csv\""},
  };
  for (const HistoryCase& c : histories) {
    const Outcome<HistoryCommand> command = ParseHistoryCommand(c.arguments);
    SCOPED_TRACE("history " + c.arguments.front() + " " + c.arguments.back());
    EXPECT_EQ(command.Error(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(command.Value().Written, c.written);
    }
  }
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
      {"--alpha", "1", false, 0, 0},
      {"--alpha", "0", false, 0, 0},
      {"--alpha", "0.999", true, 0.999, 0.05},
      {"--alpha", "1e-9", true, 1e-9, 0.05},
      {"--threshold", "0", true, 0.05, 0},
      {"--threshold", "-0.1", false, 0, 0},
      {"--threshold", "99.9", true, 0.05, 0.999},
      {"--threshold", "100", false, 0, 0},
  };
  for (const Case& c : cases) {
    const Outcome<CompareCommand> parsed = ParseCompareCommand({"a", c.option, c.value});
    EXPECT_EQ(parsed.Ok(), c.accepted) << c.option << " " << c.value << ": " << parsed.Error();
    if (!c.accepted) {
      EXPECT_NE(parsed.Error().find(std::string(c.option) + " must be"), std::string::npos) << parsed.Error();
      EXPECT_NE(parsed.Error().find(std::string("not \"") + c.value + "\""), std::string::npos)
          << parsed.Error();
      continue;
    }
    const CompareCommand& command = parsed.Value();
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

// --require-detectable: a gate that cannot pass on nothing. It fails (4) where some metric's smallest
// detectable slowdown exceeds the size named or where there is no test (one report a side); a slower
// verdict (1) outranks it; it is for two sides and the mixed model only.
TEST(RunCompare, TheDetectableGateFailsWhereNothingCouldBeSeen) {
  const ScratchFolder folder;
  std::vector<std::string> files;
  for (const double scale : {1.0, 1.02, 1.01, 1.03, 1.5, 1.53}) {
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back((0.06 + 0.001 * i) * scale);
    files.push_back(folder.Write("gate-" + std::to_string(files.size()) + ".json",
                                 ReportJsonOf(FixtureRun("x", {{"CreateProcess", times}})).dump(2)));
  }
  const std::vector<std::string> same = {files[0], files[1], "--vs", files[2], files[3]};
  auto with = [](std::vector<std::string> arguments, std::initializer_list<std::string> more) {
    arguments.insert(arguments.begin(), more);
    return arguments;
  };
  // The smallest detectable slowdown of these two runs a side, as the JSON states it.
  const nlohmann::json document = nlohmann::json::parse(Compare(with(same, {"--json"})).Out);
  const double smallest =
      document["metrics"][0]["model"]["smallestDetectableChange"]["slower"].get<double>() * 100.0;
  EXPECT_EQ(document["anyUndetectable"], false);
  EXPECT_EQ(document["metrics"][0]["undetectable"], nullptr);

  const CompareRun below = Compare(with(same, {"--require-detectable", std::to_string(smallest * 0.99)}));
  EXPECT_EQ(below.Status, kCompareNotDetectable) << below.Out;
  EXPECT_NE(below.Out.find("\n1 metric could not have shown a slowdown of +"), std::string::npos)
      << below.Out;
  const CompareRun above = Compare(with(same, {"--require-detectable", std::to_string(smallest * 1.01)}));
  EXPECT_EQ(above.Status, kCompareNothingSlower) << above.Out;
  EXPECT_NE(above.Out.find("\nEvery metric could have shown a slowdown of +"), std::string::npos)
      << above.Out;

  const nlohmann::json failing =
      nlohmann::json::parse(Compare(with(same, {"--json", "--require-detectable", "1"})).Out);
  EXPECT_EQ(failing["anyUndetectable"], true);
  EXPECT_EQ(failing["metrics"][0]["undetectable"], true);
  EXPECT_DOUBLE_EQ(failing["options"]["requireDetectable"].get<double>(), 0.01);

  // One report a side: no test, whatever the size.
  const CompareRun single = Compare({"--require-detectable", "1000000", files[0], files[4]});
  EXPECT_EQ(single.Status, kCompareNotDetectable);
  EXPECT_NE(single.Out.find("CreateProcess (no test)"), std::string::npos) << single.Out;
  EXPECT_EQ(Compare({files[0], files[4]}).Status, kCompareNothingSlower);
  // Slower outranks the gate.
  EXPECT_EQ(Compare({"--require-detectable", "1", files[0], files[1], "--vs", files[4], files[5]}).Status,
            kCompareSomethingSlower);

  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } usage[] = {
      {{"--require-detectable", "0", "a", "b"},
       "--require-detectable must be a percentage above 0, not \"0\""},
      {{"--require-detectable", "x", "a", "b"},
       "--require-detectable must be a percentage above 0, not \"x\""},
      {{"--require-detectable", "5", "a"}, "--require-detectable needs two sides to compare"},
      {{"--require-detectable", "5", "--unit", "cycles", "a", "b"},
       "--require-detectable is for the mixed model"},
  };
  for (const auto& c : usage)
    EXPECT_EQ(ParseCompareCommand(c.arguments).Error().rfind(c.error, 0), 0U) << c.error;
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
  std::ofstream(good, std::ios::binary)
      << ReportJsonOf(FixtureRun("x", {{"Memory", {0.001, 0.002}}})).dump(2);
  std::ofstream(folder / "bad.json", std::ios::binary) << "{";
  const std::string bad = (folder / "bad.json").string();
  // A file named as itself is named in messages with "/" between its parts, on Windows too.
  const std::string badShown = (folder / "bad.json").generic_string();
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
      {{good, "--vs", empty1, empty2},
       {empty1 + ", " + empty2 + ": no reports found for the candidate (no *.json below it)"}},
      {{empty1, empty2},
       {empty1 + ": no reports found for the baseline (no *.json below it)",
        empty2 + ": no reports found for the candidate (no *.json below it)"}},
      {{bad}, {badShown + ": not JSON ("}},
      {{good, bad}, {badShown + ": not JSON ("}},
      {{missing}, {missing + ": no such file or folder"}},
      {{missing, empty1},
       {missing + ": no such file or folder", empty1 + ": no reports found for the candidate"}},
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
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("metrics-compare: " + c.messages[i], 0), 0U) << lines[i];
  }
}

// A file that cannot be read hides nothing: the answer is of the rest, each file left out is named on
// standard error and in the JSON's warnings, and the status is 1 for a slower metric whatever was
// skipped, else 2 (never 0 beside a broken input). A side left with no report still has no answer.
TEST(RunCompare, AFileThatCannotBeReadHidesNothing) {
  const ScratchFolder folder;
  auto run = [](double scale, const std::string& start) {
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back((0.06 + 0.001 * i) * scale);
    RunRecord record = FixtureRun("x", {{"CreateProcess", times}});
    record.Start = start;
    return ReportJsonOf(record).dump(1);
  };
  folder.Write("before/a.json", run(1.0, "2026-12-01T04:00:00.000Z"));
  folder.Write("before/b.json", run(1.02, "2026-12-02T04:00:00.000Z"));
  folder.Write("same/a.json", run(1.01, "2026-12-03T04:00:00.000Z"));
  folder.Write("same/b.json", run(0.99, "2026-12-04T04:00:00.000Z"));
  folder.Write("slower/a.json", run(1.5, "2026-12-05T04:00:00.000Z"));
  folder.Write("slower/b.json", run(1.53, "2026-12-06T04:00:00.000Z"));
  for (const char* side : {"before", "same", "slower"})
    folder.Write(std::string(side) + "/broken.json", "{\"format\":");
  folder.Write("broken/only.json", "{");
  // A history: 12 runs, the last 6 twice as slow, with a truncated upload among them.
  for (int day = 0; day < 12; ++day) {
    char start[32];
    std::snprintf(start, sizeof(start), "2026-11-%02dT04:00:00.000Z", day + 1);
    folder.Write("history/" + std::to_string(10 + day) + ".json",
                 run(day < 6 ? 1.0 + 0.01 * (day % 3) : 2.0 + 0.02 * (day % 3), start));
  }
  folder.Write("history/99.json", "{\"format\": {\"name\": \"metrics-detailed-report\", \"vers");
  const std::string broken = ": not JSON (parse error at line 1, column ";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> skipped;  // the files named as left out, in order
    bool answered;
  };
  const Case cases[] = {
      {"slower beside a broken file",
       {"--json", "@before", "@slower"},
       1,
       {"before/broken.json", "slower/broken.json"},
       true},
      {"nothing slower beside a broken file",
       {"--json", "@before", "@same"},
       2,
       {"before/broken.json", "same/broken.json"},
       true},
      {"one side summarised", {"--json", "@same"}, 2, {"same/broken.json"}, true},
      {"an earlier series with a broken file",
       {"--json", "@same/a.json", "@slower/a.json", "--spread-from", "@before"},
       1,
       {"before/broken.json"},
       true},
      {"a side with nothing readable", {"--json", "@before", "@broken"}, 2, {}, false},
      {"a history", {"history", "--json", "@history"}, 1, {"history/99.json"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
      arguments.push_back(argument.rfind('@', 0) == 0 ? folder.In(argument.substr(1)) : argument);
    const CompareRun result = Compare(arguments);
    EXPECT_EQ(result.Status, c.status) << result.Err;
    if (!c.answered) {
      EXPECT_EQ(result.Out, "");
      EXPECT_NE(result.Err.find("broken/only.json: not JSON"), std::string::npos) << result.Err;
      continue;
    }
    const nlohmann::json answer = nlohmann::json::parse(result.Out);
    std::vector<std::string> warned;
    for (const nlohmann::json& warning : answer["warnings"]) {
      if (warning["code"] != "report-skipped") continue;
      const std::string message = warning["message"].get<std::string>();
      EXPECT_NE(message.find(broken), std::string::npos) << message;
      warned.push_back(message);
    }
    ASSERT_EQ(warned.size(), c.skipped.size()) << result.Out;
    for (std::size_t i = 0; i < warned.size(); ++i) {
      EXPECT_NE(warned[i].find(c.skipped[i] + broken), std::string::npos) << warned[i];
      EXPECT_NE(result.Err.find(c.skipped[i] + broken), std::string::npos) << result.Err;
    }
    EXPECT_NE(
        result.Err.find(std::to_string(c.skipped.size()) + (c.skipped.size() == 1 ? " input" : " inputs") +
                        " skipped: the answer is of the rest"),
        std::string::npos)
        << result.Err;
    EXPECT_EQ(answer["anySlower"], c.status == kCompareSomethingSlower);
  }
}

}  // namespace

// What a demanding user found, each on a small fixture: the document, the command line, the status,
// what standard output holds and what standard error says.
struct Fixture {
  std::string Name;
  std::string Text;
};

std::string Document(std::initializer_list<std::pair<std::string, std::vector<double>>> metrics,
                     int version = 2) {
  return ReportJsonOf(FixtureRun("x", metrics), version).dump(1);
}

// Ten cycles of CreateProcess around 60 ms, scaled: each scale a run of its own.
std::string ProcessRun(double scale) {
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) times.push_back((0.06 + 0.001 * i) * scale);
  return Document({{"CreateProcess", times}});
}

// A report whose one metric is listed twice, or whose first cycle lasted 1e308 seconds.
std::string Doctored(bool twice) {
  nlohmann::ordered_json document =
      ReportJsonOf(FixtureRun("x", {{"Memory", {0.001, 0.002}}, {"CreateFile", {0.001, 0.002}}}));
  if (twice) {
    document["metrics"][1]["name"] = "Memory";
  } else {
    document["metrics"][0]["cycleSeconds"][0] = 1e308;
  }
  return document.dump(1);
}

struct UserCase {
  const char* name;
  std::vector<Fixture> files;
  std::vector<std::string> arguments;  // "@name": that name in the fixture's folder
  int status;
  std::vector<std::string> out;  // each found in standard output, in this order
  std::string err;               // standard error exactly
};

void RunUserCases(const std::vector<UserCase>& cases) {
  for (const UserCase& c : cases) {
    const ScratchFolder folder;
    std::vector<std::string> arguments;
    for (const Fixture& file : c.files) folder.Write(file.Name, file.Text);
    for (const std::string& argument : c.arguments)
      arguments.push_back(argument.rfind('@', 0) == 0 ? folder.In(argument.substr(1)) : argument);
    const CompareRun run = Compare(arguments);
    EXPECT_EQ(run.Status, c.status) << c.name << "\n" << run.Out << run.Err;
    std::size_t from = 0;
    for (const std::string& expected : c.out) {
      const std::size_t at = run.Out.find(expected, from);
      EXPECT_NE(at, std::string::npos) << c.name << ": no " << expected << " (in order) in\n" << run.Out;
      if (at != std::string::npos) from = at + expected.size();
    }
    // A usage error's message, without the usage text after it.
    std::string err = run.Err.substr(0, run.Err.find("Usage: "));
    // The folder as given, and as a folder's walk names what it finds below it (with '/' under Windows).
    std::string slashed = folder.In("");
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    for (const std::string& prefix : {folder.In(""), slashed}) {
      for (std::size_t at; (at = err.find(prefix)) != std::string::npos;) err.erase(at, prefix.size());
    }
    EXPECT_EQ(err, c.err) << c.name;
  }
}

TEST(RunCompare, WhatADemandingUserFound) {
  const std::string tieBefore = Document({{"Memory", {0.001, 0.002, 0.003, 0.004, 0.005, 0.006}}});
  const std::string tieAfter = Document({{"Memory", {0.006, 0.007, 0.008, 0.009, 0.010, 0.011}}});
  const std::vector<UserCase> cases = {
      // A tie across the sides: the rank test's p is the normal approximation's (scipy:
      // 0.006392268870767702),
      // and so are its label and the coverage stated.
      {"a tie across the sides",
       {{"b.json", tieBefore}, {"c.json", tieAfter}},
       {"--json", "--unit", "cycles", "@b.json", "@c.json"},
       1,
       {"\"achievedConfidence\": 0.95,", "\"method\": \"asymptotic\",", "\"p\": 0.0063922688707"},
       ""},
      // One document named twice on a side is one run: the candidate's three namings of one 30 % slower run
      // would have made it slower against two runs (p 0.017, where one run against two gives 0.28).
      {"a document named three times on a side",
       {{"b1.json", ProcessRun(1.0)}, {"b2.json", ProcessRun(1.12)}, {"c1.json", ProcessRun(1.3)}},
       {"@b1.json", "@b2.json", "--vs", "@c1.json", "@c1.json", "@c1.json"},
       0,
       {"Baseline: 2 reports. Candidate: 1 report.", "CreateProcess"},
       "metrics-compare: c1.json: the same run as c1.json, counted once for the candidate\n"
       "metrics-compare: c1.json: the same run as c1.json, counted once for the candidate\n"},
      // Copies that differ only in how they are written (white space after the document, indentation)
      // are one run too: ten such copies once made a summary of no test "12 metrics slower".
      {"copies of one run written differently",
       {{"b1.json", ProcessRun(1.0)},
        {"b2.json", ProcessRun(1.12)},
        {"c1.json", ProcessRun(1.3)},
        {"c2.json", ProcessRun(1.3) + "  \n "},
        {"c3.json", nlohmann::json::parse(ProcessRun(1.3)).dump(4)}},
       {"@b1.json", "@b2.json", "--vs", "@c1.json", "@c2.json", "@c3.json"},
       0,
       {"Baseline: 2 reports. Candidate: 1 report.", "CreateProcess"},
       "metrics-compare: c2.json: the same run as c1.json, counted once for the candidate\n"
       "metrics-compare: c3.json: the same run as c1.json, counted once for the candidate\n"},
      {"a copy under another name",
       {{"b1.json", ProcessRun(1.0)},
        {"b2.json", ProcessRun(1.0)},
        {"c1.json", ProcessRun(1.3)},
        {"c2.json", ProcessRun(1.32)}},
       {"@b1.json", "@b2.json", "--vs", "@c1.json", "@c2.json"},
       1,
       {"Baseline: 1 report. Candidate: 2 reports."},
       "metrics-compare: b2.json: the same run as b1.json, counted once for the baseline\n"},
      {"the same document on both sides",
       {{"b1.json", ProcessRun(1.0)}, {"b2.json", ProcessRun(1.01)}, {"c2.json", ProcessRun(1.02)}},
       {"@b1.json", "@b2.json", "--vs", "@b1.json", "@c2.json"},
       0,
       {"Baseline: 2 reports. Candidate: 2 reports."},
       "metrics-compare: b1.json: the same run as the baseline's b1.json stands on both sides (one run "
       "compared "
       "with itself)\n"},
      // A metric listed twice in one report is refused, by compare and by export alike.
      {"a metric listed twice, compared",
       {{"b.json", ProcessRun(1.0)}, {"twice.json", Doctored(true)}},
       {"@b.json", "@twice.json"},
       2,
       {},
       "metrics-compare: twice.json: metric Memory is listed twice (at /metrics/1/name)\n"},
      {"a metric listed twice, exported",
       {{"twice.json", Doctored(true)}},
       {"export", "@tables", "@twice.json"},
       2,
       {},
       "metrics-compare: twice.json: metric Memory is listed twice (at /metrics/1/name)\n"
       "metrics-compare: export: 1 document read, none exported: the tables in tables are left as they "
       "were\n"},
      // Seconds no run can take are no time at all.
      {"a cycle of 1e308 seconds",
       {{"b.json", ProcessRun(1.0)}, {"huge.json", Doctored(false)}},
       {"@b.json", "@huge.json"},
       2,
       {},
       "metrics-compare: huge.json: 1e+308 seconds, more than any run takes (at most 1e9) (at "
       "/metrics/0/cycleSeconds/0)\n"},
      // A version-1 report does not record an emulation layer: unknown, not Windows itself.
      {"a version-1 report's emulation",
       {{"old.json", Document({{"Memory", {0.001, 0.002}}}, 1)},
        {"new.json", Document({{"Memory", {0.001, 0.003}}})}},
       {"@old.json", "@new.json"},
       0,
       {"Baseline: 1 report; ", "; emulation unknown\n", "Candidate: 1 report; ", "; emulation none\n"},
       ""},
      {"a version-1 report's emulation in JSON",
       {{"old.json", Document({{"Memory", {0.001, 0.002}}}, 1)},
        {"new.json", Document({{"Memory", {0.001, 0.003}}})}},
       {"--json", "@old.json", "@new.json"},
       0,
       {"\"emulationLayers\": [],\n      \"emulationUnknown\": 1,"},
       ""},
      // Counts of one in the singular.
      {"one cycle against three",
       {{"b.json", Document({{"Memory", {0.001}}})},
        {"c.json", Document({{"Memory", {0.002, 0.003, 0.004}}})}},
       {"--unit", "cycles", "@b.json", "@c.json"},
       0,
       {"Memory: 1 cycle against 3 can never give a p below 0.05 over 1 metric (Holm); 4 cycles per side "
        "could (-c 4).\n",
        "8 logical processors; metrics 1.2.0; 1 cycle a run;"},
       ""},
  };
  RunUserCases(cases);
}

TEST(RunCompare, TheOptionsUsersExpect) {
  const std::string two =
      Document({{"CreateProcess", {0.06, 0.061, 0.062}}, {"Memory", {0.001, 0.0011, 0.0012}}});
  const std::string other =
      Document({{"CreateProcess", {0.07, 0.071, 0.072}}, {"Memory", {0.001, 0.0012, 0.0011}}});
  const std::string two2 =
      Document({{"CreateProcess", {0.09, 0.091, 0.092}}, {"Memory", {0.001, 0.0013, 0.0012}}});
  const std::string other2 =
      Document({{"CreateProcess", {0.08, 0.081, 0.082}}, {"Memory", {0.001, 0.0012, 0.0013}}});
  const std::string piped = Document({{"Disk|Seq", {0.001, 0.002}}});
  std::vector<Fixture> runs = {{"b1.json", ProcessRun(1.0)},
                               {"b2.json", ProcessRun(1.02)},
                               {"c1.json", ProcessRun(1.5)},
                               {"c2.json", ProcessRun(1.53)}};
  for (int i = 0; i < 4; ++i)
    runs.push_back({"earlier/" + std::to_string(i) + ".json", ProcessRun(1.005 + 0.01 * i)});
  const std::vector<UserCase> cases = {
      {"--version", {}, {"--version"}, 0, {"metrics-compare 1.2.0\n"}, ""},
      // --metric: only the metrics named are compared, and Holm's family is theirs.
      {"--metric",
       {{"a.json", two}, {"a2.json", other}, {"b.json", two2}, {"b2.json", other2}},
       {"--metric", "Memory", "@a.json", "@a2.json", "--vs", "@b.json", "@b2.json"},
       0,
       {"Holm-adjusted over the 1 metric that has one", "\nMemory "},
       ""},
      {"--metric, JSON",
       {{"a.json", two}, {"b.json", other}},
       {"--json", "--metric", "Memory", "--metric", "CreateProcess", "@a.json", "@b.json"},
       0,
       {"\"metrics\": [\n      \"CreateProcess\",\n      \"Memory\"\n    ]", "\"name\": \"CreateProcess\"",
        "\"name\": \"Memory\""},
       ""},
      {"--metric that no report ran",
       {{"a.json", two}, {"b.json", other}},
       {"--metric", "Nope", "@a.json", "@b.json"},
       2,
       {},
       "metrics-compare: --metric Nope: no report given ran a metric of that name\n"},
      // --markdown: the text form's words, its table as Markdown, a report's text escaped.
      {"--markdown",
       {{"b1.json", ProcessRun(1.0)},
        {"b2.json", ProcessRun(1.02)},
        {"c1.json", ProcessRun(1.5)},
        {"c2.json", ProcessRun(1.53)}},
       {"--markdown", "@b1.json", "@b2.json", "--vs", "@c1.json", "@c2.json"},
       1,
       {"1 of 1 metric slower: CreateProcess +",
        "Baseline: 2 reports. Candidate: 2 reports.\n\nUnit: the report (one run);",
        "\n\n| Metric | Baseline | Candidate | Change | 95 % interval | p | Holm p | Verdict |\n| --- | ---: "
        "| ---: | ---: | ---: | ---: | ---: | --- |\n| CreateProcess | ",
        " | slower |\n", "\nSmallest change each metric could have shown",
        "\n| Metric | Slower by | Faster by | Reports a side for ±5 % |\n",
        "\nSlower, with the agents whose share",
        "\n- CreateProcess: no agent's share of its correlated cycles rose significantly\n"},
       ""},
      {"--markdown escapes a report's text",
       {{"a.json", piped}, {"b.json", piped}},
       {"--markdown", "@a.json"},
       0,
       {"| Disk\\|Seq | 1 | 2 |"},
       ""},
      {"--markdown and --json",
       {},
       {"--markdown", "--json", "x.json"},
       2,
       {},
       "metrics-compare: --json and --markdown: choose one form\n"},
      // --spread-from: one report a side tested on the earlier series' spread, and said so.
      {"--spread-from",
       runs,
       {"--spread-from", "@earlier", "@b1.json", "@c1.json"},
       1,
       {"t interval on reports - 3 degrees of freedom (the earlier series' reports counted)", " slower\n",
        "spread-from-earlier: The spread between runs was taken from 4 earlier reports"},
       ""},
      // A folder of the earlier series that also holds a compared report: that document is left out of
      // the series (4 earlier reports, not 5), and said.
      {"--spread-from holding a compared report",
       [&runs] {
         std::vector<Fixture> files = runs;
         files.push_back({"earlier/copy.json", ProcessRun(1.5)});
         return files;
       }(),
       {"--spread-from", "@earlier", "@b1.json", "@c1.json"},
       1,
       {" slower\n", "spread-from-earlier: The spread between runs was taken from 4 earlier reports"},
       "metrics-compare: earlier/copy.json: the same run as the candidate's c1.json, left out of "
       "--spread-from\n"},
      {"--spread-from naming only compared reports",
       runs,
       {"--spread-from", "@b1.json", "--spread-from", "@c1.json", "@b1.json", "@c1.json"},
       0,
       {"no test"},
       "metrics-compare: b1.json: the same run as the baseline's b1.json, left out of --spread-from\n"
       "metrics-compare: c1.json: the same run as the candidate's c1.json, left out of --spread-from\n"
       "metrics-compare: --spread-from: no earlier report is left, so the spread between runs is not taken "
       "from an earlier series\n"},
      {"--spread-from with the rank test",
       {},
       {"--spread-from", "x", "--unit", "reports", "a.json", "b.json"},
       2,
       {},
       "metrics-compare: --spread-from is for the mixed model, not the rank test of --unit reports\n"},
      {"--spread-from with one side",
       {},
       {"--spread-from", "x", "a.json"},
       2,
       {},
       "metrics-compare: --spread-from needs two sides to compare\n"},
      // A picture that cannot be written keeps the printed comparison, and a slower verdict's status.
      {"--html that fails, something slower",
       runs,
       {"--html", "/no/such/folder/p.html", "@b1.json", "@b2.json", "--vs", "@c1.json", "@c2.json"},
       1,
       {"CreateProcess", "slower"},
       "metrics-compare: /no/such/folder/p.html: the picture cannot be written there\n"},
      {"--html that fails, nothing slower",
       runs,
       {"--html", "/no/such/folder/p.html", "@b1.json", "@b2.json", "--vs", "@b1.json", "@b2.json"},
       2,
       {"CreateProcess"},
       "metrics-compare: b1.json: the same run as the baseline's b1.json stands on both sides (one run "
       "compared with itself)\n"
       "metrics-compare: b2.json: the same run as the baseline's b2.json stands on both sides (one run "
       "compared with itself)\n"
       "metrics-compare: /no/such/folder/p.html: the picture cannot be written there\n"},
  };
  RunUserCases(cases);
}
