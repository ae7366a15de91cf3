#include "compare/picture/plot_views.h"

#include <cmath>
#include <string>
#include <string_view>

#include "compare/forms/comparison_words.h"
#include "compare/picture/plot_data.h"

namespace {

using json = PlotDocument;

// From Okabe and Ito's palette, whose colours readers with the common colour-vision deficiencies tell
// apart, each at least 3:1 against white. No colour carries a meaning alone: sides also differ in row
// and shape, verdicts in shape and words, suspects in a frame.
constexpr const char* kBaselineColour = "#0072B2";   // blue
constexpr const char* kCandidateColour = "#D55E00";  // vermilion
constexpr const char* kSlowerColour = "#D55E00";     // vermilion
constexpr const char* kFasterColour = "#0072B2";     // blue
constexpr const char* kUnchangedColour = "#009E73";  // bluish green
constexpr const char* kUndecidedColour = "#6E6E6E";  // grey

constexpr int kStripWidth = 520;
constexpr int kForestWidth = 460;

}  // namespace

PlotDocument PlotConfig() {
  return json{
      {"font", "Arial, Helvetica, sans-serif"},
      {"background", "#ffffff"},
      {"title",
       {{"anchor", "start"}, {"fontSize", 15}, {"subtitleFontSize", 12}, {"subtitleColor", "#333333"}}},
      {"axis",
       {{"labelFontSize", 11}, {"titleFontSize", 12}, {"labelColor", "#222222"}, {"titleColor", "#111111"}}},
      {"legend", {{"labelFontSize", 11}, {"titleFontSize", 12}}},
      {"header", {{"labelFontSize", 12}}},
      {"view", {{"stroke", "#bbbbbb"}}}};
}

bool WantsLogScale(double smallest, double largest) {
  return smallest > 0 && largest >= kLogScaleSpread * smallest;
}

PlotDocument MetricStripPlot(const Comparison& comparison, const MetricComparison& metric) {
  const StripRows strip = StripRowsOf(comparison, metric);
  const std::string& unit = strip.Unit;
  json colours = json::array();
  json shapes = json::array();
  // Two lines beside each row: the side, and its median.
  std::string labels;
  for (const auto& [name, median] : strip.SideLines) {
    const bool baseline = colours.empty();  // the baseline's row comes first
    colours.push_back(baseline ? kBaselineColour : kCandidateColour);
    shapes.push_back(baseline ? "circle" : "square");
    labels.append("datum.value === '").append(name).append("' ? ['").append(name).append("', '");
    labels.append(median).append("'] : ");
  }
  labels += "datum.value";
  const json& sideNames = strip.SideNames;
  const bool logScale = WantsLogScale(strip.Smallest, strip.Largest);

  json x = {{"field", "t"},
            {"type", "quantitative"},
            {"title", "time per iteration (" + unit + (logScale ? ", log scale)" : ")")},
            {"scale", logScale ? json{{"type", "log"}} : json{{"zero", false}}}};
  json y = {{"field", "side"},
            {"type", "nominal"},
            {"title", nullptr},
            {"scale", {{"domain", sideNames}}},
            {"axis", {{"labelExpr", labels}, {"labelFontSize", 11}, {"labelPadding", 8}}}};
  const std::string pointLabel =
      "datum.side + ', report ' + datum.report + ': ' + format(datum.t, '.4~r') + ' " + unit + "'";
  json cycles = {
      {"name", "cycles"},
      {"transform", json::array({{{"calculate", pointLabel}, {"as", "label"}}})},
      {"mark", {{"type", "point"}, {"filled", true}, {"size", 42}, {"opacity", 0.75}}},
      {"encoding",
       {{"yOffset", {{"field", "jitter"}, {"type", "quantitative"}, {"scale", {{"domain", {-1.5, 1.5}}}}}},
        {"color",
         {{"field", "side"},
          {"type", "nominal"},
          {"scale", {{"domain", sideNames}, {"range", colours}}},
          {"legend", nullptr}}},
        {"shape",
         {{"field", "side"},
          {"type", "nominal"},
          {"scale", {{"domain", sideNames}, {"range", shapes}}},
          {"legend", nullptr}}},
        {"tooltip", {{"field", "label"}}},
        {"description", {{"field", "label"}}}}}};
  json median = {{"name", "median"},
                 {"data", {{"values", strip.Medians}}},
                 {"mark", {{"type", "tick"}, {"color", "#000000"}, {"thickness", 3}, {"size", 34}}},
                 {"encoding", {{"tooltip", {{"field", "label"}}}, {"description", {{"field", "label"}}}}}};
  return json{
      {"description", StripDescription(comparison, metric)},
      {"title", {{"text", metric.Name}, {"subtitle", "time per iteration of each cycle; bar: median"}}},
      {"width", kStripWidth},
      {"height", {{"step", 46}}},
      {"data", {{"values", strip.Cycles}}},
      {"encoding", {{"x", x}, {"y", y}}},
      {"layer", json::array({cycles, median})}};
}

