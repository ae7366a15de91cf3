#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_form.h"
#include "run/command_line.h"

// Tries of the single-instance guard with "-w", a second apart; without it, one.
inline constexpr int kGuardTriesWhenWaiting = 120;

// How one run goes, decided once from its settings. The driver hands these values on and decides
// nothing itself, so each hand-off is pinned by the tests of this function.
struct RunPlan {
  // The metrics that run, in run order: the selection checked against the catalogue once, here. A name
  // outside it names no metric and has no part in the run (not even a share of a duration).
  std::vector<std::wstring> Metrics;
  int GuardTries = 1;             // 120 with "-w"
  std::int32_t SettleWaitMs = 0;  // slept before and after each metric; 0 without sampling
  std::int32_t Cycles = 0;
  bool Sampling = true;  // off with "-tn"
  bool ReportAllAgents = false;
  bool DetectionMode = false;
  std::int32_t DurationSeconds = 0;  // non-zero: the counts are fitted to it and the factor is ignored
  double ScaleFactor = 1.0;          // scales the base counts when no duration is given
  bool DryRun = false;               // print the plan, run nothing
  bool PlanAsJson = true;            // the dry run's form: a JSON object, or a line of counts
  bool PerIterationTotals = false;   // with a duration, totals are the mean seconds of one iteration
  ReportForm Form = ReportForm::kSummary;
  // What the detailed report asks of the run beside its form: the boot-sector error carried in the
  // document rather than printed, and the busy agents named between cycles, while they are the
  // processes sampled. The fixed forms ask neither.
  bool PrintsBootSectorError = true;
  bool NamesAgents = false;
};

RunPlan PlanRun(const RunSettings& settings);

// The tabular flag wins over the JSON one, "-stats" over both.
ReportForm ChooseReportForm(const RunSettings& settings);

// 25 ms times the scale factor, at least 10; 0 when agent activity is not collected.
std::int32_t SettleWaitMs(const RunSettings& settings);
