/*
 * Tests AnalyseHistory on made-up series of Memory runs. The helpers build runs a day apart, each
 * with a level taken from a chosen shape plus a fixed, repeatable noise. Each test then reshapes
 * or spoils the input and checks the change points and their verdicts, the stretches that gaps and
 * changes of settings or machine split off, duplicate runs and the warnings' codes. Where wording
 * matters it also checks HistoryText and HistoryJson. Every expectation rests on this fixed data,
 * so editing Noise, LevelRun or Series changes what every test sees.
 */
#include "compare/history/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "compare/history/history_forms.h"
#include "report_fixtures.h"

namespace {

// A day's start: "2026-01-01T06:00:00.000Z" plus `day` days (and `minute` minutes).
std::string DayStart(int day, int minute = 0) {
  // Reads the fixed base start with UtcSeconds and dereferences the result, which is valid for
  // this literal. It adds whole days and minutes in seconds and formats the sum back with UtcText.
  // For example, DayStart(59) is 31 January days plus 28 February days, giving
  // "2026-03-01T06:00:00.000Z", as the times test checks.
  return UtcText(*UtcSeconds("2026-01-01T06:00:00.000Z") + day * 86400.0 + minute * 60.0);
}

// Run-to-run noise of a level, spread like a quiet metric's (about 0.14 in logs), the same every time.
double Noise(std::size_t run) { return (static_cast<double>((7919 * run) % 101) / 101.0 - 0.5) * 0.5; }

// A run of Memory whose level (mean log time per iteration) is `level`: four cycles about it, of ten
// iterations each (one a cycle is warned of).
RunRecord LevelRun(std::size_t index, double level, const std::string& start) {
  // The four offsets sum to zero, so the mean log of the cycles' seconds is exactly -7 + level.
  // The constant -7 cancels whenever two runs are compared.
  std::vector<double> cycles;
  for (const double offset : {-0.02, 0.02, -0.01, 0.01}) cycles.push_back(std::exp(-7.0 + level + offset));
  // Three digits keep names such as "e/015.json" that the tests look up. 48 bytes leaves room for
  // any index a test here uses.
  char name[48];
  std::snprintf(name, sizeof(name), "e/%03zu.json", index);
  // The third argument sets the iterations per cycle to 10. The settings test later doubles that
  // to 20 and expects the message "10 to 20".
  RunRecord run = FixtureRun(name, {{"Memory", cycles}}, 10);
  run.Start = start;
  return run;
}

// Run i gets the level Noise(i) + shape(i) and starts on day i. Its name's index therefore equals
// its place in start order, and consecutive runs lie well within the gap that splits stretches.
std::vector<RunRecord> Series(std::size_t runs, const std::function<double(std::size_t)>& shape) {
  std::vector<RunRecord> series;
  for (std::size_t i = 0; i < runs; ++i)
    series.push_back(LevelRun(i, Noise(i) + shape(i), DayStart(static_cast<int>(i))));
  return series;
}

// Collects FirstRunAfter from every metric's changes in metric order, so several metrics' places
// come out one after another. The result is empty when nothing changed.
std::vector<std::size_t> FirstRunsAfter(const History& history) {
  std::vector<std::size_t> places;
  for (const MetricHistory& metric : history.Metrics) {
    for (const HistoryChange& change : metric.Changes) places.push_back(change.FirstRunAfter);
  }
  return places;
}

// Keeps the warnings' order, since the tests compare the whole vector and so check both order and
// count.
std::vector<std::string> Codes(const History& history) {
  std::vector<std::string> codes;
  for (const HistoryWarning& warning : history.Warnings) codes.push_back(warning.Code);
  return codes;
}

}  // namespace

