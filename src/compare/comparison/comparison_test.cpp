#include "compare/comparison/comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "common/metric_catalogue.h"
#include "compare/forms/comparison_json.h"
#include "compare/forms/comparison_text.h"
#include "compare/forms/comparison_words.h"
#include "compare/picture/comparison_html.h"
#include "comparison_lookup.h"
#include "fixed_form_metrics.h"
#include "report_fixtures.h"

namespace {

// `count` times around `seconds`, spread log-normally (sigma 0.05) from a fixed seed.
std::vector<double> Times(double seconds, std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> times(count);
  for (double& time : times) time = seconds * std::exp(noise(random));
  return times;
}

// One run of the metrics given; CreateProcess's times scaled by `slowdown`.
RunRecord SampleRun(const std::string& source, std::size_t cycles, std::uint32_t seed,
                    double slowdown = 1.0) {
  RunRecord run = FixtureRun(source,
                             {{"CreateFile", Times(0.0002, cycles, seed)},
                              {"CreateProcess", Times(0.06 * slowdown, cycles, seed + 1)},
                              {"Memory", Times(0.0006, cycles, seed + 2)}},
                             2);
  return run;
}

TEST(Compare, ACandidateThirtyPercentSlowerInTenCyclesAgainstTenIsSlower) {
  const Comparison comparison =
      Compare({SampleRun("before.json", 10, 1)}, {SampleRun("after.json", 10, 100, 1.3)}, RankTestOnCycles());
  EXPECT_EQ(comparison.Unit, SampleUnit::kCycles);  // one report a side: cycles pooled
  EXPECT_EQ(comparison.MetricsCompared, 3U);
  const MetricComparison& process = MetricOf(comparison, "CreateProcess");
  EXPECT_EQ(process.Outcome, Verdict::kSlower);
  EXPECT_LT(process.AdjustedP, 0.05);
  ASSERT_TRUE(process.ChangeLow && process.ChangeHigh);
  EXPECT_LE(*process.ChangeLow, 0.30);
  EXPECT_GE(*process.ChangeHigh, 0.30);
  EXPECT_NEAR(process.Change, 0.30, 0.08);
  EXPECT_EQ(process.Method, RankTestMethod::kExact);
  EXPECT_GE(process.AchievedConfidence, 0.95);
  EXPECT_TRUE(comparison.AnySlower());
  for (const char* other : {"CreateFile", "Memory"})
    EXPECT_NE(MetricOf(comparison, other).Outcome, Verdict::kSlower);
}

TEST(Compare, IdenticalSidesAreNeverSlower) {
  const std::vector<RunRecord> runs = {SampleRun("a.json", 10, 7), SampleRun("b.json", 10, 8)};
  const Comparison comparison = Compare(runs, runs, RankTestOnCycles());
  for (const MetricComparison& metric : comparison.Metrics) {
    EXPECT_TRUE(metric.Outcome == Verdict::kUnchanged || metric.Outcome == Verdict::kUndecided)
        << metric.Name;
    EXPECT_DOUBLE_EQ(metric.Change, 0.0);
    EXPECT_DOUBLE_EQ(metric.P, 1.0);
  }
  EXPECT_FALSE(comparison.AnySlower());
}

// Four cycles against four can never give a p below 2/70 = 0.0286: over 14 metrics under Holm nothing
// can be decided, and six cycles a side could.
TEST(Compare, FourCyclesAgainstFourOverFourteenMetricsDecideNothingAndSayWhatWould) {
  RunRecord before = FixtureRun("before.json", {});
  RunRecord after = FixtureRun("after.json", {});
  std::uint32_t seed = 1;
  for (const std::wstring& wide : FixedFormMetrics()) {
    const std::string name(wide.begin(), wide.end());
    MetricRecord metric;
    metric.Name = name;
    metric.IterationsPerCycle = 1;
    for (double value : Times(0.001, 4, seed++)) metric.CycleSeconds.emplace_back(value);
    before.Metrics.push_back(metric);
    for (auto& value : metric.CycleSeconds) *value *= 2;  // twice as slow: still undecidable
    after.Metrics.push_back(metric);
  }
  const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
  EXPECT_EQ(comparison.MetricsCompared, 14U);
  for (const MetricComparison& metric : comparison.Metrics) {
    EXPECT_EQ(metric.Outcome, Verdict::kUndecided) << metric.Name;
    EXPECT_EQ(metric.CountPerSideNeeded, 6U) << metric.Name;
    EXPECT_NEAR(metric.P, 2.0 / 70.0, 1e-12);
  }
  EXPECT_FALSE(comparison.AnySlower());
  const std::string text = ComparisonText(comparison);
  EXPECT_NE(text.find("4 cycles against 4 can never give a p below 0.05 over 14 metrics (Holm); 6 cycles per "
                      "side could (-c 6)"),
            std::string::npos)
      << text;
}

TEST(Compare, ANewAgentThatCorrelatesWithTheSlowerMetricIsASuspect) {
  RunRecord before = SampleRun("before.json", 10, 1);
  RunRecord after = SampleRun("after.json", 10, 100, 1.3);
  AddAgent(before, 40, "C:\\Windows\\System32\\svchost.exe", "10.0.1", {{"CreateProcess", 1}});
  AddAgent(after, 41, "c:\\windows\\system32\\SVCHOST.EXE", "10.0.1",
           {{"CreateProcess", 1}});  // case aside, the same
  AddAgent(after, 77, "C:\\Program Files\\Guard\\guard.exe", "2.1.0.0",
           {{"CreateProcess", 8}, {"Memory", 2}});
  AddAgent(before, 88, "C:\\Tools\\updater.exe", "1.0", {});
  AddAgent(after, 89, "C:\\Tools\\updater.exe", "1.1", {});
  AddAgent(after, 90, "C:\\Tools\\new-idle.exe", "", {});
  // Beyond ASCII too: "\xc3\x9c" and "\xc3\xbc" are U+00DC and U+00FC, one folder to Windows.
  AddAgent(before, 91, "C:\\\xc3\x9c\\tool.exe", "1.0", {});
  AddAgent(after, 92, "c:\\\xc3\xbc\\TOOL.EXE", "1.0", {});
  const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
  const MetricComparison& process = MetricOf(comparison, "CreateProcess");
  ASSERT_EQ(process.Outcome, Verdict::kSlower);
  ASSERT_FALSE(process.Suspects.empty());
  EXPECT_EQ(process.Suspects[0].Image, "C:\\Program Files\\Guard\\guard.exe");
  EXPECT_EQ(process.Suspects.size(), 1U);  // svchost's share did not rise
  for (const AgentChange& change : process.Agents) {
    if (change.Key.Image == "C:\\Program Files\\Guard\\guard.exe") {
      EXPECT_DOUBLE_EQ(change.Baseline.Share, 0.0);
      EXPECT_DOUBLE_EQ(change.Candidate.Share, 0.8);
    }
  }
  ASSERT_EQ(comparison.NewAgents.size(), 2U);
  EXPECT_EQ(comparison.NewAgents[0].Image, "C:\\Program Files\\Guard\\guard.exe");
  EXPECT_EQ(comparison.NewAgents[1].Image, "C:\\Tools\\new-idle.exe");
  EXPECT_TRUE(comparison.GoneAgents.empty());
  ASSERT_EQ(comparison.VersionChanges.size(), 1U);
  EXPECT_EQ(comparison.VersionChanges[0].Baseline, std::set<std::string>{"1.0"});
  EXPECT_EQ(comparison.VersionChanges[0].Candidate, std::set<std::string>{"1.1"});
  const std::string text = ComparisonText(comparison);
  EXPECT_NE(text.find("correlation, not proof"), std::string::npos);
  EXPECT_NE(text.find("guard.exe 2.1.0.0: 0 % -> 80 % of cycles"), std::string::npos) << text;
}

// Thirty steady cycles a side, the candidate's scaled: every change here is significant, and the noise
// band alone decides whether it is a verdict.
TEST(Compare, ASignificantChangeIsAVerdictOnlyBeyondTheNoiseBand) {
  struct Case {
    double scale;
    Verdict verdict;
  };
  const Case cases[] = {
      {1.08, Verdict::kSlower},
      {0.92, Verdict::kFaster},
      {1.02, Verdict::kUnchanged},
      {0.98, Verdict::kUnchanged},
  };
  for (const Case& c : cases) {
    std::vector<double> before, after;
    for (int i = 0; i < 30; ++i) {
      before.push_back(0.06 * (1 + 0.0003 * i));  // a spread of 0.9 %, well inside the band
      after.push_back(before.back() * c.scale);
    }
    const Comparison comparison =
        Compare({FixtureRun("before.json", {{"CreateProcess", before}})},
                {FixtureRun("after.json", {{"CreateProcess", after}})}, RankTestOnCycles());
    const MetricComparison& metric = MetricOf(comparison, "CreateProcess");
    EXPECT_LT(metric.AdjustedP, 1e-6) << c.scale;
    EXPECT_NEAR(metric.Change, c.scale - 1, 0.005) << c.scale;
    EXPECT_EQ(metric.Outcome, c.verdict) << c.scale;
  }
}

// The rule itself, at the band's edges (threshold 5 %): the history judges its steps by it too.
TEST(Compare, TheVerdictOfAChangeAtTheBandsEdges) {
  struct Case {
    const char* Name;
    bool Significant;
    double Change;
    std::optional<double> Low, High;
    Verdict Expected;
  };
  const Case cases[] = {
      {"significant, just beyond the band", true, 0.0501, 0.001, 0.1, Verdict::kSlower},
      {"significant, on the band's edge", true, 0.05, 0.001, 0.1, Verdict::kUndecided},
      {"significant, just beyond the band below", true, -0.0501, -0.1, -0.001, Verdict::kFaster},
      {"significant, on the lower edge", true, -0.05, -0.1, -0.001, Verdict::kUndecided},
      {"significant, the whole interval inside", true, 0.02, 0.001, 0.0499, Verdict::kUnchanged},
      {"significant, the interval reaching past the band", true, 0.02, 0.001, 0.08, Verdict::kUndecided},
      {"not significant, the whole interval inside", false, 0.0, -0.0499, 0.0499, Verdict::kUnchanged},
      {"the interval touching the lower edge", false, 0.0, -0.05, 0.0499, Verdict::kUndecided},
      {"the interval touching the upper edge", false, 0.0, -0.0499, 0.05, Verdict::kUndecided},
      {"an interval of one point", true, 0.01, 0.01, 0.01, Verdict::kUndecided},
      {"not significant, beyond the band", false, 0.2, -0.1, 0.5, Verdict::kUndecided},
      {"no interval", false, 0.0, std::nullopt, std::nullopt, Verdict::kUndecided},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeChange(c.Significant, c.Change, c.Low, c.High, 0.05), c.Expected) << c.Name;
  }
}

