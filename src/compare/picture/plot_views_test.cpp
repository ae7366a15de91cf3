/*
 * Checks the JSON that the plot builders return, looked up through layer names and their
 * "data"/"values" arrays, so renaming a layer or moving its rows breaks these tests. The strip
 * plot is checked on the sample comparison's cycles and medians, and the log-scale rule on its
 * threshold cases and one summary. The forest plot is checked on a hand-built two-side comparison
 * for its rows, labels, noise band, axis ends and ticks. The agent grid is checked for its cells,
 * suspect flags and null result. The expected numbers rest on the contents of SampleComparison,
 * Summarise and FixtureRun.
 */
#include "compare/picture/plot_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "comparison_lookup.h"
#include "picture_sample.h"
#include "report_fixtures.h"

namespace {

using json = PlotDocument;

// Returns the first layer with that name. On a miss it records a non-fatal failure and returns the
// plot itself, so the returned reference still points at a live object.
const json& Layer(const json& plot, const std::string& name) {
  for (const json& layer : plot.at("layer")) {
    if (layer.contains("name") && layer.at("name") == name) return layer;
  }
  ADD_FAILURE() << "no layer " << name;
  return plot;
}

// Every cycle with a time is a point of its side, in the unit the metric reads best in; each side's
// median is marked.
TEST(MetricStripPlot, APointPerCycleWithATimeInTheMetricsUnitAndTheMedians) {
  const Comparison comparison = SampleComparison();
  struct Case {
    const char* metric;
    double scale;
    const char* unit;
    std::vector<double> baseline, candidate;  // the points' times, in the unit
  };
  // Expected times are in the metric's display unit, with scale as the factor applied to the
  // Median fields: CreateFile uses 1e6 and µs, CreateProcess uses 1e3 and ms. Points are compared
  // index by index, so the plot must list each side's cycles in a fixed order.
  const Case cases[] = {
      {"CreateFile", 1e6, "µs", {120, 130, 140}, {121, 131, 126, 122, 132}},
      {"CreateProcess",
       1e3,
       "ms",
       {60, 61, 62, 63, 64, 65},
       {78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metric);
    const MetricComparison& metric = MetricOf(comparison, c.metric);
    const json plot = MetricStripPlot(comparison, metric);
    std::map<std::string, std::vector<double>> points;
    std::map<std::string, std::vector<int>> reports;
    for (const json& point : plot.at("data").at("values")) {
      const std::string side = point.at("side").get<std::string>();
      points[side].push_back(point.at("t").get<double>());
      reports[side].push_back(point.at("report").get<int>());
    }
    ASSERT_EQ(points["baseline"].size(), c.baseline.size());
    ASSERT_EQ(points["candidate"].size(), c.candidate.size());
    for (std::size_t i = 0; i < c.baseline.size(); ++i)
      EXPECT_NEAR(points["baseline"][i], c.baseline[i], 1e-9);
    for (std::size_t i = 0; i < c.candidate.size(); ++i)
      EXPECT_NEAR(points["candidate"][i], c.candidate[i], 1e-9);
    // The candidate's first point comes from report 1 and its last from report 2, so its cycles
    // are listed report by report.
    EXPECT_EQ(reports["candidate"].front(), 1);
    EXPECT_EQ(reports["candidate"].back(), 2);
    EXPECT_EQ(plot.at("encoding").at("x").at("title"), std::string("time per iteration (") + c.unit + ")");
    // The y domain fixes the order of the sides: baseline first, then candidate.
    EXPECT_EQ(plot.at("encoding").at("y").at("scale").at("domain"), json::array({"baseline", "candidate"}));

    const json& medians = Layer(plot, "median").at("data").at("values");
    // One median tick per side, baseline first, each equal to the metric's Median times the case's
    // scale within 1e-3.
    ASSERT_EQ(medians.size(), 2U);
    EXPECT_NEAR(medians[0].at("t").get<double>(), metric.Baseline.Median * c.scale, 1e-3);
    EXPECT_NEAR(medians[1].at("t").get<double>(), metric.Candidate.Median * c.scale, 1e-3);
    EXPECT_EQ(Layer(plot, "cycles").at("mark").at("type"), "point");
  }
}

TEST(MetricStripPlot, ALogScaleWhereTheSpreadCallsForIt) {
  struct Case {
    double smallest, largest;
    bool log;
  };
  // The cases trace kLogScaleSpread. 9.99 / 1 falls short of 10, so linear. 10 / 1 reaches it
  // exactly, so log. 3e-4 / 2e-5 is 15, so log. A smallest of 0 gives linear. 0.09 / 0.06 is 1.5,
  // so linear.
  const Case cases[] = {
      {1, 9.99, false}, {1, 10, true}, {2e-5, 3e-4, true}, {0, 5, false}, {0.06, 0.09, false}};
  for (const Case& c : cases)
    EXPECT_EQ(WantsLogScale(c.smallest, c.largest), c.log) << c.smallest << " " << c.largest;

  // One cycle of CreateWindow twenty times the others: its strip is on a log scale, and says so.
  const Comparison summary =
      Summarise({FixtureRun("a.json", {{"CreateWindow", {0.003, 0.0031, 0.06, 0.0029}}})}, {});
  // 0.06 / 0.0029 is about 20.7, at least 10, so log scale. A summary of a single run has one
  // side, named "runs", in place of baseline and candidate.
  const json plot = MetricStripPlot(summary, summary.Metrics[0]);
  EXPECT_EQ(plot.at("encoding").at("x").at("scale").at("type"), "log");
  EXPECT_EQ(plot.at("encoding").at("x").at("title"), "time per iteration (ms, log scale)");
  EXPECT_EQ(plot.at("encoding").at("y").at("scale").at("domain"), json::array({"runs"}));
}

// A row per metric, the compared ones with their estimate and interval as log ratios (an unbounded end,
// or one beyond +10000 %, reaching the edge of the axis, drawn open), every one with its verdict in
// words; the axis's ticks at round percentages within its ends, labelled as percentages.
TEST(ForestPlot, ARowPerMetricWithTheVerdictInWords) {
  // Only the fields the forest plot reads are set. A threshold of 0.05 makes the noise band run
  // from ln(0.95) to ln(1.05).
  Comparison comparison;
  comparison.TwoSides = true;
  comparison.Options.Threshold = 0.05;
  auto metric = [](const char* name, Verdict verdict, double change, std::optional<double> low,
                   std::optional<double> high) {
    MetricComparison m;
    m.Name = name;
    m.Compared = verdict != Verdict::kNotCompared;
    m.HasP = m.Compared;
    m.Outcome = verdict;
    m.Change = change;
    m.ChangeLow = low;
    m.ChangeHigh = high;
    return m;
  };
  // Covers each verdict, a missing low end (Memory), a metric not compared (UDPSend) and a high
  // end of 8.2e43 far past the +10000 % cap.
  comparison.Metrics = {metric("CreateProcess", Verdict::kSlower, 0.30, 0.21, 0.40),
                        metric("Memory", Verdict::kUndecided, 0.02, std::nullopt, 0.60),
                        metric("OpenHandle", Verdict::kUnchanged, 0.001, -0.02, 0.03),
                        metric("UDPSend", Verdict::kNotCompared, 0, std::nullopt, std::nullopt),
                        metric("LoadDLL", Verdict::kFaster, -0.25, -0.35, -0.15),
                        metric("CreateWindow", Verdict::kUndecided, 0.5, -0.2, 8.2e43)};
  const json forest = ForestPlot(comparison);
  const json& rows = forest.at("data").at("values");
  ASSERT_EQ(rows.size(), comparison.Metrics.size());
  // Each label holds the verdict, the change and its ends as percentages with one decimal. A
  // missing end reads "unbounded" and an end past the cap reads ">+10000 %".
  const char* labels[] = {
      "slower: +30.0 % (+21.0 % .. +40.0 %)", "undecided: +2.0 % (unbounded .. +60.0 %)",
      "unchanged: +0.1 % (-2.0 % .. +3.0 %)", "not compared: one side did not run it",
      "faster: -25.0 % (-35.0 % .. -15.0 %)", "undecided: +50.0 % (-20.0 % .. >+10000 %)"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("metric"), comparison.Metrics[i].Name);
    EXPECT_EQ(rows[i].at("label"), labels[i]);
  }
  // Changes are stored as ln(1 + change), so +30 % becomes ln 1.30 and its low end of +21 %
  // becomes ln 1.21.
  EXPECT_NEAR(rows[0].at("logChange").get<double>(), std::log(1.30), 1e-6);
  EXPECT_NEAR(rows[0].at("logLow").get<double>(), std::log(1.21), 1e-6);
  EXPECT_FALSE(rows[0].at("lowOpen").get<bool>());
  EXPECT_FALSE(rows[3].contains("logChange"));  // no point where nothing was compared

  const json& plot = forest.at("hconcat").at(0);
  const json& band = Layer(plot, "band");
  EXPECT_NEAR(band.at("data").at("values").at(0).at("from").get<double>(), std::log(0.95), 1e-6);
  EXPECT_NEAR(band.at("data").at("values").at(0).at("to").get<double>(), std::log(1.05), 1e-6);
  const json& x = band.at("encoding").at("x");
  const json domain = x.at("scale").at("domain");
  EXPECT_TRUE(rows[1].at("lowOpen").get<bool>());
  // A missing low end is placed exactly at the axis's left edge and flagged lowOpen.
  EXPECT_DOUBLE_EQ(rows[1].at("logLow").get<double>(), domain.at(0).get<double>());
  // +8.2e43 % ends at the edge, drawn open, as +10000 % at most: the axis reaches ln(101) and a little.
  EXPECT_TRUE(rows[5].at("highOpen").get<bool>());
  EXPECT_DOUBLE_EQ(rows[5].at("logHigh").get<double>(), domain.at(1).get<double>());
  // The left edge lies below ln(0.65), the smallest finite low (LoadDLL's -35 %). The right edge
  // lies past ln(101), the +10000 % cap, but by less than a fifth.
  EXPECT_LT(domain.at(0).get<double>(), std::log(0.65));
  EXPECT_GT(domain.at(1).get<double>(), std::log(101.0));
  EXPECT_LT(domain.at(1).get<double>(), std::log(101.0) * 1.2);
  std::vector<double> ticks;
  for (const json& tick : x.at("axis").at("values"))
    ticks.push_back(std::round((std::exp(tick.get<double>()) - 1) * 1e4) / 100);
  // The list is compared exactly, so any round percentage added within the axis ends, or dropped
  // from them, fails this check.
  EXPECT_EQ(ticks, (std::vector<double>{-50, -25, -10, -5, 0, 5, 10, 25, 50, 100, 200, 500, 1000, 10000}));
  const json& words = forest.at("hconcat").at(1);
  EXPECT_EQ(words.at("name"), "verdicts");
  EXPECT_EQ(words.at("encoding").at("text").at("field"), "label");
}

// A cell per agent, metric and side; the suspect framed on the candidate's side only; every metric a
// column, those no agent correlated with too.
TEST(AgentGridPlot, SharesPerSideAndTheSuspectFramed) {
  const Comparison comparison = SampleComparison();
  ASSERT_EQ(MetricOf(comparison, "CreateProcess").Outcome, Verdict::kSlower);
  const json plot = AgentGridPlot(comparison);
  ASSERT_FALSE(plot.is_null());
  std::map<std::string, json> cells;
  for (const json& cell : plot.at("data").at("values")) {
    cells[cell.at("metric").get<std::string>() + "|" + cell.at("agent").get<std::string>() + "|" +
          cell.at("side").get<std::string>()] = cell;
  }
  // Three agent and metric pairs correlated, and each has a cell on both sides.
  EXPECT_EQ(cells.size(),
            6U);  // svchost with CreateFile and CreateProcess, guard with CreateProcess; two sides each
  const json& guard = cells["CreateProcess|guard.exe 2.1.0.0|candidate"];
  // Share is a percentage of the side's cycles: 11 of the candidate's 12 gives 91.67, shown as the
  // text "92".
  EXPECT_NEAR(guard.at("share").get<double>(), 100.0 * 11 / 12, 0.05);
  EXPECT_EQ(guard.at("text"), "92");
  EXPECT_TRUE(guard.at("suspect").get<bool>());
  EXPECT_FALSE(cells["CreateProcess|guard.exe 2.1.0.0|baseline"].at("suspect").get<bool>());
  // The baseline cell exists with share 0, because a pair gets cells on both sides once it
  // correlated on either one.
  EXPECT_DOUBLE_EQ(cells["CreateProcess|guard.exe 2.1.0.0|baseline"].at("share").get<double>(), 0.0);
  EXPECT_FALSE(cells["CreateProcess|svchost.exe 10.0.1|candidate"].at("suspect").get<bool>());
  EXPECT_NEAR(cells["CreateFile|svchost.exe 10.0.1|baseline"].at("share").get<double>(), 100.0 / 3, 0.05);
  // Both sides' subplots list the same metric columns in the same order, so the two grids line up.
  for (const json& side : plot.at("hconcat"))
    EXPECT_EQ(side.at("encoding").at("x").at("scale").at("domain"),
              json::array({"CreateFile", "CreateProcess"}));

  const Comparison quiet = Summarise({FixtureRun("a.json", {{"Memory", {0.001, 0.002}}})}, {});
  // In this summary no agent correlated with any metric, so the grid is null rather than an empty
  // plot.
  EXPECT_TRUE(AgentGridPlot(quiet).is_null());
}

}  // namespace
