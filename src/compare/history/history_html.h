#pragma once

#include <string>

#include "common/outcome.h"
#include "compare/history/history.h"
#include "compare/picture/comparison_html.h"

// The picture of an endpoint's history: one HTML file that opens offline, on the comparison's page
// (the same policy by hashes, the same inlined charting library with interpreted expressions). Per
// metric, a plot of each run's median time per iteration over the runs' starts, with a rule at each
// change (at its first run after), the levels before and after it, and the interval of the level after
// as a band; the runs, the changes with their agents and the warnings also as text and tables. The
// marks carry names a test finds them by: "runs" (a point per run), "changes", "levels", "intervals".

// The plot of one metric.
PlotDocument HistoryMetricPlot(const History& history, const MetricHistory& metric);

std::string HistoryHtml(const History& history, const std::string& programVersion);

// Writes the page to the file `path` (UTF-8). "" when it is written whole, else why not
// ("<path>: <what is wrong>").
Status WriteHistoryHtml(const History& history, const std::string& programVersion, const std::string& path);