// Verdicts the data cannot carry: three cycles against three with every time equal on each side (the
// normal approximation's p, 0.047, is below the 0.1 that is the least such samples allow), and ten
// equal times against ten (an interval of one point: a grid too coarse to resolve a change).
TEST(Compare, WhatTiedSamplesCannotResolveIsUndecided) {
  struct Case {
    const char* name;
    std::vector<double> before, after;
    double leastP;
  };
  const Case cases[] = {
      {"3 against 3, one value each", {0.01, 0.01, 0.01}, {0.02, 0.02, 0.02}, 0.1},
      {"10 equal against 10", std::vector<double>(10, 0.001), std::vector<double>(10, 0.001), 1.0},
  };
  for (const Case& c : cases) {
    const Comparison comparison =
        Compare({FixtureRun("before.json", {{"Memory", c.before}})},
                {FixtureRun("after.json", {{"Memory", c.after}})}, RankTestOnCycles());
    const MetricComparison& memory = MetricOf(comparison, "Memory");
    EXPECT_GE(memory.P, c.leastP) << c.name;
    EXPECT_EQ(memory.Outcome, Verdict::kUndecided) << c.name;
  }
}

// A cycle without a time is no sample, and no cycle of an agent's share either: the share stays a
// share of the cycles compared.
TEST(Compare, AnAgentsShareIsOfTheCyclesKept) {
  RunRecord before = FixtureRun("before.json", {{"Memory", {0.001, 0.001, 0.002, 0.0, 0.0}}});
  RunRecord after = FixtureRun("after.json", {{"Memory", {0.001, 0.002, 0.001, 0.0, 0.0}}});
  AddAgent(after, 9, "C:\\Tools\\scan.exe", "1.0", {{"Memory", 5}});
  const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
  const MetricComparison& memory = MetricOf(comparison, "Memory");
  EXPECT_EQ(memory.Candidate.Cycles, 3U);
  ASSERT_EQ(memory.Agents.size(), 1U);
  EXPECT_DOUBLE_EQ(memory.Agents[0].Candidate.Share, 1.0);
}

// The program's own process is no agent: a new version of it is neither a new agent nor a suspect.
TEST(Compare, ThisProgramIsNeverAnAgentOfTheComparison) {
  RunRecord before = SampleRun("before.json", 10, 1);
  RunRecord after = SampleRun("after.json", 10, 100, 1.3);
  AddAgent(before, 10, "C:\\Tools\\metrics.exe", "1.1.0", {{"CreateProcess", 2}});
  AddAgent(after, 11, "C:\\Tools\\metrics.exe", "1.2.0", {{"CreateProcess", 10}});
  before.Agents.back().ThisProgram = true;
  after.Agents.back().ThisProgram = true;
  const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
  const MetricComparison& process = MetricOf(comparison, "CreateProcess");
  ASSERT_EQ(process.Outcome, Verdict::kSlower);
  EXPECT_TRUE(process.Suspects.empty());
  EXPECT_TRUE(comparison.NewAgents.empty());
  EXPECT_TRUE(comparison.GoneAgents.empty());
  EXPECT_TRUE(comparison.VersionChanges.empty());
}

