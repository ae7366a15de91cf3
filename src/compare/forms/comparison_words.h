#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "compare/comparison/comparison.h"

// What the text form and the picture both say, written once so that the two cannot drift apart: the
// figures' formats, the unit and interval a metric is shown in, the verdicts in words, and the lists
// (undecided metrics, suspects, new, gone and changed agents) each form then writes in its own markup.

// --- figures --------------------------------------------------------------------------------------

// `value` with `decimals` places.
std::string Fixed(double value, int decimals);
// `value` in its shortest form ("5", "0.05", "95").
std::string Short(double value);
// A time per iteration in the unit its metric reads best in: "212.4 µs", "61.2 ms", "1.25 s".
std::string TimeText(double seconds, const std::string& unit);
// The unit for a metric whose times are about `seconds`: "µs" below a millisecond, "ms" below a second, else
// "s".
std::string UnitFor(double seconds);
// A change as a signed percentage, the figure alone ("+30.1", "-0.4") and with its sign ("+30.1 %").
// Beyond what a time can mean the figure is capped: above +10000 % it reads ">+10000", below -99.9 %
// "<-99.9" (the JSON keeps the numbers).
std::string ChangeFigure(double change);
std::string ChangeText(double change);
inline constexpr double kLargestChangeShown = 100.0;    // +10000 %
inline constexpr double kSmallestChangeShown = -0.999;  // -99.9 %
// A p-value: "0.0012", "<0.0001", "1".
std::string PText(double p);
// A share as a whole percentage, the figure alone ("40") and with its sign ("40 %").
std::string PercentFigure(double share);
std::string WholePercent(double share);

// The centre of a side that the comparison's Baseline and Candidate columns show: with the mixed model
// its geometric mean time per iteration as the model estimates it (so that the centres' ratio is the
// change), with the rank test the median of its samples; "-" where the side has none. The column's
// heading says which.
std::string CentreText(const Comparison& comparison, const MetricComparison& metric, bool baseline,
                       const std::string& unit);
std::string CentreHeading(const Comparison& comparison, bool baseline);

// A side's quartiles: "120.0 µs .. 140.0 µs".
std::string QuartilesText(const MetricSide& side, const std::string& unit);

// --- a metric's unit and interval ---------------------------------------------------------------

// The unit a metric's times are shown in: that of the larger median of the sides with samples.
std::string MetricUnit(const MetricComparison& metric);
// The interval of a compared metric's change: "-10.2 % .. +11.3 %", "unbounded" for an open end, or
// "no test" where the model could not test it.
std::string IntervalText(const MetricComparison& metric);
// The heading of the interval's column: "95 % interval".
std::string IntervalHeading(const CompareOptions& options);
// The noise band: "±5 %".
std::string BandText(const CompareOptions& options);

// --- verdicts ---------------------------------------------------------------------------------------

// A verdict in words: its name, "not compared" for a metric one side did not run.
std::string VerdictWords(Verdict verdict);
// The verdict column's cell: the verdict, or why there is none.
std::string VerdictCell(const MetricComparison& metric);

// --- the answer ---------------------------------------------------------------------------------

// The answer before the method: "1 of 14 metrics slower: CreateProcess +30.0 % [+20.5, +40.2]; 13
// undecided." (the interval in brackets), or why no metric could be tested.
std::string AnswerLine(const Comparison& comparison);
// With --require-detectable: whether every metric could have shown a slowdown of that size, and those
// that could not, with what they could have shown. "" without the option.
std::string DetectableGateLine(const Comparison& comparison);

// --- sentences --------------------------------------------------------------------------------------

// What one sample is; how the change, p and verdict are reached; why an undecided metric is undecided
// and what count per side could decide it.
std::string SampleUnitSentence(const Comparison& comparison);
std::string MethodSentence(const Comparison& comparison);
std::string UndecidedNote(const Comparison& comparison, const MetricComparison& metric);
// What the mixed model could have detected: the sentence before the figures, and each metric's
// figures in words ("-" where there are none).
std::string DetectionSentence(const Comparison& comparison);
struct DetectionTexts {
  std::string Slower = "-";   // the smallest slowdown detectable, "+92.1 %"
  std::string Faster = "-";   // the smallest speed-up, "-48.0 %"
  std::string Reports = "-";  // reports a side to find a change of the threshold's size
};
DetectionTexts DetectionOf(const MetricComparison& metric);

// --- lists ------------------------------------------------------------------------------------------

// The undecided metrics grouped by their note (UndecidedNote), in the order each note first comes.
struct UndecidedGroup {
  std::string Note;
  std::vector<const MetricComparison*> Metrics;
};
std::vector<UndecidedGroup> UndecidedGroups(const Comparison& comparison);

// A slower metric's suspects with their shares on both sides, most suspect first.
std::vector<const AgentChange*> SuspectChanges(const MetricComparison& metric);
// What a slower metric without suspects says instead.
inline constexpr const char* kNoSuspect = "no agent's share of its correlated cycles rose significantly";
// How a suspect is found, in words.
inline constexpr const char* kSuspectTest =
    "one-sided Fisher test on the cycles, Holm over the metric's agents, below alpha";

// The new, gone and changed agents, a line each (without a line's markup), in that order. Each form
// writes an agent, an image and a set of versions its own way, and parts the versions by `arrow`.
struct AgentWriters {
  std::function<std::string(const AgentKey&)> Agent;
  std::function<std::string(const std::string&)> Image;
  std::function<std::string(const std::set<std::string>&)> Versions;
  const char* Arrow;
};
std::vector<std::string> AgentChangeLines(const Comparison& comparison, const AgentWriters& writers);