namespace {

// An arm of a metric's interval, from `from` to `to`, dashed where that end is open.
json ForestArm(const json& y, const char* from, const char* to, const char* open) {
  return json{
      {"name", std::string("interval_") + open},
      {"transform", json::array({{{"filter", "isValid(datum.logChange)"}}})},
      {"mark", {{"type", "rule"}, {"color", "#000000"}, {"strokeWidth", 2}}},
      {"encoding",
       {{"x", {{"field", from}, {"type", "quantitative"}}},
        {"x2", {{"field", to}}},
        {"y", y},
        {"strokeDash",
         {{"condition", {{"test", std::string("datum.") + open}, {"value", {5, 4}}}}, {"value", {1, 0}}}}}}};
}

// A metric's estimate, coloured and shaped by its verdict.
json ForestEstimate(const json& y) {
  const json verdicts = {"slower", "faster", "unchanged", "undecided"};
  return {
      {"name", "estimate"},
      {"transform", json::array({{{"filter", "isValid(datum.logChange)"}}})},
      {"mark", {{"type", "point"}, {"filled", true}, {"size", 110}, {"opacity", 1}}},
      {"encoding",
       {{"x", {{"field", "logChange"}, {"type", "quantitative"}}},
        {"y", y},
        {"color",
         {{"field", "verdict"},
          {"type", "nominal"},
          {"scale",
           {{"domain", verdicts},
            {"range", {kSlowerColour, kFasterColour, kUnchangedColour, kUndecidedColour}}}},
          {"legend", {{"title", "verdict"}, {"orient", "bottom"}, {"direction", "horizontal"}}}}},
        {"shape",
         {{"field", "verdict"},
          {"type", "nominal"},
          {"scale", {{"domain", verdicts}, {"range", {"triangle-up", "triangle-down", "circle", "diamond"}}}},
          {"legend", {{"title", "verdict"}, {"orient", "bottom"}, {"direction", "horizontal"}}}}},
        {"tooltip", {{"field", "text"}}},
        {"description", {{"field", "text"}}}}}};
}

// The noise band, on the axis of the log-ratio labelled in percent.
json ForestBand(const ForestRows& forest, double threshold) {
  const double low = forest.Low;
  const double high = forest.High;
  return {{"name", "band"},
          {"data",
           {{"values", json::array({{{"from", Rounded(std::log1p(-threshold), 6)},
                                     {"to", Rounded(std::log1p(threshold), 6)}}})}}},
          {"mark", {{"type", "rect"}, {"color", "#9a9a9a"}, {"opacity", 0.3}}},
          {"encoding",
           {{"x",
             {{"field", "from"},
              {"type", "quantitative"},
              {"scale", {{"domain", {low, high}}, {"nice", false}}},
              // A log-ratio axis labelled in percent: the expression reads the tick's own value, no text.
              {"axis",
               {{"values", forest.Ticks},
                {"labelExpr", "format((exp(datum.value) - 1) * 100, '+.3~r') + ' %'"},
                {"labelOverlap", "greedy"}}},
              {"title", "change of the time per iteration, candidate against baseline (log scale)"}}},
            {"x2", {{"field", "to"}}},
            {"description", {{"value", "noise band: changes within this are no verdict"}}}}}};
}

// The verdicts in words beside the rows.
json ForestWords(const json& names) {
  return {
      {"name", "verdicts"},
      {"width", 250},
      {"view", {{"stroke", nullptr}}},
      {"height", {{"step", 26}}},
      {"mark", {{"type", "text"}, {"align", "left"}, {"fontSize", 12}, {"color", "#111111"}}},
      {"encoding",
       {{"y", {{"field", "metric"}, {"type", "nominal"}, {"scale", {{"domain", names}}}, {"axis", nullptr}}},
        {"x", {{"value", 4}}},
        {"text", {{"field", "label"}}},
        {"description", {{"field", "label"}}}}}};
}

}  // namespace