// The mixed model by default, whose unit is the run; --unit forces the rank test on cycles or reports.
TEST(Compare, TheUnitOfSampling) {
  struct Case {
    std::size_t baselineRuns, candidateRuns;
    UnitChoice choice;
    SampleUnit unit;
    std::size_t samples;  // of the baseline, 4 cycles a run
  };
  const Case cases[] = {
      {4, 10, UnitChoice::kAuto, SampleUnit::kRuns, 16},
      {5, 5, UnitChoice::kAuto, SampleUnit::kRuns, 20},
      {5, 5, UnitChoice::kCycles, SampleUnit::kCycles, 20},
      {2, 2, UnitChoice::kReports, SampleUnit::kReports, 2},
  };
  for (const Case& c : cases) {
    std::vector<RunRecord> baseline, candidate;
    for (std::size_t i = 0; i < c.baselineRuns; ++i)
      baseline.push_back(SampleRun("b", 4, static_cast<std::uint32_t>(i)));
    for (std::size_t i = 0; i < c.candidateRuns; ++i)
      candidate.push_back(SampleRun("c", 4, static_cast<std::uint32_t>(50 + i)));
    CompareOptions options;
    options.Unit = c.choice;
    const Comparison comparison = Compare(baseline, candidate, options);
    EXPECT_EQ(comparison.Unit, c.unit) << c.baselineRuns << " " << c.candidateRuns;
    EXPECT_EQ(MetricOf(comparison, "Memory").Baseline.Samples.size(), c.samples);
    EXPECT_EQ(MetricOf(comparison, "Memory").Baseline.Cycles, c.baselineRuns * 4);
    EXPECT_EQ(MetricOf(comparison, "Memory").Fit.BaselineRuns,
              c.choice == UnitChoice::kAuto ? c.baselineRuns : 0U);
  }
}

// Runs of log times y as a metric's cycle times, one iteration a cycle.
RunRecord LogRun(const std::string& source, const std::vector<double>& logs) {
  std::vector<double> times;
  for (const double y : logs) times.push_back(std::exp(y));
  return FixtureRun(source, {{"Memory", times}});
}

// The memo's case T1 (three runs a side of 2-4 cycles), whose fit nlme's lme and R's qt give: shift
// 0.433774653237638, SE 0.15042213658723, df 4, p 0.0448452202475193, 95 % interval 0.016135848396629
// .. 0.851413458078647; smallest detectable shift at alpha 0.05 over one metric, power 0.8,
// 0.559180707002; 224 reports a side for a change of 5 %, 5 for one of 50 %.
std::vector<RunRecord> T1Baseline() {
  return {LogRun("b1", {0.10, 0.30, 0.20}), LogRun("b2", {0.50, 0.40}),
          LogRun("b3", {0.00, 0.10, 0.20, 0.15})};
}
std::vector<RunRecord> T1Candidate() {
  return {LogRun("c1", {0.60, 0.80}), LogRun("c2", {0.90, 1.00, 0.70}), LogRun("c3", {0.40, 0.55, 0.50})};
}

TEST(CompareByRuns, TheMixedModelsFitIsTheComparisons) {
  struct Case {
    double thresholdPercent;
    std::size_t reports;
  };
  for (const Case c : {Case{5, 224}, Case{50, 5}}) {  // the change, +54 %, beyond either band
    CompareOptions options;
    options.Threshold = c.thresholdPercent / 100;
    const Comparison comparison = Compare(T1Baseline(), T1Candidate(), options);
    const MetricComparison& memory = MetricOf(comparison, "Memory");
    ASSERT_TRUE(memory.HasP);
    EXPECT_NEAR(memory.Change, std::expm1(0.433774653237638), 1e-12);
    EXPECT_NEAR(memory.P, 0.0448452202475193, 1e-12);
    EXPECT_NEAR(memory.AdjustedP, 0.0448452202475193, 1e-12);  // one metric
    ASSERT_TRUE(memory.ChangeLow && memory.ChangeHigh);
    EXPECT_NEAR(*memory.ChangeLow, std::expm1(0.016135848396629), 1e-10);
    EXPECT_NEAR(*memory.ChangeHigh, std::expm1(0.851413458078647), 1e-10);
    EXPECT_DOUBLE_EQ(memory.Fit.DegreesOfFreedom, 4.0);
    EXPECT_NEAR(memory.SmallestDetectableShift, 0.559180707002, 1e-10);
    ASSERT_TRUE(memory.ReportsPerSideNeeded);
    EXPECT_EQ(memory.ReportsPerSideNeeded->Runs, c.reports);
    EXPECT_FALSE(memory.ReportsPerSideNeeded->BeyondLimit);
    EXPECT_EQ(memory.Outcome, Verdict::kSlower) << c.thresholdPercent;
    EXPECT_EQ(memory.Method, RankTestMethod::kUntested);
    EXPECT_DOUBLE_EQ(memory.AchievedConfidence, 0.95);
  }
}

