#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "compare/comparison/comparison.h"

// The picture of a comparison (or of a one-side summary) for eyes: one HTML file that opens anywhere
// without a network, from a share or an e-mail attachment. It carries every figure as text and tables
// too, and the plots as Vega-Lite descriptions that the inlined charting library (charting_library.h) draws
// as SVG when the page opens:
//  - per metric, a strip of every cycle's time per iteration for each side, with the medians marked;
//  - with two sides, a forest plot of the change per metric: the estimate, its interval, the noise
//    band and the verdict in words beside each row;
//  - the share of cycles in which each agent correlated with each metric, per side, suspects framed.
// The marks carry names a test can find them by (Vega gives each mark's group the class
// "<name>_marks"), and each mark an aria-label saying what it is.

using PlotDocument = nlohmann::ordered_json;

// A metric's strip plot uses a log scale when its largest time is at least this many times its smallest.
inline constexpr double kLogScaleSpread = 10.0;
bool WantsLogScale(double smallest, double largest);

// The strip plot of one metric: layer "cycles" holds a point per cycle with a time, layer "median" a
// tick per side that has one.
PlotDocument MetricStripPlot(const Comparison& comparison, const MetricComparison& metric);
// The forest plot of a two-side comparison: a row per metric, "estimate" the changes compared,
// "verdicts" the verdict in words of every row.
PlotDocument ForestPlot(const Comparison& comparison);
// The metric x agent grid: "cell" a rect per agent, metric and side where the agent correlated with the
// metric on either side. Null when no agent correlated with any metric.
PlotDocument AgentGridPlot(const Comparison& comparison);

// `text` made safe for HTML text and quoted attribute values.
std::string HtmlEscaped(std::string_view text);
// A JSON document that can stand inside a <script> element: every "<" is written \u003c, so nothing in
// it (a report named "</script>.json", say) can end the element.
std::string ScriptSafeJson(const PlotDocument& document);

// A page of the program's: its policy (only its own script and style, by their hashes, and nothing
// fetched), the title and lede, `sections` (HTML made safe by the caller), the plots drawn by the
// inlined charting library where an element of class "plot" names one (data-plot), and the footer.
std::string PictureHtml(const std::string& title, const std::string& lede, const std::string& sections,
                        const PlotDocument& plots, const std::string& programVersion);
// Writes a page to the file `path` (UTF-8). False, with `error` set, when it cannot be written whole.
bool WritePicture(const std::string& html, const std::string& path, std::string& error);

// The whole page.
std::string ComparisonHtml(const Comparison& comparison, const std::string& programVersion);

// Writes the page to the file `path` (UTF-8). False, with `error` set, when it cannot be written whole.
bool WriteComparisonHtml(const Comparison& comparison, const std::string& programVersion,
                         const std::string& path, std::string& error);