PlotDocument ForestPlot(const Comparison& comparison) {
  const double threshold = comparison.Options.Threshold;
  const ForestRows forest = ForestRowsOf(comparison);
  const json& names = forest.MetricNames;
  // The rows in the comparison's order by the scale's domain, a list of values: a sort list would reach
  // Vega's expression parser as string literals, which a U+2028 or U+2029 in a name makes it reject.
  const json y = {
      {"field", "metric"}, {"type", "nominal"}, {"scale", {{"domain", names}}}, {"title", nullptr}};
  const json band = ForestBand(forest, threshold);
  json zero = {{"name", "zero"},
               {"data", {{"values", json::array({{{"at", 0}}})}}},
               {"mark", {{"type", "rule"}, {"color", "#444444"}, {"strokeWidth", 1}}},
               {"encoding", {{"x", {{"field", "at"}, {"type", "quantitative"}}}}}};
  json plot = {{"width", kForestWidth},
               {"height", {{"step", 26}}},
               {"layer", json::array({band, zero, ForestArm(y, "logLow", "logChange", "lowOpen"),
                                      ForestArm(y, "logChange", "logHigh", "highOpen"), ForestEstimate(y)})}};
  const json words = ForestWords(names);
  return json{{"description", ForestDescription(comparison)},
              {"title",
               {{"text", "Change per metric"},
                {"subtitle", "estimate and interval on a log-ratio axis; shaded: the noise band of " +
                                 BandText(comparison.Options)}}},
              {"data", {{"values", forest.Rows}}},
              {"hconcat", json::array({plot, words})},
              {"spacing", 4},
              {"resolve", {{"scale", {{"y", "shared"}}}}}};
}

PlotDocument AgentGridPlot(const Comparison& comparison) {
  const GridRows rows = GridRowsOf(comparison);
  if (rows.Cells.empty()) return nullptr;
  const json& metricNames = rows.MetricNames;
  const json& agentNames = rows.AgentNames;

  json encoding = {
      {"x",
       {{"field", "metric"},
        {"type", "nominal"},
        // Ordered by the domain alone (a sort list would put the names into an expression).
        {"scale", {{"domain", metricNames}}},  // every metric, those no agent correlated with too
        {"title", nullptr},
        {"axis", {{"orient", "top"}, {"labelAngle", -45}, {"labelAlign", "left"}}}}},
      {"y",
       {{"field", "agent"},
        {"type", "nominal"},
        {"scale", {{"domain", agentNames}}},  // every agent on both sides, so that their rows line up
        {"title", nullptr},
        {"axis", {{"labelLimit", 360}}}}}};
  json cell = {{"name", "cell"},
               {"mark", {{"type", "rect"}, {"stroke", "#000000"}}},
               {"encoding",
                {{"color",
                  {{"field", "share"},
                   {"type", "quantitative"},
                   {"scale", {{"scheme", "blues"}, {"domain", {0, 100}}}},
                   {"legend", {{"title", "share of cycles (%)"}, {"orient", "bottom"}}}}},
                 {"strokeWidth", {{"condition", {{"test", "datum.suspect"}, {"value", 3}}}, {"value", 0}}},
                 {"tooltip", {{"field", "label"}}},
                 {"description", {{"field", "label"}}}}}};
  json text = {
      {"name", "share"},
      {"mark", {{"type", "text"}, {"fontSize", 10}}},
      {"encoding",
       {{"text", {{"field", "text"}}},
        {"color",
         {{"condition", {{"test", "datum.share > 55"}, {"value", "#ffffff"}}}, {"value", "#000000"}}}}}};
  json grid = {{"width", {{"step", 26}}},
               {"height", {{"step", 22}}},
               {"encoding", encoding},
               {"layer", json::array({cell, text})}};
  json plot = {{"description", "Share of cycles in which each agent correlated with each metric"},
               {"title",
                {{"text", "Agents that correlated with each metric"},
                 {"subtitle", "share of the metric's cycles, in percent; correlation, not proof"}}},
               {"data", {{"values", rows.Cells}}}};
  if (!comparison.TwoSides) {
    for (const auto& [key, value] : grid.items()) plot[key] = value;
    return plot;
  }
  // The two sides side by side; both views' scales list every metric and agent, so that their columns
  // and rows line up, and the agents' names are written once, beside the baseline.
  json sides = json::array();
  for (const char* side : {"baseline", "candidate"}) {
    json view = grid;
    // Marks of one name in two views would draw from one data set: each side names its own.
    for (json& layer : view["layer"])
      layer["name"] = std::string(side) + "_" + layer["name"].get<std::string>();
    view["title"] = {
        {"text", side}, {"orient", "bottom"}, {"anchor", "middle"}, {"fontWeight", "bold"}, {"fontSize", 11}};
    view["transform"] = json::array({{{"filter", {{"field", "side"}, {"equal", side}}}}});
    if (std::string_view(side) == "candidate") view["encoding"]["y"]["axis"] = nullptr;
    sides.push_back(std::move(view));
  }
  plot["hconcat"] = std::move(sides);
  plot["resolve"] = {{"scale", {{"color", "shared"}}}};  // one legend
  return plot;
}
