#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compare/reading/run_record.h"
#include "statistics/mann_whitney.h"
#include "statistics/mixed_model.h"

// The comparison of a baseline set of runs with a candidate set (or the summary of one set), metric by
// metric, as plain records: the forms for people (text), machines (JSON) and eyes (HTML) are written
// from it.
//
// The data are times per iteration: each cycle's seconds divided by its iterations per cycle, taken as
// natural logarithms, so a shift is a ratio of times. By default the runs are the unit: a linear mixed
// model with a random intercept per run (statistics/mixed_model.h) estimates the shift of the mean log
// time, and its t test has runs - 2 degrees of freedom, since the cycles of one run share its
// conditions and cannot stand in for the spread between runs. With one report a side that spread
// cannot be estimated and there is no verdict, unless an earlier series of the same endpoint supplies
// it. The p-values are Holm-adjusted over the metrics that have one.
//
// The earlier comparison is kept for callers who ask for it by its unit (--unit cycles|reports): the
// Hodges-Lehmann shift with its distribution-free interval and the Mann-Whitney U test, on every cycle
// of a side pooled or on each report's median.

enum class SampleUnit { kRuns, kCycles, kReports };
enum class UnitChoice { kAuto, kCycles, kReports };  // kAuto: the mixed model, whose unit is the run

struct CompareOptions {
  double Alpha = 0.05;       // a metric is slower or faster only where its Holm-adjusted p is below this
  double Threshold = 0.05;   // the noise band: changes within ± this fraction are not a verdict
  double Confidence = 0.95;  // of the interval of each change (not adjusted for the metrics compared)
  UnitChoice Unit = UnitChoice::kAuto;
  double Power = 0.8;             // at which the smallest detectable change and the reports needed are stated
  std::set<std::string> Metrics;  // the metrics compared; empty: every metric the reports ran
  // --require-detectable: the largest smallest-detectable slowdown (a fraction) a metric may have; a
  // metric above it, or without a test, fails the gate.
  std::optional<double> RequireDetectable;
};

// A side whose reports differ among themselves below this p (Kruskal-Wallis over their cycles) is warned of.
inline constexpr double kReportsDisagreeP = 0.01;
// Compared reports that vary more between themselves than the earlier series did below this p (one-sided
// F test of the between-run mean squares) are warned of.
inline constexpr double kSpreadLargerP = 0.05;
// How many agents a slower metric names as suspects at most; each must have a share that rose
// significantly (one-sided Fisher test on the correlated cycles, Holm over the metric's agents, below
// the options' alpha).
inline constexpr std::size_t kSuspectsPerMetric = 3;

enum class Verdict { kSlower, kFaster, kUnchanged, kUndecided, kNotCompared };
const char* VerdictName(Verdict verdict);

// The verdict on a change (exp(shift) - 1) with its interval (none where it is unbounded): slower or
// faster where its test rejected and the change lies beyond the threshold; unchanged where the whole
// interval lies within the threshold (an interval of one point is a grid too coarse for the spread, not
// a proof of no change); otherwise undecided. The comparison and the history both judge by it, so a
// step means the same in both.
Verdict JudgeChange(bool significant, double change, std::optional<double> low, std::optional<double> high,
                    double threshold);

// An agent across runs: its image path, compared without regard to case as Windows compares paths,
// and its file version. An agent without an image (version-1 reports of agents no longer running, or
// one that could not be named) is keyed as unknown.
struct AgentKey {
  std::string Image;    // as first seen; "" for unknown
  std::string Version;  // "" when not known
  std::string Folded;   // the image in lower case, what keys compare (made once: keys are compared often)
  bool operator<(const AgentKey& other) const {
    return Folded != other.Folded ? Folded < other.Folded : Version < other.Version;
  }
  bool operator==(const AgentKey& other) const { return Folded == other.Folded && Version == other.Version; }
};
AgentKey MakeAgentKey(const std::string& image, const std::string& version);
// A report's agent as the key both commands group by: its image and, where it has one, its version.
AgentKey AgentKeyOf(const AgentRecord& agent);
std::string AgentLabel(const AgentKey& key);  // "C:\\x\\agent.exe 1.2.3.4", or "unknown agent"