// One report a side: the spread between runs cannot be estimated, so there is no p, no interval and no
// verdict, however far apart the two runs are, and the cycles' spread does not stand in for it (the
// rank test on the same cycles calls it slower).
TEST(CompareByRuns, OneReportASideGivesNoVerdictAndSaysWhy) {
  const Comparison comparison =
      Compare({SampleRun("before.json", 10, 1)}, {SampleRun("after.json", 10, 100, 1.3)}, {});
  EXPECT_EQ(comparison.MetricsCompared, 0U);
  EXPECT_FALSE(comparison.AnySlower());
  const MetricComparison& process = MetricOf(comparison, "CreateProcess");
  EXPECT_TRUE(process.Compared);
  EXPECT_FALSE(process.HasP);
  EXPECT_EQ(process.Fit.Untested, ShiftUntested::kNoRunDegrees);
  EXPECT_EQ(process.Outcome, Verdict::kUndecided);
  EXPECT_FALSE(process.ChangeLow || process.ChangeHigh);
  EXPECT_NEAR(process.Change, 0.3, 0.08);  // the shift, as description
  EXPECT_FALSE(process.ReportsPerSideNeeded);
  EXPECT_TRUE(std::isnan(process.SmallestDetectableShift));
  const std::string text = ComparisonText(comparison);
  EXPECT_NE(text.find("CreateProcess  60.76 ms   77.35 ms  +27.3 %        no test  -       -  undecided\n"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find(": one report a side: the spread between runs cannot be estimated from these runs, and the "
                "spread between cycles must not stand in for it (give two or more reports a side, or "
                "--spread-from an earlier series of the same endpoint).\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("Smallest change"), std::string::npos) << text;
  EXPECT_EQ(MetricOf(Compare({SampleRun("before.json", 10, 1)}, {SampleRun("after.json", 10, 100, 1.3)},
                             RankTestOnCycles()),
                     "CreateProcess")
                .Outcome,
            Verdict::kSlower);
}

// Runs whose every cycle has the same time leave no spread to test against: no test, and no number of
// reports a side is stated (JSON null), though the detection table still lists the metric.
TEST(CompareByRuns, NoSpreadStatesNoReportsNeeded) {
  // CreateFile varies, and has a test: the detection table is written.
  auto run = [](const char* source, double seconds, double file) {
    return FixtureRun(source, {{"Memory", {seconds, seconds, seconds, seconds}},
                               {"CreateFile", {file, file * 1.1, file * 0.95, file * 1.02}}});
  };
  const Comparison comparison = Compare({run("a.json", 0.010, 0.004), run("b.json", 0.010, 0.005)},
                                        {run("c.json", 0.020, 0.0045), run("d.json", 0.020, 0.0052)}, {});
  const MetricComparison& memory = MetricOf(comparison, "Memory");
  ASSERT_TRUE(memory.Compared);
  EXPECT_EQ(memory.Fit.Untested, ShiftUntested::kNoSpread);
  EXPECT_FALSE(memory.HasP);
  EXPECT_FALSE(memory.ReportsPerSideNeeded);
  const ComparisonDocument document = ComparisonJson(comparison, "1.2.0");
  for (const ComparisonDocument& entry : document.at("metrics")) {
    const ComparisonDocument& needed = entry.at("model").at("reportsPerSideNeeded");
    EXPECT_EQ(needed.is_null(), entry.at("name") == "Memory") << entry.dump(1);
  }
  ASSERT_TRUE(MetricOf(comparison, "CreateFile").ReportsPerSideNeeded);
  const std::string text = ComparisonText(comparison);
  const std::size_t table = text.find("Smallest change");
  ASSERT_NE(table, std::string::npos) << text;
  const std::size_t row = text.find("\nMemory", table);
  ASSERT_NE(row, std::string::npos) << text;
  const std::string line = text.substr(row + 1, text.find('\n', row + 1) - row - 1);
  EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << line;  // "-" for each figure
  EXPECT_NE(text.find("there is no spread to test a change against"), std::string::npos) << text;
}

// An earlier series of the same endpoint supplies the spread: one report a side is then tested on
// runs - 3 degrees of freedom, and the output says whose spread it used; where the compared reports
// vary far more than the earlier ones did, it says that too.
TEST(CompareByRuns, AnEarlierSeriesSuppliesTheSpreadAndIsWarnedOf) {
  std::vector<RunRecord> earlier;
  for (std::uint32_t i = 0; i < 6; ++i) {
    earlier.push_back(SampleRun("earlier/" + std::to_string(i) + ".json", 10, 200 + i));
    earlier.back().Start = "2026-12-0" + std::to_string(i + 1) + "T10:00:00Z";
  }
  const Comparison one =
      Compare({SampleRun("before.json", 10, 1)}, {SampleRun("after.json", 10, 100, 1.3)}, {}, earlier);
  const MetricComparison& process = MetricOf(one, "CreateProcess");
  ASSERT_TRUE(process.HasP);
  EXPECT_DOUBLE_EQ(process.Fit.DegreesOfFreedom, 5.0);  // 8 runs, 3 groups
  EXPECT_EQ(process.Fit.EarlierRuns, 6U);
  EXPECT_EQ(process.Outcome, Verdict::kSlower);
  ASSERT_TRUE(one.SpreadFrom);
  EXPECT_EQ(one.SpreadFrom->FirstStart, "2026-12-01T10:00:00Z");
  EXPECT_EQ(one.SpreadFrom->LastStart, "2026-12-06T10:00:00Z");
  EXPECT_FALSE(process.SpreadCheck.Tested);  // one report a side: nothing to check it against
  ASSERT_FALSE(one.Warnings.empty());
  EXPECT_EQ(one.Warnings[0].Code, "spread-from-earlier");
  EXPECT_NE(one.Warnings[0].Message.find("taken from 6 earlier reports (started 2026-12-01T10:00:00Z to "
                                         "2026-12-06T10:00:00Z) and assumed to hold now"),
            std::string::npos)
      << one.Warnings[0].Message;
  EXPECT_NE(ComparisonText(one).find("reports - 3 degrees of freedom (the earlier series' reports counted)"),
            std::string::npos);

  // Three reports a side, the candidate's far apart from each other in CreateProcess.
  std::vector<RunRecord> steady, scattered;
  for (std::uint32_t i = 0; i < 3; ++i) {
    steady.push_back(SampleRun("s" + std::to_string(i), 10, 300 + i));
    scattered.push_back(SampleRun("c" + std::to_string(i), 10, 400 + i, 1.0 + 0.6 * i));
  }
  const Comparison three = Compare(steady, scattered, {}, earlier);
  const MetricComparison& spread = MetricOf(three, "CreateProcess");
  ASSERT_TRUE(spread.SpreadCheck.Tested);
  EXPECT_LT(spread.SpreadCheck.P, 0.05);
  EXPECT_GT(MetricOf(three, "Memory").SpreadCheck.P, 0.05);
  ASSERT_EQ(three.Warnings.size(), 2U);  // the earlier series, the spread larger now
  EXPECT_EQ(three.Warnings[1].Code, "spread-larger-now");
  EXPECT_EQ(three.Warnings[1].Message.rfind("The compared reports vary more between themselves than the "
                                            "earlier series did in CreateProcess (F ",
                                            0),
            0U)
      << three.Warnings[1].Message;
  EXPECT_EQ(three.Warnings[1].Message.find("Memory"), std::string::npos);
}

// Holm's family is the metrics that have a p: a metric that cannot be tested (one run a side in it)
// neither counts nor dilutes the others.
TEST(CompareByRuns, HolmCountsOnlyTheMetricsWithAP) {
  RunRecord b1 = SampleRun("b1", 10, 1), b2 = SampleRun("b2", 10, 2);
  RunRecord c1 = SampleRun("c1", 10, 3, 2.0), c2 = SampleRun("c2", 10, 4, 2.0);
  // Memory only in one report of each side.
  b2.Metrics.pop_back();
  c2.Metrics.pop_back();
  const Comparison comparison = Compare({b1, b2}, {c1, c2}, {});
  EXPECT_EQ(comparison.MetricsCompared, 2U);
  EXPECT_FALSE(MetricOf(comparison, "Memory").HasP);
  const MetricComparison& process = MetricOf(comparison, "CreateProcess");
  const MetricComparison& file = MetricOf(comparison, "CreateFile");
  const double least = std::min(process.P, file.P);
  EXPECT_DOUBLE_EQ(process.P == least ? process.AdjustedP : file.AdjustedP, std::min(1.0, 2 * least));
}

// Runs of one side far apart from each other (each steady in itself) are warned of: a difference
// between the sides may be one between runs.
TEST(Compare, ReportsOfOneSideThatDisagreeAreWarnedOf) {
  std::vector<RunRecord> scattered;
  for (std::uint32_t i = 0; i < 3; ++i) scattered.push_back(SampleRun("s", 8, i, 1.0 + 0.5 * i));
  const std::vector<RunRecord> steady = {SampleRun("a", 8, 10), SampleRun("b", 8, 20), SampleRun("c", 8, 30)};
  const Comparison comparison = Compare(steady, scattered, RankTestOnCycles());
  std::vector<std::string> codes;
  for (const ComparisonWarning& warning : comparison.Warnings) codes.push_back(warning.Code);
  EXPECT_EQ(codes, std::vector<std::string>{"candidate-reports-disagree"});
  EXPECT_NE(comparison.Warnings[0].Message.find("CreateProcess"), std::string::npos);
  EXPECT_LT(*MetricOf(comparison, "CreateProcess").Candidate.ReportsDisagreeP, 0.01);
  EXPECT_GT(*MetricOf(comparison, "CreateProcess").Baseline.ReportsDisagreeP, 0.01);
}

TEST(Compare, SettingsThatChangeWhatATimeMeansAreWarnedOfNotRefused) {
  RunRecord before = SampleRun("before.json", 10, 1);
  RunRecord after = SampleRun("after.json", 10, 2);
  after.DetectionMode = true;
  after.Sampling = false;
  after.LowPriority = true;
  after.DurationSeconds = 60;
  after.VolumeReadable = false;
  after.EmulationLayer = "Wine 8.0";
  const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
  std::vector<std::string> codes;
  for (const ComparisonWarning& warning : comparison.Warnings) codes.push_back(warning.Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"detection-mode-differs", "duration-mode-differs",
                                             "sampling-differs", "low-priority-differs",
                                             "volume-readable-differs", "machines-differ", "emulated"}));
  EXPECT_EQ(comparison.MetricsCompared, 3U);  // compared all the same
  EXPECT_TRUE(Compare({before}, {before}, RankTestOnCycles()).Warnings.empty());
}

// The columns and the change agree: with the mixed model each side's centre is its geometric mean as
// the model weighs the runs, so that the centres' ratio is the change, with runs of unequal cycles,
// with one run a side (no test) and with runs whose cycles do not vary; the text shows those centres.
TEST(CompareByRuns, TheCentresShownAreTheModelsAndAgreeWithTheChange) {
  std::vector<RunRecord> flat;
  for (const double level : {0.001, 0.0012, 0.0011, 0.0015}) {
    flat.push_back(FixtureRun("flat.json", {{"Memory", {level, level, level}}}));
  }
  struct Case {
    const char* name;
    std::vector<RunRecord> before, after;
  };
  const Case cases[] = {
      {"unequal cycles",
       {SampleRun("b1", 3, 1), SampleRun("b2", 12, 2, 1.2), SampleRun("b3", 7, 3, 0.9)},
       {SampleRun("c1", 10, 4, 1.1), SampleRun("c2", 2, 5, 1.4)}},
      {"one run a side", {SampleRun("b1", 5, 6)}, {SampleRun("c1", 9, 7, 1.3)}},
      {"cycles that do not vary", {flat[0], flat[1]}, {flat[2], flat[3]}},
  };
  for (const Case& c : cases) {
    const Comparison comparison = Compare(c.before, c.after, {});
    const std::string text = ComparisonText(comparison);
    for (const MetricComparison& metric : comparison.Metrics) {
      SCOPED_TRACE(std::string(c.name) + ", " + metric.Name);
      const double baseline = std::exp(metric.Fit.BaselineMean);
      const double candidate = std::exp(metric.Fit.CandidateMean);
      EXPECT_NEAR(candidate / baseline - 1.0, metric.Change, 1e-12 * (1.0 + std::fabs(metric.Change)));
      const std::string unit = UnitFor(std::max(metric.Baseline.Median, metric.Candidate.Median));
      const std::size_t at = text.find("\n" + metric.Name + " ");
      ASSERT_NE(at, std::string::npos) << text;
      const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(TimeText(baseline, unit) + "  "), std::string::npos) << line;
      EXPECT_NE(line.find(TimeText(candidate, unit) + "  "), std::string::npos) << line;
    }
  }
}

