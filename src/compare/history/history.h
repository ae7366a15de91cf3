#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compare/comparison/comparison.h"
#include "compare/reading/run_record.h"
#include "compare/reading/utc_time.h"  // the runs' starts, read and written

// One endpoint's history: its reports ordered by each run's start (never by the order they were
// given), each document one run, and per metric the steps in the level of its time per iteration
// (statistics/change_points.h): where each happened (the first run after it), by how much, with its
// interval, and which agents came, went or changed version between the runs before and the runs after.
//
// A run's value for a metric is the mean of ln(seconds per iteration) over its cycles with a time above
// zero, so a step is a ratio of geometric means, shown as exp(step) - 1. Runs more than kGapDays apart
// split the history into stretches that are searched apart: what happened in a gap of months is not
// known, so a difference across it is never called a change. So does a change of the settings that
// change what a time means (detection mode, duration, sampling, low priority, iterations per cycle,
// the program's version, the emulation layer) or of the machine (processor model, logical processors,
// Windows version): a step there is the settings' or the machine's, not the endpoint's. The Bonferroni
// correction counts every series searched (a metric in a stretch) besides the candidate places within each.

struct HistoryOptions {
  double Alpha = 0.05;
  double Threshold = 0.05;  // a step slower than +this is the gate's "slower" (exit status 1)
  double Confidence = 0.95;
  std::size_t MinimumSegment = 5;
};

// Runs further apart than this are in different stretches.
inline constexpr double kGapDays = 30;

struct HistoryRun {
  std::string Source;
  std::string Start;
  double StartSeconds = 0;  // since 1970, UTC
  int FormatVersion = 0;
  std::size_t Stretch = 0;            // which stretch between gaps and changes of settings or machine, from 0
  std::vector<std::uint32_t> Agents;  // busy in the run (the program itself left out): into History::Agents
};

// A run's figures for one metric.
struct HistoryPoint {
  std::size_t Run = 0;       // index into History::Runs
  double MedianSeconds = 0;  // median seconds per iteration over its cycles with a time
  double MeanLog = 0;        // the value searched
};

// An agent image on one side of a change: the versions it was seen with ("" left out), in how many runs.
struct AgentPresence {
  std::string Image;
  std::set<std::string> Versions;
  std::size_t Runs = 0;
};

struct AgentVersionChange {
  std::string Image;
  std::set<std::string> Before;
  std::set<std::string> After;
};

// A found step is judged as the comparison judges a change (JudgeChange; the step is significant, as it
// was found), with the comparison's verdicts: slower or faster beyond the threshold, unchanged where its
// whole interval lies inside it, else undecided (never "not compared"). Only slower is the gate's.
// The history's forms print the unchanged verdict as "within-threshold": a step that was found is a
// change of the level, only one too small to count, while the comparison's "unchanged" says no change
// beyond the band was seen (README: "One verdict, two words").
const char* StepVerdictWord(Verdict verdict);

struct HistoryChange {
  std::size_t FirstRunAfter = 0;   // index into History::Runs
  std::size_t FirstRunBefore = 0;  // the first run of the stretch of runs before it
  std::size_t LastRunAfter = 0;    // the last run of the stretch after it
  std::size_t RunsBefore = 0;
  std::size_t RunsAfter = 0;
  double Change = 0;  // exp(step) - 1
  double ChangeLow = 0;
  double ChangeHigh = 0;
  double AdjustedP = 1;
  double JackknifeAdjustedP = 1;
  Verdict Kind = Verdict::kUndecided;
  std::vector<AgentPresence> Appeared;  // busy in some run after, in none before
  std::vector<AgentPresence> Gone;      // busy in some run before, in none after
  std::vector<AgentVersionChange> VersionsChanged;
};

struct MetricHistory {
  std::string Name;
  std::vector<HistoryPoint> Points;  // in run order
  std::size_t SeriesSearched = 0;    // its stretches with enough runs to be searched
  std::vector<HistoryChange> Changes;
};

// A stable code and a message, with the report texts it quotes marked as the comparison's warnings
// mark them (AppendQuoted): only the page isolates them.
using HistoryWarning = ComparisonWarning;

struct History {
  HistoryOptions Options;
  std::vector<HistoryRun> Runs;
  std::vector<AgentKey> Agents;        // every agent of the runs once, as the runs name them
  std::vector<MetricHistory> Metrics;  // in the catalogue's order
  std::size_t Stretches = 0;
  std::size_t SeriesSearched = 0;  // M of the Bonferroni correction
  std::vector<HistoryWarning> Warnings;
  // The first run after each boundary between stretches, by its kind (a run may start more than one).
  std::vector<std::size_t> GapsAt;
  std::vector<std::size_t> SettingsChangedAt;
  std::vector<std::size_t> MachineChangedAt;
  // Documents that were another one's run again: each dropped source with the one kept.
  std::vector<std::pair<std::string, std::string>> Duplicates;
  bool AnySlower() const;
};

// A run's setting that changes what its times mean, or a fact of its machine: its value, none where the
// report does not record it (version 1 records neither processor model nor emulation layer), which is
// then no change.
struct HistoryCondition {
  std::string What;
  std::optional<std::string> Value;
  bool ReportText = false;  // the value is the report's own text, quoted as such
};

// One report as the history keeps it while the others are read: what the search and the forms need,
// a small fraction of the report (its settings, machine, agents and metric names held once for all).
struct HistoryDocument {
  std::string Source;
  std::string Start;
  int FormatVersion = 0;
  RunIdentity Content;                // the run as the reader knows it
  std::uint32_t Settings = 0;         // into HistoryInput::Settings
  std::uint32_t Machine = 0;          // into HistoryInput::Machines
  std::vector<std::uint32_t> Agents;  // into HistoryInput::Agents, in the order of their keys
  struct Metric {
    std::uint32_t Name = 0;     // into HistoryInput::MetricNames
    bool HasLevel = false;      // some cycle has a time above zero
    bool OneIteration = false;  // timed one iteration per cycle (OneIterationWarning)
    double MedianSeconds = 0;
    double MeanLog = 0;
  };
  std::vector<Metric> Metrics;  // in the report's order
};

struct HistoryInput {
  std::vector<HistoryDocument> Documents;  // in the order added
  std::vector<std::string> MetricNames;
  std::map<std::string, std::uint32_t> MetricIndex;
  std::vector<AgentKey> Agents;
  std::map<std::string, std::uint32_t> AgentIndex;
  std::vector<std::vector<HistoryCondition>> Settings;
  std::map<std::string, std::uint32_t> SettingsIndex;
  std::vector<std::vector<HistoryCondition>> Machines;
  std::map<std::string, std::uint32_t> MachineIndex;
};

// Keeps what the history needs of one run; the record can go.
void AddHistoryRun(HistoryInput& input, const RunRecord& run);

History AnalyseHistory(HistoryInput input, const HistoryOptions& options);
History AnalyseHistory(std::vector<RunRecord> runs, const HistoryOptions& options);