// How often an agent correlated with a metric on one side: in what share of the side's cycles of the
// metric (where several of its processes ran in one report, the one that correlated most counts, so
// this is a lower bound), and its processor seconds in correlated intervals per cycle.
struct AgentShare {
  std::int64_t CorrelatedCycles = 0;
  double Share = 0;
  double WeightSecondsPerCycle = 0;
};

struct MetricSide {
  std::size_t Reports = 0;  // reports that ran the metric
  std::size_t Cycles = 0;   // cycles with a time
  // Seconds per iteration of every cycle, report by report in the side's order (what the picture draws).
  std::vector<std::vector<double>> CyclesByReport;
  std::vector<double> Samples;  // seconds per iteration, one per unit (cycle, or report median)
  double Median = 0;            // of the samples
  double LowerQuartile = 0;     // 25th and 75th percentiles of the samples, between neighbours
  double UpperQuartile = 0;
  std::optional<double> ReportsDisagreeP;  // Kruskal-Wallis over the reports' cycles, two reports or more
  std::map<AgentKey, AgentShare> Agents;   // the agents that correlated with it at least once
};

struct AgentChange {
  AgentKey Key;
  AgentShare Baseline;
  AgentShare Candidate;
  // Two sides: the one-sided Fisher test that its share of correlated cycles rose (its correlated
  // cycles against the side's cycles), and that p Holm-adjusted over the metric's named agents. None
  // for an unknown agent and in a summary.
  std::optional<double> RiseP;
  std::optional<double> RiseAdjustedP;
  double ShareRise() const { return Candidate.Share - Baseline.Share; }
};

struct MetricComparison {
  std::string Name;
  MetricSide Baseline;
  MetricSide Candidate;
  bool Compared = false;            // both sides have samples
  double Change = 0;                // exp(shift) - 1: +0.30 is 30 % slower
  std::optional<double> ChangeLow;  // null when the interval is unbounded
  std::optional<double> ChangeHigh;
  double AchievedConfidence = 0;
  RankTestMethod Method = RankTestMethod::kUntested;  // the rank test's (with --unit cycles|reports)
  // The mixed model's fit (the default): its estimates, df, and why it gives no test where it gives
  // none. Its p is P below; HasP says whether there is one (the rank test always has one).
  ShiftFit Fit;
  bool HasP = false;
  // The smallest change of log time the comparison could have detected (alpha after Holm over the
  // metrics with a p, the options' power); NaN where there is no test.
  double SmallestDetectableShift = std::numeric_limits<double>::quiet_NaN();
  // The reports a side that would detect a change of the threshold's size with the options' power,
  // at this metric's spread between runs and cycles; none where the spread between runs is unknown.
  std::optional<RunsPerSide> ReportsPerSideNeeded;
  // With an earlier series: whether the compared runs vary more between themselves than it did.
  SpreadComparison SpreadCheck;
  double P = 1;
  double AdjustedP = 1;
  Verdict Outcome = Verdict::kNotCompared;
  // Undecided because these sample sizes can never reach alpha over this many metrics: the count per
  // side that could (0 when the sizes could reach it and the data did not settle it).
  std::size_t CountPerSideNeeded = 0;
  std::vector<AgentChange> Agents;  // every agent that correlated on either side, by key
  std::vector<AgentKey>
      Suspects;  // for a slower metric: the agents whose share rose significantly, most first
  // With RequireDetectable: the comparison could not have shown a slowdown of that size here (its
  // smallest detectable slowdown is larger, it has no test, or one side did not run it).
  bool Undetectable = false;
};