// A metric that some compared run timed at one iteration a cycle is named, with the advice; one timed
// at two is not, nor one left out by --metric, nor an earlier series' (which informs only the spread).
TEST(Compare, MetricsAtOneIterationPerCycleAreNamedWithTheAdvice) {
  RunRecord single = FixtureRun(
      "one.json", {{"CreateProcess", {0.06, 0.061, 0.062}}, {"Memory", {0.001, 0.0011, 0.0012}}}, 1);
  single.Metrics[1].IterationsPerCycle = 2;
  const RunRecord twice = FixtureRun("two.json", {{"CreateProcess", {0.06, 0.061, 0.062}}}, 2);
  const RunRecord steady = FixtureRun("steady.json", {{"CreateProcess", {0.063, 0.061, 0.062}}}, 2);
  CompareOptions memoryOnly;
  memoryOnly.Metrics = {"Memory"};
  struct Case {
    const char* name;
    Comparison comparison;
    const char* named;  // "" for no warning
  };
  const Case cases[] = {
      {"one side", Compare({twice, steady}, {single, steady}, {}), "CreateProcess"},
      {"two iterations", Compare({twice, steady}, {twice, steady}, {}), ""},
      {"not asked for", Compare({twice, steady}, {single, steady}, memoryOnly), ""},
      {"an earlier series only", Compare({twice}, {steady}, {}, {single, single}), ""},
      {"a summary", Summarise({single}, {}), "CreateProcess"},
  };
  for (const Case& c : cases) {
    const auto warning =
        std::find_if(c.comparison.Warnings.begin(), c.comparison.Warnings.end(),
                     [](const ComparisonWarning& w) { return w.Code == "one-iteration-per-cycle"; });
    if (std::string(c.named).empty()) {
      EXPECT_EQ(warning, c.comparison.Warnings.end()) << c.name << ": " << warning->Message;
      continue;
    }
    ASSERT_NE(warning, c.comparison.Warnings.end()) << c.name;
    EXPECT_EQ(warning->Message,
              std::string(c.named) +
                  " ran one iteration per cycle in some run: each cycle timed a single operation, "
                  "so the timer's grain and one-off delays make most of its spread and a small "
                  "change cannot be seen. Run with a larger -x (more iterations a cycle) or -det "
                  "(each operation run many times).")
        << c.name;
  }
}

// Runs from more than one machine, on one side or across the sides, are warned of with what differs
// (each value a report's text, quoted); runs of one machine are not, and a version-1 report, which
// names no processor or emulation layer, differs in neither.
TEST(Compare, RunsFromDifferentMachinesAreWarnedOf) {
  struct Case {
    const char* name;
    std::function<void(RunRecord&)> change;
    bool bothRuns;        // the change made to both candidate runs, not to one
    const char* message;  // "" for no warning
  };
  const Case cases[] = {
      {"one machine", [](RunRecord&) {}, false, ""},
      {"another processor on one side", [](RunRecord& run) { run.ProcessorModel = "AMD EPYC"; }, true,
       "The runs came from different machines: processor AMD EPYC, Example CPU @ 3.00GHz. "},
      {"a side mixing two machines",
       [](RunRecord& run) {
         run.LogicalProcessors = 64;
         run.WindowsVersion = "10.0.22631";
       },
       false,
       "The runs came from different machines: logical processors 8, 64; Windows 10.0.19045, 10.0.22631. "},
      {"an emulated run", [](RunRecord& run) { run.EmulationLayer = "Wine 8.0"; }, false,
       "The runs came from different machines: emulation layer none (Windows itself), Wine 8.0. "},
      {"version 1",
       [](RunRecord& run) {
         run.FormatVersion = 1;
         run.ProcessorModel.reset();
         run.EmulationLayer.reset();
       },
       false, ""},
  };
  for (const Case& c : cases) {
    std::vector<RunRecord> after = {SampleRun("c1.json", 8, 3), SampleRun("c2.json", 8, 4)};
    c.change(after[1]);
    if (c.bothRuns) c.change(after[0]);
    const Comparison comparison =
        Compare({SampleRun("b1.json", 8, 1), SampleRun("b2.json", 8, 2)}, after, {});
    const auto warning = std::find_if(comparison.Warnings.begin(), comparison.Warnings.end(),
                                      [](const ComparisonWarning& w) { return w.Code == "machines-differ"; });
    if (std::string(c.message).empty()) {
      EXPECT_EQ(warning, comparison.Warnings.end()) << c.name << ": " << warning->Message;
      continue;
    }
    ASSERT_NE(warning, comparison.Warnings.end()) << c.name;
    EXPECT_EQ(warning->Message.rfind(c.message, 0), 0U) << c.name << ": " << warning->Message;
  }
}