// Over 30 runs, each shape must yield exactly the listed first runs after and verdicts, and no
// warning.
TEST(HistoryShapes, EachShapeGivesItsChangePoints) {
  const double step = std::log(1.6);  // about 3.3 run-to-run deviations
  struct Case {
    const char* Name;
    std::function<double(std::size_t)> Shape;
    std::vector<std::size_t> Expected;
    std::vector<Verdict> Kinds;
  };
  // The outlier lifts one run by 8 × 0.14 yet gives no change, because a single run is no level.
  // The drift climbs 4 × 0.14 = 0.56 in logs from run 0 to run 29 and is reported as one slower
  // step at run 16.
  const Case cases[] = {
      {"no change", [](std::size_t) { return 0.0; }, {}, {}},
      {"one step up", [step](std::size_t i) { return i >= 15 ? step : 0.0; }, {15}, {Verdict::kSlower}},
      {"one step down", [step](std::size_t i) { return i >= 12 ? -step : 0.0; }, {12}, {Verdict::kFaster}},
      {"two steps, up and back",
       [step](std::size_t i) { return i >= 10 && i < 20 ? step : 0.0; },
       {10, 20},
       {Verdict::kSlower, Verdict::kFaster}},
      {"a single outlier run", [](std::size_t i) { return i == 14 ? 8 * 0.14 : 0.0; }, {}, {}},
      // A slow drift of 4 deviations over the history is a change too, shown as a staircase of slower steps.
      {"a slow drift",
       [](std::size_t i) { return 4 * 0.14 * static_cast<double>(i) / 29.0; },
       {16},
       {Verdict::kSlower}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const History history = AnalyseHistory(Series(30, c.Shape), HistoryOptions{});
    EXPECT_EQ(FirstRunsAfter(history), c.Expected);
    std::vector<Verdict> kinds;
    for (const HistoryChange& change : history.Metrics.at(0).Changes) kinds.push_back(change.Kind);
    EXPECT_EQ(kinds, c.Kinds);
    // AnySlower must be true exactly when some expected verdict is slower. A faster step alone
    // leaves it false.
    EXPECT_EQ(history.AnySlower(), std::count(c.Kinds.begin(), c.Kinds.end(), Verdict::kSlower) > 0);
    // The streamed message reads front() only when the expectation fails, that is, when Warnings
    // is not empty.
    EXPECT_TRUE(history.Warnings.empty()) << history.Warnings.front().Code;
  }
}

// With a step up at run 10 and back at run 20, each change is measured only against the runs up to
// its neighbouring change, not against the whole history.
TEST(HistoryShapes, AStepIsMeasuredBetweenItsNeighbours) {
  const double step = std::log(1.6);
  const History history = AnalyseHistory(
      Series(30, [step](std::size_t i) { return i >= 10 && i < 20 ? step : 0.0; }), HistoryOptions{});
  ASSERT_EQ(history.Metrics.at(0).Changes.size(), 2U);
  const HistoryChange& up = history.Metrics[0].Changes[0];
  // The up step uses runs 0..9 before and 10..19 after. The down step (checked below) uses 10..19
  // before and 20..29 after.
  EXPECT_EQ(up.FirstRunBefore, 0U);
  EXPECT_EQ(up.RunsBefore, 10U);
  EXPECT_EQ(up.RunsAfter, 10U);
  EXPECT_EQ(up.LastRunAfter, 19U);
  // The estimate and its interval are relative changes. A 1.6 times slower level is +0.6, which
  // the interval must contain strictly.
  EXPECT_LT(up.ChangeLow, 0.6);
  EXPECT_GT(up.ChangeHigh, 0.6);
  EXPECT_LT(up.ChangeLow, up.Change);
  EXPECT_GT(up.ChangeHigh, up.Change);
  EXPECT_LT(up.AdjustedP, 0.05);
  // The jackknife p is never below the plain adjusted p here.
  EXPECT_LE(up.AdjustedP, up.JackknifeAdjustedP);
  const HistoryChange& down = history.Metrics[0].Changes[1];
  EXPECT_EQ(down.FirstRunBefore, 10U);
  EXPECT_EQ(down.LastRunAfter, 29U);
  // One metric in one stretch is one series searched.
  EXPECT_EQ(history.SeriesSearched, 1U);
}

TEST(HistoryShapes, BonferroniCountsEverySeriesSearched) {
  // Each series' first scan shares alpha among the series searched: a step of 16 % is found in one
  // series alone (its best candidate's jackknife q 0.035) and in none of three (0.104). Once a series
  // passed that gate its change answers for its own window, so a clear step's adjusted p does not
  // depend on how many other series were searched.
  const auto copied = [](std::vector<RunRecord> runs) {
    // Adds two copies of the first metric under other names to every run, making three identical
    // series per run.
    for (RunRecord& run : runs) {
      for (const char* name : {"OpenHandle", "CreateFile"}) {
        run.Metrics.push_back(run.Metrics[0]);
        run.Metrics.back().Name = name;
      }
    }
    return runs;
  };
  // 0.15 in logs is about +16 %, the small step the comment above describes.
  const std::vector<RunRecord> small = Series(30, [](std::size_t i) { return i >= 15 ? 0.15 : 0.0; });
  EXPECT_EQ(AnalyseHistory(small, HistoryOptions{}).Metrics.at(0).Changes.size(), 1U);
  const History threeSmall = AnalyseHistory(copied(small), HistoryOptions{});
  // Three identical series are searched, and with alpha shared among them none keeps the small
  // step.
  EXPECT_EQ(threeSmall.SeriesSearched, 3U);
  for (const MetricHistory& metric : threeSmall.Metrics) EXPECT_TRUE(metric.Changes.empty()) << metric.Name;

  const double step = std::log(1.6);
  const std::vector<RunRecord> clear = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
  const HistoryChange alone = AnalyseHistory(clear, HistoryOptions{}).Metrics.at(0).Changes.at(0);
  for (const MetricHistory& metric : AnalyseHistory(copied(clear), HistoryOptions{}).Metrics) {
    ASSERT_EQ(metric.Changes.size(), 1U) << metric.Name;
    // Exact equality: the clear step's p values do not move when two more series are searched.
    EXPECT_EQ(metric.Changes[0].AdjustedP, alone.AdjustedP) << metric.Name;
    EXPECT_EQ(metric.Changes[0].JackknifeAdjustedP, alone.JackknifeAdjustedP) << metric.Name;
  }
}

TEST(HistoryShapes, AStepIsJudgedAsTheComparisonJudgesAChange) {
  // One step of +60 % (its interval about +43 % .. +79 %), judged against bands placed at the edges of
  // its estimate and interval: slower only by its estimate beyond the band, within-threshold only with
  // the whole interval inside, else undecided; only slower is the gate's.
  const double step = std::log(1.6);
  // A +60 % step at run 15 in 30 runs, analysed once without a threshold to learn its estimate and
  // interval.
  const std::vector<RunRecord> runs = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
  const HistoryChange found = AnalyseHistory(runs, HistoryOptions{}).Metrics.at(0).Changes.at(0);
  // These bounds keep every threshold built from `found` below positive and in order, so the cases
  // stay meaningful.
  ASSERT_GT(found.ChangeLow, 0.3);
  ASSERT_LT(found.ChangeHigh, 0.9);
  struct Case {
    const char* Name;
    double Threshold;
    Verdict Expected;
    const char* Word;
  };
  // Each threshold is a band width. A change is slower only when its estimate lies strictly beyond
  // the band (at the estimate it is undecided). It is within-threshold only when the interval's
  // far end lies strictly inside (at the end it is still undecided).
  const Case cases[] = {
      {"the band below the interval", found.ChangeLow / 2, Verdict::kSlower, "slower"},
      {"the band inside the interval, below the estimate", (found.ChangeLow + found.Change) / 2,
       Verdict::kSlower, "slower"},
      {"the band at the estimate", found.Change, Verdict::kUndecided, "undecided"},
      {"the band above the estimate, inside the interval", (found.Change + found.ChangeHigh) / 2,
       Verdict::kUndecided, "undecided"},
      {"the band at the interval's end", found.ChangeHigh, Verdict::kUndecided, "undecided"},
      {"the band beyond the interval", found.ChangeHigh * 1.01, Verdict::kUnchanged, "within-threshold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HistoryOptions options;
    options.Threshold = c.Threshold;
    const History history = AnalyseHistory(runs, options);
    ASSERT_EQ(history.Metrics.at(0).Changes.size(), 1U);
    EXPECT_EQ(history.Metrics[0].Changes[0].Kind, c.Expected);
    EXPECT_EQ(history.AnySlower(), c.Expected == Verdict::kSlower);
    // The text names the verdict in its line "  Memory <word> by +…". kUnchanged is written as
    // "within-threshold".
    EXPECT_NE(HistoryText(history).find("  Memory " + std::string(c.Word) + " by +"), std::string::npos);
    // The JSON carries the same word as the text.
    EXPECT_EQ(HistoryJson(history, "1")["metrics"][0]["changes"][0]["verdict"], c.Word);
  }
  // Faster is the mirror image: a step down of the same size.
  const std::vector<RunRecord> down = Series(30, [step](std::size_t i) { return i >= 15 ? -step : 0.0; });
  // A step down of the same size. Its ends are negative, so negating them below gives the band
  // widths that mirror the slower cases: half the near end, the estimate, and just beyond the far
  // end.
  const HistoryChange fell = AnalyseHistory(down, HistoryOptions{}).Metrics.at(0).Changes.at(0);
  HistoryOptions options;
  options.Threshold = -fell.ChangeHigh / 2;
  EXPECT_EQ(AnalyseHistory(down, options).Metrics.at(0).Changes.at(0).Kind, Verdict::kFaster);
  options.Threshold = -fell.Change;
  EXPECT_EQ(AnalyseHistory(down, options).Metrics.at(0).Changes.at(0).Kind, Verdict::kUndecided);
  options.Threshold = -fell.ChangeLow * 1.01;
  EXPECT_EQ(AnalyseHistory(down, options).Metrics.at(0).Changes.at(0).Kind, Verdict::kUnchanged);
}

TEST(HistoryOrder, TheRunsStartsOrderThemWhateverOrderTheyCameIn) {
  const double step = std::log(1.6);
  // Runs are ordered by their starts. The reversed and the rotated inputs must both give
  // byte-identical JSON.
  std::vector<RunRecord> runs = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
  const std::string expected = HistoryJson(AnalyseHistory(runs, HistoryOptions{}), "1").dump();
  std::reverse(runs.begin(), runs.end());
  EXPECT_EQ(HistoryJson(AnalyseHistory(runs, HistoryOptions{}), "1").dump(), expected);
  std::rotate(runs.begin(), runs.begin() + 7, runs.end());
  const History history = AnalyseHistory(runs, HistoryOptions{});
  EXPECT_EQ(HistoryJson(history, "1").dump(), expected);
  // History.Runs comes out in start order whatever order the input had.
  EXPECT_EQ(history.Runs.front().Source, "e/000.json");
  EXPECT_EQ(history.Runs.back().Source, "e/029.json");
}

TEST(HistoryInput, ADocumentNamedTwiceIsOneRun) {
  std::vector<RunRecord> runs = Series(12, [](std::size_t) { return 0.0; });
  // A copy of run 3 under another name, inserted first, so it precedes the original in the input.
  RunRecord again = runs[3];
  again.Source = "copy/003.json";
  runs.insert(runs.begin(), again);
  const History history = AnalyseHistory(runs, HistoryOptions{});
  EXPECT_EQ(history.Runs.size(), 12U);
  ASSERT_EQ(history.Duplicates.size(), 1U);
  // The first name in order is kept, whichever came first on the command line.
  EXPECT_EQ(history.Duplicates[0].first, "e/003.json");
  EXPECT_EQ(history.Duplicates[0].second, "copy/003.json");
  // A duplicate raises only the same-document warning and takes nothing else from the count of
  // runs.
  EXPECT_EQ(Codes(history), std::vector<std::string>{"same-document"});
}

// Each spoiling gives exactly the listed warning codes, number of runs kept and first runs after.
TEST(HistoryInput, EachFaultOfTheInputIsNamed) {
  const double step = std::log(1.6);
  struct Case {
    const char* Name;
    std::function<void(std::vector<RunRecord>&)> Spoil;
    std::vector<std::string> Codes;
    std::size_t Runs;
    std::vector<std::size_t> Changes;
  };
  // A run without a readable start is dropped, so 29 runs remain and the step at index 15 moves to
  // 14. A start with an offset instead of "Z" counts as no start. Two runs sharing a start and
  // mixed format versions keep all 30 runs.
  const Case cases[] = {
      {"a run without a start",
       [](std::vector<RunRecord>& runs) { runs[4].Start = ""; },
       {"no-start"},
       29,
       {14}},
      {"a start that is not UTC",
       [](std::vector<RunRecord>& runs) { runs[4].Start = "2026-01-05T06:00:00+01:00"; },
       {"no-start"},
       29,
       {14}},
      {"two runs with one start",
       [](std::vector<RunRecord>& runs) { runs[7].Start = runs[6].Start; },
       {"same-start"},
       30,
       {15}},
      {"versions 1 and 2 mixed",
       [](std::vector<RunRecord>& runs) { runs[2].FormatVersion = 1; },
       {"format-versions-mixed"},
       30,
       {15}},
      {"a metric some runs lack",
       [](std::vector<RunRecord>& runs) {
         // The comma joins the push and the rename in the loop's one statement, so each of runs
         // 0..2 gains an OpenHandle series. Three runs of it give both metric-sets-differ and
         // too-few-runs.
         for (std::size_t i = 0; i < 3; ++i)
           runs[i].Metrics.push_back(runs[i].Metrics[0]), runs[i].Metrics.back().Name = "OpenHandle";
       },
       {"metric-sets-differ", "too-few-runs"},
       30,
       {15}},
      {"fewer runs than two segments",
       [](std::vector<RunRecord>& runs) { runs.resize(9); },
       {"too-few-runs"},
       9,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<RunRecord> runs = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
    c.Spoil(runs);
    const History history = AnalyseHistory(runs, HistoryOptions{});
    EXPECT_EQ(Codes(history), c.Codes);
    EXPECT_EQ(history.Runs.size(), c.Runs);
    EXPECT_EQ(FirstRunsAfter(history), c.Changes);
  }
}

// A metric some run timed at one iteration a cycle is named with the comparison's words and advice, in
// the text and in the document, whichever stretch that run is in; two iterations a cycle is no warning.
TEST(HistoryInput, OneIterationPerCycleIsWarnedOfAsTheComparisonWarns) {
  // Scales each cycle's seconds by new over old iterations, so the time per iteration and the
  // level stay the same. It dereferences every cycle's time, so all must be present, as Series
  // makes them.
  const auto timedAt = [](RunRecord& run, std::int64_t iterations) {
    MetricRecord& metric = run.Metrics[0];
    for (std::optional<double>& seconds : metric.CycleSeconds)
      *seconds *= static_cast<double>(iterations) / static_cast<double>(metric.IterationsPerCycle);
    // Set after the scaling, because the scaling reads the old count.
    metric.IterationsPerCycle = iterations;
  };
  struct Case {
    const char* Name;
    std::function<void(std::vector<RunRecord>&)> Change;
    std::vector<std::string> Codes;
  };
  const Case cases[] = {
      {"two iterations a cycle",
       [&timedAt](std::vector<RunRecord>& runs) {
         for (RunRecord& run : runs) timedAt(run, 2);
       },
       {}},
      {"one iteration a cycle",
       [&timedAt](std::vector<RunRecord>& runs) {
         for (RunRecord& run : runs) timedAt(run, 1);
       },
       {"one-iteration-per-cycle"}},
      {"one in the first stretch only",
       [&timedAt](std::vector<RunRecord>& runs) {
         // Only runs 0..11 drop to one iteration. That also changes a setting at run 12, so
         // settings-changed comes before the warning.
         for (std::size_t i = 0; i < 12; ++i) timedAt(runs[i], 1);
       },
       {"settings-changed", "one-iteration-per-cycle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<RunRecord> runs = Series(30, [](std::size_t) { return 0.0; });
    c.Change(runs);
    const History history = AnalyseHistory(runs, HistoryOptions{});
    ASSERT_EQ(Codes(history), c.Codes);
    if (c.Codes.empty()) continue;
    // The one-iteration warning is last in every case that has it, as the codes above show.
    const HistoryWarning& warning = history.Warnings.back();
    std::vector<const RunRecord*> all;
    for (const RunRecord& run : runs) all.push_back(&run);
    // The message must equal the comparison's own warning built from all runs, the same words and
    // advice.
    EXPECT_EQ(warning.Message, OneIterationWarning(all)->Message);
    EXPECT_EQ(warning.Message.rfind("Memory ran one iteration per cycle in some run", 0), 0U)
        << warning.Message;
    EXPECT_NE(HistoryText(history).find("  one-iteration-per-cycle: Memory ran one iteration per cycle"),
              std::string::npos);
    const auto document = HistoryJson(history, "1");
    EXPECT_EQ(document["warnings"].back()["code"], "one-iteration-per-cycle");
    EXPECT_EQ(document["warnings"].back()["message"], warning.Message);
  }
}

// Runs 12..23 start 60 days later and at twice the level. Each side of the gap is searched alone
// and neither holds a step.
TEST(HistoryInput, NoChangeIsFoundInAGapAlone) {
  // Two months apart, the level doubled: searched as two stretches, neither of which changes.
  std::vector<RunRecord> runs;
  for (std::size_t i = 0; i < 24; ++i) {
    // Runs 0..11 fall on days 0..11 and runs 12..23 on days 72..83.
    const int day = static_cast<int>(i) + (i >= 12 ? 60 : 0);
    runs.push_back(LevelRun(i, Noise(i) + (i >= 12 ? std::log(2.0) : 0.0), DayStart(day)));
  }
  const History history = AnalyseHistory(runs, HistoryOptions{});
  EXPECT_EQ(Codes(history), std::vector<std::string>{"gap"});
  EXPECT_EQ(history.Stretches, 2U);
  EXPECT_EQ(history.SeriesSearched, 2U);
  EXPECT_TRUE(FirstRunsAfter(history).empty());
  EXPECT_NE(
      history.Warnings[0].Message.find("61 days from 2026-01-12T06:00:00.000Z to 2026-03-14T06:00:00.000Z"),
      std::string::npos)
      << history.Warnings[0].Message;
  // The same runs a day apart: the step is a change.
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i].Start = DayStart(static_cast<int>(i));
  EXPECT_EQ(FirstRunsAfter(AnalyseHistory(runs, HistoryOptions{})), std::vector<std::size_t>{12});
}

// Agents present on both sides of a change are compared by version; agents only after it appeared,
// and agents only before it are gone.
TEST(HistoryAgents, TheAgentsThatCameWithAChangeAreNamed) {
  const double step = std::log(1.6);
  std::vector<RunRecord> runs = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    AddAgent(runs[i], 10, "C:\\Tools\\Scanner.exe", i < 15 ? "1.0.0.0" : "2.0.0.0", {{"Memory", 4}});
    // The new agent is in runs 16..29, which is 14 of the 15 runs after the change.
    if (i >= 16) AddAgent(runs[i], 11, "C:\\New\\Agent.exe", "3.1.0.0", {{"Memory", 1}});
    if (i < 15 && i % 2 == 0) AddAgent(runs[i], 12, "C:\\Old\\Gone.exe", "", {{"Memory", 1}});
    // A differently cased image seen once after the change stops Gone.exe from counting as gone,
    // so image names match regardless of case.
    if (i == 20) AddAgent(runs[i], 13, "C:\\Old\\gone.exe", "", {});  // back once, in another case: not gone
    if (i == 3) {
      AddAgent(runs[i], 14, "C:\\Self\\metrics.exe", "1.2.0.0", {});
      runs[i].Agents.back().ThisProgram = true;
    }
  }
  const History history = AnalyseHistory(runs, HistoryOptions{});
  ASSERT_EQ(history.Metrics.at(0).Changes.size(), 1U);
  const HistoryChange& change = history.Metrics[0].Changes[0];
  ASSERT_EQ(change.Appeared.size(), 1U);
  EXPECT_EQ(change.Appeared[0].Image, "C:\\New\\Agent.exe");
  EXPECT_EQ(change.Appeared[0].Versions, std::set<std::string>{"3.1.0.0"});
  // Runs counts the runs after the change that hold the agent: 14, not 15.
  EXPECT_EQ(change.Appeared[0].Runs, 14U);
  EXPECT_TRUE(change.Gone.empty());
  ASSERT_EQ(change.VersionsChanged.size(), 1U);
  EXPECT_EQ(change.VersionsChanged[0].Image, "C:\\Tools\\Scanner.exe");
  EXPECT_EQ(change.VersionsChanged[0].Before, std::set<std::string>{"1.0.0.0"});
  EXPECT_EQ(change.VersionsChanged[0].After, std::set<std::string>{"2.0.0.0"});

  // Without run 20's visit the old agent is gone, in 8 of the 15 runs before.
  for (AgentRecord& agent : runs[20].Agents) agent.Image = "C:\\Elsewhere\\other.exe";
  const History without = AnalyseHistory(runs, HistoryOptions{});
  const HistoryChange& again = without.Metrics.at(0).Changes.at(0);
  ASSERT_EQ(again.Gone.size(), 1U);
  EXPECT_EQ(again.Gone[0].Image, "C:\\Old\\Gone.exe");
  // Gone.exe was in the even runs 0, 2, …, 14: 8 of the 15 before. The agent marked ThisProgram in
  // run 3 is not listed as gone.
  EXPECT_EQ(again.Gone[0].Runs, 8U);
  // Gone.exe carried an empty version, so no version is listed.
  EXPECT_TRUE(again.Gone[0].Versions.empty());
}

TEST(HistoryAgents, VersionOneRunsChangeNoVersion) {
  const double step = std::log(1.6);
  std::vector<RunRecord> runs = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    AddAgent(runs[i], 10, "C:\\Tools\\Scanner.exe", i < 15 ? "" : "2.0.0.0", {{"Memory", 4}});
    if (i < 15) runs[i].FormatVersion = 1;
  }
  const History history = AnalyseHistory(runs, HistoryOptions{});
  const HistoryChange& change = history.Metrics.at(0).Changes.at(0);
  EXPECT_TRUE(change.VersionsChanged.empty());
  EXPECT_TRUE(change.Appeared.empty());
  EXPECT_EQ(Codes(history), std::vector<std::string>{"format-versions-mixed"});
}

TEST(HistoryTimes, UtcSecondsReadsTheProgramsOwnForm) {
  // Only the program's form "YYYY-MM-DDTHH:MM:SS.mmmZ" is read, including its milliseconds.
  EXPECT_EQ(UtcSeconds("1970-01-01T00:00:00.000Z"), 0.0);
  EXPECT_EQ(UtcSeconds("2026-12-13T03:53:48.594Z"), 1797134028.594);
  // From 2024-02-28 to 2024-03-01 is two days, crossing the leap day.
  EXPECT_EQ(UtcSeconds("2024-03-01T00:00:00.000Z").value() - UtcSeconds("2024-02-28T00:00:00.000Z").value(),
            2 * 86400.0);
  EXPECT_FALSE(UtcSeconds("2026-12-13 03:53:48"));
  EXPECT_FALSE(UtcSeconds(""));
  EXPECT_EQ(DayStart(0), "2026-01-01T06:00:00.000Z");
  EXPECT_EQ(DayStart(59), "2026-03-01T06:00:00.000Z");
  // Round trips hold before 1970 and at both ends of four-digit years, down to the millisecond.
  for (const char* text :
       {"2026-12-13T03:53:48.594Z", "1970-01-01T00:00:00.000Z", "2024-02-29T23:59:59.999Z",
        "1969-12-31T23:59:59.001Z", "0001-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z"})
    EXPECT_EQ(UtcText(*UtcSeconds(text)), text);
}

// A setting or the machine changing at the step's run splits the history into stretches, so the
// step is never reported as a change.
TEST(HistoryBoundaries, AChangeOfSettingsOrMachineIsABoundaryNeverAChange) {
  // The level steps by +60 % at run 16, where one setting or the machine changes too: two stretches, the
  // change named with its run, no change point. Unchanged settings: the step is a change.
  const double step = std::log(1.6);
  struct Case {
    const char* Name;
    std::function<void(RunRecord&)> Change;
    const char* Code;  // "" where the history is one stretch
    const char* Said;
  };
  const Case cases[] = {
      {"nothing changes", [](RunRecord&) {}, "", ""},
      {"detection mode", [](RunRecord& run) { run.DetectionMode = true; }, "settings-changed",
       "detection mode (-det) off to on"},
      {"duration mode", [](RunRecord& run) { run.DurationSeconds = 60; }, "settings-changed",
       "duration (-d) off to on"},
      {"sampling", [](RunRecord& run) { run.Sampling = false; }, "settings-changed",
       "agent sampling (-tn) on to off"},
      {"low priority", [](RunRecord& run) { run.LowPriority = true; }, "settings-changed",
       "low priority (-p) off to on"},
      {"iterations per cycle",
       [](RunRecord& run) {
         run.Metrics[0].IterationsPerCycle = 20;
         for (std::optional<double>& seconds : run.Metrics[0].CycleSeconds) *seconds *= 2;
       },
       "settings-changed", "iterations per cycle of Memory 10 to 20"},
      {"program version", [](RunRecord& run) { run.ProgramVersion = "1.2.1"; }, "settings-changed",
       "program version 1.2.0 to 1.2.1"},
      {"emulation layer", [](RunRecord& run) { run.EmulationLayer = "Wine 8.0"; }, "settings-changed",
       "emulation layer none to Wine 8.0"},
      {"processor model", [](RunRecord& run) { run.ProcessorModel = "Other CPU"; }, "machine-changed",
       "processor model Example CPU @ 3.00GHz to Other CPU"},
      {"logical processors", [](RunRecord& run) { run.LogicalProcessors = 64; }, "machine-changed",
       "logical processors 8 to 64"},
      {"Windows version", [](RunRecord& run) { run.WindowsVersion = "10.0.22631"; }, "machine-changed",
       "Windows version 10.0.19045 to 10.0.22631"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<RunRecord> runs = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
    // The change applies to runs 15..29, the same runs that step up.
    for (std::size_t i = 15; i < runs.size(); ++i) c.Change(runs[i]);
    const History history = AnalyseHistory(runs, HistoryOptions{});
    if (std::string(c.Code).empty()) {
      EXPECT_EQ(FirstRunsAfter(history), std::vector<std::size_t>{15});
      EXPECT_EQ(history.Stretches, 1U);
      EXPECT_TRUE(history.Warnings.empty());
      continue;
    }
    EXPECT_TRUE(FirstRunsAfter(history).empty());
    EXPECT_FALSE(history.AnySlower());
    EXPECT_EQ(history.Stretches, 2U);
    // Stretches are numbered from 0 in start order, and run 15 opens the second.
    EXPECT_EQ(history.Runs[14].Stretch, 0U);
    EXPECT_EQ(history.Runs[15].Stretch, 1U);
    EXPECT_EQ(history.SeriesSearched, 2U);
    ASSERT_EQ(Codes(history), std::vector<std::string>{c.Code});
    const std::string& message = history.Warnings[0].Message;
    // The message numbers runs from 1 ("run 16"), while the index and the JSON's "run" start at 0
    // (15).
    EXPECT_NE(message.find("from run 16 (e/015.json, started 2026-01-16T06:00:00.000Z): " +
                           std::string(c.Said) + ". The history is searched as 2 stretches apart"),
              std::string::npos)
        << message;
    const auto document = HistoryJson(history, "1");
    const auto& warning = document["warnings"][0];
    EXPECT_EQ(warning["code"], c.Code);
    ASSERT_EQ(warning["runs"].size(), 1U);
    EXPECT_EQ(warning["runs"][0]["run"], 15);
    EXPECT_EQ(warning["runs"][0]["source"], "e/015.json");
    EXPECT_NE(HistoryText(history).find(std::string(c.Code) + ": "), std::string::npos);
  }
}

TEST(HistoryBoundaries, WhatAReportDoesNotRecordOrAFittedPlanIsNoChange) {
  const double step = std::log(1.6);
  std::vector<RunRecord> runs = Series(30, [step](std::size_t i) { return i >= 15 ? step : 0.0; });
  // Version-1 reports in the middle record neither processor model nor emulation layer: unknown is no
  // change, and the runs after them are compared with the last run that recorded them.
  for (std::size_t i = 10; i < 20; ++i) {
    runs[i].FormatVersion = 1;
    runs[i].ProcessorModel.reset();
  }
  // With a duration in detection mode every run fits its own iterations.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].DurationSeconds = 60;
    runs[i].DetectionMode = true;
    runs[i].Metrics[0].IterationsPerCycle = 10 + static_cast<std::int64_t>(i % 3);
  }
  const History history = AnalyseHistory(runs, HistoryOptions{});
  EXPECT_EQ(Codes(history), std::vector<std::string>{"format-versions-mixed"});
  EXPECT_EQ(history.Stretches, 1U);
  // A machine that differs only across the version-1 runs still changed.
  for (std::size_t i = 20; i < runs.size(); ++i) runs[i].ProcessorModel = "Other CPU";
  const History other = AnalyseHistory(runs, HistoryOptions{});
  EXPECT_EQ(Codes(other), (std::vector<std::string>{"machine-changed", "format-versions-mixed"}));
  EXPECT_EQ(other.MachineChangedAt, std::vector<std::size_t>{20});
}

// Three boundaries give four stretches. Both settings changes share one warning, in order, and the
// machine change gets its own.
TEST(HistoryBoundaries, EveryChangeIsNamedWithItsRun) {
  // Two changes of settings and one of machine: each named, in order, with its run; three boundaries.
  std::vector<RunRecord> runs = Series(40, [](std::size_t) { return 0.0; });
  for (std::size_t i = 10; i < 40; ++i) runs[i].ProgramVersion = "1.3.0";
  for (std::size_t i = 20; i < 40; ++i) runs[i].LowPriority = true;
  for (std::size_t i = 30; i < 40; ++i) runs[i].LogicalProcessors = 2;
  const History history = AnalyseHistory(runs, HistoryOptions{});
  EXPECT_EQ(history.Stretches, 4U);
  EXPECT_EQ(history.SettingsChangedAt, (std::vector<std::size_t>{10, 20}));
  EXPECT_EQ(history.MachineChangedAt, std::vector<std::size_t>{30});
  ASSERT_EQ(Codes(history), (std::vector<std::string>{"settings-changed", "machine-changed"}));
  EXPECT_NE(
      history.Warnings[0].Message.find("from run 11 (e/010.json, started 2026-01-11T06:00:00.000Z): program "
                                       "version 1.2.0 to 1.3.0; from run 21 (e/020.json, started "
                                       "2026-01-21T06:00:00.000Z): low priority (-p) off to on."),
      std::string::npos)
      << history.Warnings[0].Message;
}

// The change's runs are counted and numbered within the later stretch only.
TEST(HistoryBoundaries, AChangeAfterAGapNamesItsOwnRuns) {
  // 12 runs, a gap of two months, then 30 runs with a step of +60 % at their 16th: the change is the later
  // stretch's, and every run it names (first after, first before, last after) is of that stretch, in the
  // text and in the JSON alike.
  const double step = std::log(1.6);
  std::vector<RunRecord> runs;
  for (std::size_t i = 0; i < 42; ++i) {
    // Runs 12..41 fall on days 72..101, and the step starts at run 27, the later stretch's 16th.
    const int day = static_cast<int>(i) + (i >= 12 ? 60 : 0);
    runs.push_back(LevelRun(i, Noise(i) + (i >= 27 ? step : 0.0), DayStart(day)));
  }
  const History history = AnalyseHistory(runs, HistoryOptions{});
  EXPECT_EQ(Codes(history), std::vector<std::string>{"gap"});
  EXPECT_EQ(history.GapsAt, std::vector<std::size_t>{12});
  ASSERT_EQ(history.Metrics.at(0).Changes.size(), 1U);
  const HistoryChange& change = history.Metrics[0].Changes[0];
  EXPECT_EQ(change.FirstRunAfter, 27U);
  EXPECT_EQ(change.FirstRunBefore, 12U);
  EXPECT_EQ(change.LastRunAfter, 41U);
  EXPECT_EQ(change.RunsBefore, 15U);
  EXPECT_EQ(change.RunsAfter, 15U);
  const std::string text = HistoryText(history);
  // The text numbers from 1: run 28 first after, run 13 first before, run 42 last after. Run 27's
  // start is DayStart(27 + 60).
  EXPECT_NE(text.find("] from run 28, e/027.json (started " + DayStart(87) +
                      ")\n    15 runs before (from run 13), 15 after (to run 42)"),
            std::string::npos)
      << text;
  const auto json = HistoryJson(history, "1")["metrics"][0]["changes"][0];
  EXPECT_EQ(json["firstRunAfter"],
            (HistoryDocumentJson{{"run", 27}, {"source", "e/027.json"}, {"start", DayStart(87)}}));
  EXPECT_EQ(json["firstRunBefore"],
            (HistoryDocumentJson{{"run", 12}, {"source", "e/012.json"}, {"start", DayStart(72)}}));
  EXPECT_EQ(json["lastRunAfter"],
            (HistoryDocumentJson{{"run", 41}, {"source", "e/041.json"}, {"start", DayStart(101)}}));
  EXPECT_EQ(json["runsBefore"], 15);
  EXPECT_EQ(json["runsAfter"], 15);
}

TEST(HistoryBoundaries, RunsExactlyTheGapApartAreOneStretch) {
  // The second run's start against the first's: at most the gap is one stretch, beyond it by the
  // smallest step a start can take (a millisecond) two.
  const double limit = kGapDays * 86400.0;
  struct Case {
    const char* Name;
    double Apart;  // seconds
    std::size_t Stretches;
  };
  const Case cases[] = {
      {"a day", 86400.0, 1},
      {"a millisecond within the gap", limit - 0.001, 1},
      {"exactly the gap", limit, 1},
      {"a millisecond beyond the gap", limit + 0.001, 2},
      {"a day beyond", limit + 86400.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<RunRecord> runs = Series(20, [](std::size_t) { return 0.0; });
    // Runs 0..9 a minute apart, then 10..19 a minute apart from `Apart` after run 9.
    const double first = *UtcSeconds(DayStart(0));
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const double minutes = static_cast<double>(i) * 60.0;
      runs[i].Start = UtcText(first + minutes + (i >= 10 ? c.Apart - 60.0 : 0.0));
    }
    const History history = AnalyseHistory(runs, HistoryOptions{});
    EXPECT_EQ(history.Stretches, c.Stretches);
    // Run 10 lies in stretch 0 when there is one stretch, and in stretch 1 when the gap splits it.
    EXPECT_EQ(history.Runs.at(10).Stretch, c.Stretches - 1);
    EXPECT_EQ(Codes(history),
              c.Stretches == 1 ? std::vector<std::string>{} : std::vector<std::string>{"gap"});
    EXPECT_EQ(history.SeriesSearched, c.Stretches);
    EXPECT_EQ(history.GapsAt, c.Stretches == 1 ? std::vector<std::size_t>{} : std::vector<std::size_t>{10});
  }
}

// Runs are one only when every figure matches exactly. A single double, an argument, a start, a
// count or an agent's version that differs makes two runs.
TEST(HistoryInput, RunsThatDifferInTheLeastStepOfOneFigureAreTwoRuns) {
  // A run and a copy under another name are one run; a copy that differs in the least step of any one
  // figure is another run, read as such.
  struct Case {
    const char* Name;
    std::function<void(RunRecord&)> Change;
    std::size_t Runs;
  };
  const Case cases[] = {
      {"nothing", [](RunRecord&) {}, 12},
      {"a cycle's time to the next double",
       [](RunRecord& run) {
         std::optional<double>& seconds = run.Metrics[0].CycleSeconds[2];
         seconds = std::nextafter(*seconds, 1.0);
       },
       13},
      {"a cycle's time to the double before",
       [](RunRecord& run) {
         std::optional<double>& seconds = run.Metrics[0].CycleSeconds[0];
         seconds = std::nextafter(*seconds, 0.0);
       },
       13},
      {"a cycle without a time", [](RunRecord& run) { run.Metrics[0].CycleSeconds[1].reset(); }, 13},
      {"an argument", [](RunRecord& run) { run.Arguments.back() = "-statt"; }, 13},
      {"an argument more", [](RunRecord& run) { run.Arguments.emplace_back(""); }, 13},
      {"the program's version", [](RunRecord& run) { run.ProgramVersion = "1.2.1"; }, 13},
      {"the start by a millisecond",
       [](RunRecord& run) { run.Start = UtcText(*UtcSeconds(run.Start) + 0.001); }, 13},
      {"the iterations per cycle", [](RunRecord& run) { ++run.Metrics[0].IterationsPerCycle; }, 13},
      {"an agent's version",
       [](RunRecord& run) { AddAgent(run, 10, "C:\\Tools\\Scanner.exe", "1.0.0.1", {}); }, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<RunRecord> runs = Series(12, [](std::size_t) { return 0.0; });
    for (RunRecord& run : runs) {
      // Only the agent case gives every run the scanner at 1.0.0.0. The copy then drops it and
      // gets it back at 1.0.0.1.
      if (std::string(c.Name) == "an agent's version")
        AddAgent(run, 10, "C:\\Tools\\Scanner.exe", "1.0.0.0", {});
    }
    RunRecord copy = runs[5];
    copy.Source = "copy/005.json";
    if (std::string(c.Name) == "an agent's version") copy.Agents.clear();
    c.Change(copy);
    runs.push_back(copy);
    const History history = AnalyseHistory(runs, HistoryOptions{});
    EXPECT_EQ(history.Runs.size(), c.Runs);
    // Twelve base runs plus the copy make 13 inputs, and each input not kept as a run is one
    // duplicate.
    EXPECT_EQ(history.Duplicates.size(), 13 - c.Runs);
  }
}
