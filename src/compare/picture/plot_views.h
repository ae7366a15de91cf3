#pragma once

#include <nlohmann/json.hpp>

#include "compare/comparison/comparison.h"

// How the picture's plots are drawn: a Vega-Lite description of each, over the rows plot_data.h takes
// from the comparison, which the inlined charting library draws as SVG when the page opens:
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

// The look every plot shares (fonts, axes, legends), given to each as its "config".
PlotDocument PlotConfig();

// The strip plot of one metric: layer "cycles" holds a point per cycle with a time, layer "median" a
// tick per side that has one.
PlotDocument MetricStripPlot(const Comparison& comparison, const MetricComparison& metric);
// The forest plot of a two-side comparison: a row per metric, "estimate" the changes compared,
// "verdicts" the verdict in words of every row.
PlotDocument ForestPlot(const Comparison& comparison);
// The metric x agent grid: "cell" a rect per agent, metric and side where the agent correlated with the
// metric on either side. Null when no agent correlated with any metric.
PlotDocument AgentGridPlot(const Comparison& comparison);
