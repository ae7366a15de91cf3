/*
 * Pins PlanRun and its helpers against command lines as typed. It covers the settle wait,
 * including NaN, negative and infinite factors, and each value handed to the driver. It also
 * covers the metrics taken from the catalogue in run order, and the report form together with what
 * that form implies.
 */
#include "run/run_plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/metric_catalogue.h"

namespace {

TEST(SettleWait, FactorTimesTwentyFiveAtLeastTen) {
  struct Case {
    double factor;
    bool collect;
    std::int32_t ms;
  };
  // Truncation, not rounding: 0.5 x 25 = 12.5 gives 12. Anything below 10 ms, including a negative
  // or NaN product, is raised to 10, and an overflowing product saturates instead of wrapping.
  const Case cases[] = {
      {1.0, true, 25},
      {0.5, true, 12},
      {0.2, true, 10},
      {0.1, true, 10},
      {4.0, true, 100},
      {10.0, true, 250},
      {1.0, false, 0},
      {-3.0, true, 10},
      {std::numeric_limits<double>::quiet_NaN(), true, 10},
      {1e300, true, std::numeric_limits<std::int32_t>::max()},
      {std::numeric_limits<double>::infinity(), true, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.ScaleFactor = c.factor;
    settings.CollectAgentActivity = c.collect;
    EXPECT_EQ(SettleWaitMs(settings), c.ms) << c.factor;
  }
}

// Parses with a fixed executable path and an empty priority callback, so a case's plan depends
// only on its arguments.
RunPlan PlanOf(std::vector<std::wstring> arguments) {
  return PlanRun(ParseCommandLine(arguments, L"C:\\metrics.exe", {}).Settings);
}

// What the driver hands each step, from the command line the user typed.
TEST(PlanRun, EachHandOffFromTheCommandLine) {
  struct Case {
    std::vector<std::wstring> arguments;
    int guardTries;
    std::int32_t settleWaitMs, cycles, durationSeconds;
    double factor;
    bool sampling, reportAll, detection, perIteration;
  };
  // Each case departs from the defaults of 4 cycles, factor 1 and a 25 ms settle wait. "-w" gives
  // 120 guard tries, "-x 0.5" gives a 12 ms wait after truncation, and "-tn" removes the wait
  // while keeping the factor.
  const Case cases[] = {
      {{L"C:", L"-t"}, 1, 25, 4, 0, 1.0, true, false, false, false},
      {{L"C:", L"-w", L"-x", L"0.5"}, 120, 12, 4, 0, 0.5, true, false, false, false},
      {{L"C:", L"-x", L"4", L"-c", L"8"}, 1, 100, 8, 0, 4.0, true, false, false, false},
      {{L"C:", L"-tn", L"-x", L"4"}, 1, 0, 4, 0, 4.0, false, false, false, false},
      {{L"C:", L"-ta", L"-det"}, 1, 25, 4, 0, 1.0, true, true, true, false},
      // A duration does not change the settle wait; the factor is kept but the plan ignores it.
      {{L"C:", L"-det", L"-d", L"20", L"-c", L"8", L"-x", L"0.1"},
       1,
       10,
       8,
       20,
       0.1,
       true,
       false,
       true,
       true},
      {{L"C:", L"-d", L"5"}, 1, 25, 4, 10, 1.0, true, false, false, true},
  };
  for (const Case& c : cases) {
    const RunPlan plan = PlanOf(c.arguments);
    SCOPED_TRACE(testing::Message() << "case with " << c.arguments.size() << " arguments, cycles "
                                    << c.cycles);
    EXPECT_EQ(plan.GuardTries, c.guardTries);
    EXPECT_EQ(plan.SettleWaitMs, c.settleWaitMs);
    EXPECT_EQ(plan.Cycles, c.cycles);
    EXPECT_EQ(plan.DurationSeconds, c.durationSeconds);
    EXPECT_EQ(plan.ScaleFactor, c.factor);
    EXPECT_EQ(plan.Sampling, c.sampling);
    EXPECT_EQ(plan.ReportAllAgents, c.reportAll);
    EXPECT_EQ(plan.DetectionMode, c.detection);
    EXPECT_EQ(plan.PerIterationTotals, c.perIteration);
  }
}

// The selection is checked against the catalogue once, here: the run's metrics are the catalogue's it
// names, in run order; a name outside it has no part in the run.
TEST(PlanRun, MetricsOfTheSelectionInRunOrder) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::vector<std::wstring> metrics;
  };
  // Names match exactly, so "memory" selects nothing. The result follows run order rather than
  // typed order, putting CreateFile before OpenHandle. A selection of unknown names leaves no
  // metrics, while naming none selects the whole catalogue.
  const Case cases[] = {
      {{L"C:", L"-det", L"-d", L"10", L"Memory"}, {L"Memory"}},
      {{L"C:", L"-det", L"-d", L"10", L"Memory", L"Bogus"}, {L"Memory"}},
      {{L"C:", L"OpenHandle", L"memory", L"CreateFile"}, {L"CreateFile", L"OpenHandle"}},
      {{L"C:", L"Bogus"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanOf(c.arguments).Metrics, c.metrics) << c.arguments.size();
  EXPECT_EQ(PlanOf({L"C:"}).Metrics.size(), kCatalogueSize);
}

TEST(PlanRun, ReportFormChosenOnce) {
  struct Case {
    std::vector<std::wstring> arguments;
    ReportForm form;
    bool planAsJson;
    bool printsBootSectorError, namesAgents;
  };
  // "-raw" yields the raw form whether it comes before or after "-t" or "-ta", and it turns the
  // dry-run plan into a line of counts. "-stats" gives the detailed form even alongside both
  // flags, and it is the one form that prints no boot-sector error and names agents.
  const Case cases[] = {
      {{L"C:"}, ReportForm::kSummary, true, true, false},
      {{L"C:", L"-t"}, ReportForm::kTabular, true, true, false},
      {{L"C:", L"-tn"}, ReportForm::kTabular, true, true, false},
      {{L"C:", L"-t", L"-raw"}, ReportForm::kRaw, false, true, false},
      {{L"C:", L"-raw", L"-ta"}, ReportForm::kRaw, false, true, false},
      {{L"C:", L"-r"}, ReportForm::kRaw, false, true, false},
      {{L"C:", L"-t", L"-stats", L"-raw"}, ReportForm::kDetailed, false, false, true},
      {{L"C:", L"-stats"}, ReportForm::kDetailed, true, false, true},
  };
  for (const Case& c : cases) {
    const RunPlan plan = PlanOf(c.arguments);
    EXPECT_EQ(plan.Form, c.form) << c.arguments.size();
    EXPECT_EQ(plan.PlanAsJson, c.planAsJson) << c.arguments.size();
    EXPECT_EQ(plan.PrintsBootSectorError, c.printsBootSectorError) << c.arguments.size();
    EXPECT_EQ(plan.NamesAgents, c.namesAgents) << c.arguments.size();
    EXPECT_FALSE(plan.DryRun);
  }
  // No case above sets DryRun; "-dryrun" does, and it combines with a form flag such as "-raw".
  EXPECT_TRUE(PlanOf({L"C:", L"-dryrun", L"-raw"}).DryRun);
}

}  // namespace