// An agent whose image could not be read has no name to be new or gone by: on one side only it is
// neither, in the comparison and in the text, while a named agent on one side only is.
TEST(Compare, AnAgentWithoutAnImageOnOneSideIsNeitherNewNorGone) {
  for (const bool inCandidate : {true, false}) {
    RunRecord before = SampleRun("before.json", 10, 1);
    RunRecord after = SampleRun("after.json", 10, 2);
    RunRecord& oneSide = inCandidate ? after : before;
    AddAgent(oneSide, 60, "C:\\Tools\\named.exe", "1.0", {{"CreateProcess", 3}});
    AddAgent(oneSide, 61, "", "", {{"CreateProcess", 3}});
    oneSide.Agents.back().Image.reset();
    const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
    const std::vector<AgentKey>& listed = inCandidate ? comparison.NewAgents : comparison.GoneAgents;
    ASSERT_EQ(listed.size(), 1U) << inCandidate;
    EXPECT_EQ(listed[0].Image, "C:\\Tools\\named.exe");
    EXPECT_TRUE((inCandidate ? comparison.GoneAgents : comparison.NewAgents).empty());
    EXPECT_EQ(ComparisonText(comparison).find("unknown agent"), std::string::npos)
        << ComparisonText(comparison);
  }
}

// A slower metric names the agents whose share of its cycles rose significantly (one-sided Fisher test
// on the cycles, Holm over the metric's agents), at most three, the largest rise first. A rise of one
// cycle in 32 (scipy.stats.fisher_exact, alternative='greater': p 0.5) names no one; 0 to 4 of 10
// cycles (p 0.0433) is a suspect alone and none beside a second such agent (Holm: 0.0867).
TEST(Compare, ASlowerMetricNamesAtMostThreeSuspectsWhoseRiseIsSignificant) {
  struct Agent {
    const char* image;
    std::int32_t before, after;  // correlated cycles of the case's cycles
  };
  struct Case {
    const char* name;
    std::size_t cycles;
    std::vector<Agent> agents;
    std::vector<std::string> suspects;
  };
  const Case cases[] = {
      {"six agents, four rising significantly",
       40,
       {{"C:\\a.exe", 0, 8},
        {"C:\\b.exe", 4, 36},
        {"C:\\c.exe", 0, 20},
        {"C:\\d.exe", 8, 36},
        {"C:\\e.exe", 20, 20},
        {"C:\\f.exe", 24, 12}},
       {"C:\\b.exe", "C:\\d.exe", "C:\\c.exe"}},
      {"two rising, the smaller first by name",
       40,
       {{"C:\\a.exe", 0, 12}, {"C:\\z.exe", 0, 28}, {"C:\\m.exe", 16, 4}},
       {"C:\\z.exe", "C:\\a.exe"}},
      {"one cycle in 32", 32, {{"C:\\Windows\\services.exe", 0, 1}, {"C:\\g.exe", 0, 24}}, {"C:\\g.exe"}},
      {"0 to 4 of 10, alone", 10, {{"C:\\h.exe", 0, 4}}, {"C:\\h.exe"}},
      {"0 to 4 of 10, twice", 10, {{"C:\\h.exe", 0, 4}, {"C:\\i.exe", 0, 4}}, {}},
  };
  for (const Case& c : cases) {
    RunRecord before = SampleRun("before.json", c.cycles, 1);
    RunRecord after = SampleRun("after.json", c.cycles, 100, 1.3);
    std::uint32_t id = 10;
    for (const Agent& agent : c.agents) {
      AddAgent(before, id++, agent.image, "1.0", {{"CreateProcess", agent.before}});
      AddAgent(after, id++, agent.image, "1.0", {{"CreateProcess", agent.after}});
    }
    const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
    const MetricComparison& process = MetricOf(comparison, "CreateProcess");
    ASSERT_EQ(process.Outcome, Verdict::kSlower) << c.name;
    std::vector<std::string> suspects;
    for (const AgentKey& key : process.Suspects) suspects.push_back(key.Image);
    EXPECT_EQ(suspects, c.suspects) << c.name;
    // The text names them in that order.
    const std::string text = ComparisonText(comparison);
    std::size_t at = text.find("Slower, with the agents");
    for (const std::string& image : c.suspects) {
      const std::size_t next = text.find("    " + image + " 1.0: ", at);
      EXPECT_NE(next, std::string::npos) << c.name << ": " << image << "\n" << text;
      at = next;
    }
  }
}

// An agent busy during a metric but never correlated with it (as busy in the waits around it) has no
// share of it: it is not among the metric's agents, its suspects or the picture's cells, on either form.
TEST(Compare, AnAgentBusyButNeverCorrelatedIsNotAnAgentOfTheMetric) {
  RunRecord before = SampleRun("before.json", 10, 1);
  RunRecord after = SampleRun("after.json", 10, 100, 1.3);
  AddAgent(after, 50, "C:\\Tools\\steady.exe", "3.0", {});
  after.Metrics[1].Agents.push_back(
      {50, 10, 0, 0.0});  // CreateProcess: busy in every cycle, correlated in none
  before.Agents.push_back(after.Agents.back());
  before.Metrics[1].Agents.push_back({50, 4, 0, 0.0});
  ASSERT_EQ(after.Metrics[1].Name, "CreateProcess");
  for (const Comparison& comparison :
       {Compare({before}, {after}, RankTestOnCycles()), Summarise({after}, RankTestOnCycles())}) {
    for (const MetricComparison& metric : comparison.Metrics) {
      EXPECT_TRUE(metric.Agents.empty()) << metric.Name;
      EXPECT_TRUE(metric.Suspects.empty()) << metric.Name;
    }
    EXPECT_TRUE(AgentGridPlot(comparison).is_null());
  }
  EXPECT_EQ(MetricOf(Compare({before}, {after}, RankTestOnCycles()), "CreateProcess").Outcome,
            Verdict::kSlower);
}