// One side's runs: what they ran on and how they were run.
struct SideFacts {
  std::vector<std::string> Sources;
  std::set<std::string> ProgramVersions;
  std::set<std::string> WindowsVersions;
  std::set<std::string> ProcessorModels;  // "" for reports that do not say
  std::set<std::int64_t> LogicalProcessors;
  std::set<std::string> EmulationLayers;  // "" for Windows itself
  std::size_t EmulationUnknown = 0;       // reports that do not record it (version 1)
  std::set<int> FormatVersions;
  std::set<std::int64_t> CyclesPerRun;
  std::set<bool> DetectionMode;
  std::set<bool> DurationMode;
  std::set<bool> Sampling;
  std::set<bool> LowPriority;
  std::set<bool> VolumeReadable;
  std::set<bool> ReportAllAgents;
  std::map<std::string, std::size_t> WarningCodes;  // how many reports carry each code
  std::set<AgentKey> Agents;                        // every agent busy in some run (not the program itself)
};

// A span of a text: its first byte and its length.
struct TextSpan {
  std::size_t Offset = 0;
  std::size_t Length = 0;
};

struct ComparisonWarning {
  std::string Code;  // stable
  std::string Message;
  // Where Message quotes a report's text, in order: a page isolates each from the words beside it. The
  // message itself carries no mark of its own (the text form would show one as an escape).
  std::vector<TextSpan> Quoted;
};

// Appends a report's text to a warning's message, noting where it stands.
void AppendQuoted(ComparisonWarning& warning, const std::string& text);

struct VersionChange {
  std::string Image;
  std::set<std::string> Baseline;
  std::set<std::string> Candidate;
};

// An earlier series of the same endpoint whose spread between runs the comparison uses (--spread-from).
struct EarlierSeries {
  std::vector<std::string> Sources;
  std::string FirstStart;  // the earliest and the latest run's start, as the reports give them
  std::string LastStart;
  // What of the machine or the run settings the earlier series has otherwise than the compared runs
  // (their values on both sides together), in words: its spread may then not be theirs.
  std::vector<std::string> DiffersIn;
};

struct Comparison {
  bool TwoSides = false;
  std::optional<EarlierSeries> SpreadFrom;
  CompareOptions Options;
  SampleUnit Unit = SampleUnit::kCycles;
  SideFacts Baseline;  // with one side: the runs summarised
  SideFacts Candidate;
  std::vector<MetricComparison> Metrics;  // in run order
  std::size_t MetricsCompared = 0;        // the Holm family
  std::vector<AgentKey> NewAgents;        // busy only in the candidate's runs
  std::vector<AgentKey> GoneAgents;       // busy only in the baseline's runs
  std::vector<VersionChange> VersionChanges;
  std::vector<ComparisonWarning> Warnings;
  bool AnySlower() const;
  // Whether some metric is Undetectable at --require-detectable's size.
  bool DetectableGateFails() const;
};

// `one-iteration-per-cycle`: the metrics (in the order first met) that some run among `runs` timed at
// one iteration a cycle, with the advice; none where no run did. Each such cycle times a single
// operation, so the timer's grain and one-off delays make most of its spread, and a small change
// cannot be seen at any number of reports: more iterations a cycle (a larger -x, or -det) can. The
// comparison and the history both warn with it.
std::optional<ComparisonWarning> OneIterationWarning(const std::vector<const RunRecord*>& runs);

// The summary of one set of runs.
Comparison Summarise(const std::vector<RunRecord>& runs, const CompareOptions& options);

// The comparison of a candidate set with a baseline set; with `earlier` runs (an earlier series of the
// same endpoint), the mixed model takes the spread between runs and cycles from them too.
Comparison Compare(const std::vector<RunRecord>& baseline, const std::vector<RunRecord>& candidate,
                   const CompareOptions& options, const std::vector<RunRecord>& earlier = {});

// Whether the comparison uses the mixed model (the default) rather than the rank test.
bool UsesMixedModel(const CompareOptions& options);
