#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compare/comparison/comparison.h"

// What the picture's plots draw, taken from a comparison: the rows each plot's marks are made from and
// the words that describe each plot. How they are drawn (marks, scales, colours) is plot_views.h's;
// the page (comparison_html.h) writes the same descriptions beside the plots.

using PlotRows = nlohmann::ordered_json;

// "runs" for a one-side summary, else "baseline" or "candidate".
const char* SideName(const Comparison& comparison, bool baseline);
// The sides a metric is drawn for, the baseline first; the flag says which is the baseline.
std::vector<std::pair<const MetricSide*, bool>> SidesOf(const Comparison& comparison,
                                                        const MetricComparison& metric);
// An agent in a line of text (a plot's label, a cell): its image and its version each isolated.
std::string AgentText(const AgentKey& key);
// Every agent that correlated with some metric on either side.
std::set<AgentKey> GridAgents(const Comparison& comparison);
bool IsSuspect(const MetricComparison& metric, const AgentKey& key);
// `value` to `digits` significant digits: the plots need no more, and the file stays small.
double Rounded(double value, int digits);

// A metric's strip: a point per cycle with a time ("side", "report", "t" in the metric's unit,
// "jitter"), a median per side that has one, and the two lines beside each side's row.
struct StripRows {
  std::string Unit;
  PlotRows Cycles = PlotRows::array();
  PlotRows Medians = PlotRows::array();
  PlotRows SideNames = PlotRows::array();
  std::vector<std::pair<std::string, std::string>> SideLines;  // the side, and its median in words
  double Smallest = 0;                                         // of the times, in seconds (0 without any)
  double Largest = 0;
};
StripRows StripRowsOf(const Comparison& comparison, const MetricComparison& metric);
std::string StripDescription(const Comparison& comparison, const MetricComparison& metric);

// The forest of a two-side comparison, on a log-ratio axis: a row per metric in the comparison's order,
// the compared ones with the change and its interval as ln(1 + change) ("logChange", "logLow",
// "logHigh"; an open end, or one beyond what is shown, at the edge of the axis and drawn open), the
// axis's ends, and its ticks at round percentages. On that axis a change and its reverse (+100 %,
// -50 %) lie equally far from zero, and one interval reaching +981 % leaves room for +37 %.
struct ForestRows {
  PlotRows Rows = PlotRows::array();
  PlotRows MetricNames = PlotRows::array();
  double Low = 0;  // ends of the axis, in log ratio
  double High = 0;
  PlotRows Ticks = PlotRows::array();  // log ratios of round percentages within the ends
};
// A change as the forest's axis places it: ln(1 + change), within what is shown (+10000 %, -99.9 %).
double LogRatio(double change);
ForestRows ForestRowsOf(const Comparison& comparison);
std::string ForestDescription(const Comparison& comparison);

// The agent grid: a cell per agent, metric and side where the agent correlated with the metric on
// either side; every metric, and the agents by their highest share. No cells when no agent correlated.
struct GridRows {
  PlotRows Cells = PlotRows::array();
  PlotRows MetricNames = PlotRows::array();
  PlotRows AgentNames = PlotRows::array();
};
GridRows GridRowsOf(const Comparison& comparison);