// Whether the sides differ in a setting: one value each that differs, or runs of both kinds on
// either side (which value a difference between the sides came with cannot be told).
TEST(Compare, ASettingMixedOnEitherSideIsWarnedOf) {
  struct Case {
    std::vector<bool> baseline, candidate;  // detection mode of each run
    const char* warning;                    // "" for none
  };
  const Case cases[] = {
      {{false, false}, {false}, ""},
      {{true}, {true, true}, ""},
      {{false}, {true}, "the baseline has it off, the candidate on."},
      {{false, true}, {false, true}, "the baseline has it off and on, the candidate off and on."},
      {{false, true}, {true}, "the baseline has it off and on, the candidate on."},
      {{false}, {true, false}, "the baseline has it off, the candidate off and on."},
  };
  for (const Case& c : cases) {
    auto runs = [](const std::vector<bool>& modes) {
      std::vector<RunRecord> list;
      for (const bool mode : modes) {
        list.push_back(SampleRun("r.json", 6, static_cast<std::uint32_t>(list.size())));
        list.back().DetectionMode = mode;
      }
      return list;
    };
    const Comparison comparison = Compare(runs(c.baseline), runs(c.candidate), RankTestOnCycles());
    std::vector<std::string> messages;
    for (const ComparisonWarning& warning : comparison.Warnings) {
      if (warning.Code == "detection-mode-differs") messages.push_back(warning.Message);
    }
    if (std::string(c.warning).empty()) {
      EXPECT_TRUE(messages.empty()) << messages.front();
      continue;
    }
    ASSERT_EQ(messages.size(), 1U) << c.warning;
    EXPECT_NE(messages[0].find(c.warning), std::string::npos) << messages[0];
  }
}

// An agent's share and its processor seconds per cycle are of the side's cycles with a time, over all
// its reports (not per report).
TEST(Compare, AnAgentsShareAndSecondsPerCycleAreOverTheSidesCycles) {
  struct Report {
    std::size_t cycles;
    std::int32_t correlated;  // 0: the agent is not in this report
  };
  struct Case {
    std::vector<Report> reports;
    double share, secondsPerCycle;
  };
  // AddAgent gives an agent 0.01 s for each cycle it correlated in.
  const Case cases[] = {
      {{{10, 8}}, 0.8, 0.008},
      {{{10, 8}, {10, 4}}, 0.6, 0.006},
      {{{10, 5}, {5, 0}}, 5.0 / 15, 0.05 / 15},
  };
  for (const Case& c : cases) {
    std::vector<RunRecord> runs;
    for (const Report& report : c.reports) {
      runs.push_back(SampleRun("r.json", report.cycles, static_cast<std::uint32_t>(runs.size())));
      if (report.correlated > 0)
        AddAgent(runs.back(), 7, "C:\\Tools\\scan.exe", "1.0", {{"Memory", report.correlated}});
    }
    for (const Comparison& comparison : {Summarise(runs, RankTestOnCycles()),
                                         Compare({SampleRun("b.json", 10, 99)}, runs, RankTestOnCycles())}) {
      const MetricComparison& memory = MetricOf(comparison, "Memory");
      ASSERT_EQ(memory.Agents.size(), 1U);
      const AgentShare& share = comparison.TwoSides ? memory.Agents[0].Candidate : memory.Agents[0].Baseline;
      EXPECT_DOUBLE_EQ(share.Share, c.share) << c.reports.size();
      EXPECT_DOUBLE_EQ(share.WeightSecondsPerCycle, c.secondsPerCycle) << c.reports.size();
    }
  }
}

// Two reports are enough to disagree: each steady in itself (ten cycles), one well above the other. The
// ranks of the two apart give Kruskal-Wallis H = 14.2857 and p = 0.000157 (scipy.stats.kruskal on
// 0..9 against 10..19). A summary's warning speaks of its runs, a comparison's of its side.
TEST(Compare, TwoReportsThatDisagreeAreTestedAndWarnedOf) {
  const std::vector<RunRecord> apart = {SampleRun("a.json", 10, 1), SampleRun("b.json", 10, 2, 2.0)};
  const std::vector<RunRecord> steady = {SampleRun("c.json", 10, 3)};
  struct Case {
    const char* name;
    Comparison comparison;
    bool candidate;  // the side apart
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"summary", Summarise(apart, RankTestOnCycles()), false, "baseline-reports-disagree",
       "The reports of the runs differ among"},
      {"baseline", Compare(apart, steady, RankTestOnCycles()), false, "baseline-reports-disagree",
       "The reports of the baseline differ among"},
      {"candidate", Compare(steady, apart, RankTestOnCycles()), true, "candidate-reports-disagree",
       "The reports of the candidate differ among"},
  };
  for (const Case& c : cases) {
    const MetricComparison& process = MetricOf(c.comparison, "CreateProcess");
    const MetricSide& side = c.candidate ? process.Candidate : process.Baseline;
    ASSERT_TRUE(side.ReportsDisagreeP) << c.name;
    EXPECT_NEAR(*side.ReportsDisagreeP, 0.0001570522842307523, 1e-12) << c.name;
    if (c.comparison.TwoSides) {
      EXPECT_FALSE((c.candidate ? process.Baseline : process.Candidate).ReportsDisagreeP) << c.name;
    }
    ASSERT_EQ(c.comparison.Warnings.size(), 1U) << c.name;
    EXPECT_EQ(c.comparison.Warnings[0].Code, c.code);
    EXPECT_EQ(
        c.comparison.Warnings[0].Message.rfind(
            std::string(c.message) + " themselves far more than their cycles do in CreateProcess (p 0.00016)",
            0),
        0U)
        << c.comparison.Warnings[0].Message;
  }
}

// Whether samples of these sizes could ever decide is judged on the samples of the unit in use: four
// reports a side, one sample each, can never reach 0.05 over three metrics (2/70 x 3 = 0.086), though
// their forty cycles could; the note then counts reports, and -c (cycles) would not help.
TEST(Compare, WhetherASampleSizeCouldDecideIsJudgedInTheUnitInUse) {
  std::vector<RunRecord> before, after;
  for (std::uint32_t i = 0; i < 4; ++i) {
    before.push_back(SampleRun("b.json", 10, i));
    after.push_back(SampleRun("a.json", 10, 40 + i, 2.0));
  }
  struct Case {
    UnitChoice unit;
    Verdict verdict;
    std::size_t needed;
    const char* note;  // "" where the metric is decided
  };
  const Case cases[] = {
      {UnitChoice::kReports, Verdict::kUndecided, 5,
       "4 reports against 4 can never give a p below 0.05 over 3 metrics (Holm); 5 reports per side could."},
      {UnitChoice::kCycles, Verdict::kSlower, 0, ""},
  };
  for (const Case& c : cases) {
    CompareOptions options;
    options.Unit = c.unit;
    const Comparison comparison = Compare(before, after, options);
    const MetricComparison& process = MetricOf(comparison, "CreateProcess");
    EXPECT_EQ(process.Outcome, c.verdict) << c.note;
    EXPECT_EQ(process.CountPerSideNeeded, c.needed) << c.note;
    const std::string text = ComparisonText(comparison);
    if (std::string(c.note).empty()) continue;
    EXPECT_NE(text.find("\n  CreateProcess: " + std::string(c.note) + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("-c "), std::string::npos) << text;
  }
}

TEST(Summarise, OneSidesMediansSpreadsAndAgents) {
  RunRecord run = FixtureRun("runs.json", {{"Memory", {0.4, 0.1, 0.3, 0.2}}}, 10);
  AddAgent(run, 9, "C:\\x.exe", "1.0", {{"Memory", 2}});
  const Comparison summary = Summarise({run}, RankTestOnCycles());
  EXPECT_FALSE(summary.TwoSides);
  const MetricSide& memory = summary.Metrics[0].Baseline;
  EXPECT_DOUBLE_EQ(memory.Median, 0.25);
  EXPECT_DOUBLE_EQ(memory.LowerQuartile, 0.175);  // between neighbours, as numpy's default
  EXPECT_DOUBLE_EQ(memory.UpperQuartile, 0.325);
  ASSERT_EQ(summary.Metrics[0].Agents.size(), 1U);
  EXPECT_DOUBLE_EQ(summary.Metrics[0].Agents[0].Baseline.Share, 0.5);
  EXPECT_FALSE(summary.AnySlower());
  EXPECT_NE(ComparisonText(summary).find("250.0 ms"), std::string::npos) << ComparisonText(summary);
}

}  // namespace

// A warning quotes a report's text as it is: the isolation that keeps it from reordering the words
// beside it belongs to the page (<bdi>), and its span says where it stands. The text form would show an
// isolate mark in the message as an escape.
TEST(Compare, WarningsQuoteReportsTextsWithoutMarks) {
  const std::string name = "Create\u202eProcess";
  auto renamed = [&name](RunRecord run) {
    for (MetricRecord& metric : run.Metrics) {
      if (metric.Name == "CreateProcess") metric.Name = name;
    }
    return run;
  };
  RunRecord emulated = SampleRun("w.json", 10, 5);
  emulated.EmulationLayer = "Wine\u202e 9";
  std::vector<RunRecord> earlier;
  for (std::uint32_t i = 0; i < 6; ++i) {
    earlier.push_back(renamed(SampleRun("earlier/" + std::to_string(i) + ".json", 10, 200 + i)));
    earlier.back().Start = "2026-12-0" + std::to_string(i + 1) + "T10:00:00Z\u202e";
  }
  std::vector<RunRecord> steady, scattered;
  for (std::uint32_t i = 0; i < 3; ++i) {
    steady.push_back(renamed(SampleRun("s" + std::to_string(i), 10, 300 + i)));
    scattered.push_back(renamed(SampleRun("c" + std::to_string(i), 10, 400 + i, 1.0 + 0.6 * i)));
  }
  struct Case {
    const char* code;
    Comparison comparison;
    std::vector<std::string> quoted;
  };
  const Case cases[] = {
      {"emulated", Compare({SampleRun("a.json", 10, 1)}, {emulated}, RankTestOnCycles()), {"Wine\u202e 9"}},
      {"candidate-reports-disagree", Compare(steady, scattered, RankTestOnCycles()), {name}},
      {"spread-from-earlier",
       Compare({SampleRun("b.json", 10, 1)}, {SampleRun("c.json", 10, 2)}, {}, earlier),
       {"2026-12-01T10:00:00Z\u202e", "2026-12-06T10:00:00Z\u202e"}},
      {"spread-larger-now", Compare(steady, scattered, {}, earlier), {name}},
  };
  for (const Case& c : cases) {
    const auto warning = std::find_if(c.comparison.Warnings.begin(), c.comparison.Warnings.end(),
                                      [&c](const ComparisonWarning& w) { return w.Code == c.code; });
    ASSERT_NE(warning, c.comparison.Warnings.end()) << c.code;
    EXPECT_EQ(warning->Message.find("\u2068"), std::string::npos) << c.code << ": " << warning->Message;
    EXPECT_EQ(warning->Message.find("\u2069"), std::string::npos) << c.code << ": " << warning->Message;
    std::vector<std::string> quoted;
    for (const TextSpan& span : warning->Quoted)
      quoted.push_back(warning->Message.substr(span.Offset, span.Length));
    EXPECT_EQ(quoted, c.quoted) << c.code << ": " << warning->Message;
  }
}

// An earlier series run on another machine or otherwise than the compared runs is warned of: its spread
// between runs need not be theirs. Only what differs is named; a series run alike is not warned of.
TEST(CompareByRuns, AnEarlierSeriesRunOtherwiseIsWarnedOf) {
  struct Case {
    const char* name;
    std::function<void(RunRecord&)> change;
    const char* differs;  // "" for no warning
  };
  const Case cases[] = {
      {"alike", [](RunRecord&) {}, ""},
      {"another processor", [](RunRecord& run) { run.ProcessorModel = "Other CPU"; }, "processor model"},
      {"more processors", [](RunRecord& run) { run.LogicalProcessors += 2; }, "logical processors"},
      {"another Windows", [](RunRecord& run) { run.WindowsVersion = "11.0.22631"; }, "Windows version"},
      {"emulated", [](RunRecord& run) { run.EmulationLayer = "Wine 9.0"; }, "emulation layer"},
      {"version 1, recording no processor or emulation layer",
       [](RunRecord& run) {
         run.FormatVersion = 1;
         run.ProcessorModel.reset();
         run.EmulationLayer.reset();
       },
       ""},
      {"two settings",
       [](RunRecord& run) {
         run.DetectionMode = !run.DetectionMode;
         run.LowPriority = !run.LowPriority;
       },
       "detection mode (-det), low priority (-p)"},
      {"no agent sampling", [](RunRecord& run) { run.Sampling = !run.Sampling; }, "agent sampling (-tn)"},
      {"a duration", [](RunRecord& run) { run.DurationSeconds = 30; }, "duration (-d)"},
      {"the volume", [](RunRecord& run) { run.VolumeReadable = !run.VolumeReadable; },
       "whether the volume could be read"},
  };
  for (const Case& c : cases) {
    std::vector<RunRecord> earlier;
    for (std::uint32_t i = 0; i < 4; ++i) {
      earlier.push_back(SampleRun("earlier/" + std::to_string(i) + ".json", 10, 200 + i));
      c.change(earlier.back());
    }
    const Comparison comparison =
        Compare({SampleRun("before.json", 10, 1)}, {SampleRun("after.json", 10, 100, 1.3)}, {}, earlier);
    std::vector<std::string> messages;
    for (const ComparisonWarning& warning : comparison.Warnings) {
      if (warning.Code == "spread-from-differs") messages.push_back(warning.Message);
    }
    if (std::string(c.differs).empty()) {
      EXPECT_TRUE(messages.empty()) << c.name << ": " << messages.front();
      continue;
    }
    ASSERT_EQ(messages.size(), 1U) << c.name;
    EXPECT_EQ(messages[0], "The earlier series differs from the compared reports in " +
                               std::string(c.differs) +
                               ": it is not a series of the same endpoint run the same way, and its spread "
                               "between runs need not be theirs.")
        << c.name;
  }
}

// Sides that differ between themselves, each run as part of the earlier series was: the series holds
// what both sides hold, and is not warned of (the sides' own difference is, by its own warning).
TEST(CompareByRuns, AnEarlierSeriesHoldingBothSidesSettingsIsNotWarnedOf) {
  std::vector<RunRecord> earlier;
  for (std::uint32_t i = 0; i < 4; ++i) {
    earlier.push_back(SampleRun("earlier/" + std::to_string(i) + ".json", 10, 200 + i));
    earlier.back().DetectionMode = i < 2;
  }
  RunRecord before = SampleRun("before.json", 10, 1);
  RunRecord after = SampleRun("after.json", 10, 100, 1.3);
  before.DetectionMode = true;
  std::vector<std::string> codes;
  for (const ComparisonWarning& warning : Compare({before}, {after}, {}, earlier).Warnings)
    codes.push_back(warning.Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"detection-mode-differs", "spread-from-earlier"}));
}
