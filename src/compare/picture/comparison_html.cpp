#include "compare/picture/comparison_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "compare/picture/charting_library.h"
#include "compare/forms/comparison_forms.h"
#include "compare/comparison/listing.h"
#include "compare/reading/report_reader.h"
#include "compare/picture/sha256.h"
#include "compare/reading/shown_text.h"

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

// `value` to `digits` significant digits: the plots need no more, and the file stays small.
double Rounded(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.*g", digits, value);
  return std::strtod(text, nullptr);
}

// A side's values in words, "-" for none.
template <typename T>
std::string ValuesOrDash(const std::set<T>& values, const char* emptyValue) {
  const std::string text = Joined(values, emptyValue);
  return text.empty() ? "-" : text;
}

// A value from a report or a file's name as page text, in a <bdi> element: its direction, or an
// override in it, cannot reorder what stands beside it.
std::string ValueHtml(const std::string& value) {
  return "<bdi>" + HtmlEscaped(WithoutStrayIsolateEnds(value)) + "</bdi>";
}

// A side's values as page text, each isolated; `emptyValue` for an empty text, "-" for none.
std::string ValuesHtml(const std::set<std::string>& values, const char* emptyValue) {
  std::string html;
  for (const std::string& value : values)
    html += (html.empty() ? "" : ", ") + (value.empty() ? HtmlEscaped(emptyValue) : ValueHtml(value));
  return html.empty() ? "-" : html;
}

// An agent in a line of text (a plot's label, a cell): its image and its version each isolated.
std::string AgentText(const AgentKey& key) {
  if (key.Image.empty()) return AgentLabel(key);
  return key.Version.empty() ? Isolated(key.Image) : Isolated(key.Image) + " " + Isolated(key.Version);
}

const char* SideName(const Comparison& comparison, bool baseline) {
  if (!comparison.TwoSides) return "runs";
  return baseline ? "baseline" : "candidate";
}

double UnitScale(const std::string& unit) {
  if (unit == "µs") return 1e6;
  if (unit == "ms") return 1e3;
  return 1.0;
}

// Offsets in -1..1 that spread a side's points evenly across its row, so that equal times do not hide
// each other: the fractional parts of multiples of the golden ratio, the same at every run.
double Jitter(std::size_t index) {
  const double fraction = std::fmod(static_cast<double>(index) * 0.6180339887498949, 1.0);
  return Rounded(2.0 * fraction - 1.0, 3);
}

std::string VerdictWords(Verdict verdict) {
  return verdict == Verdict::kNotCompared ? "not compared" : VerdictName(verdict);
}

// A share as a whole percentage: "40".
std::string PercentFigure(double share) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f", share * 100.0);
  return text;
}

std::string WholePercent(double share) { return PercentFigure(share) + " %"; }

// The noise band: "±5 %".
std::string BandText(const CompareOptions& options) {
  char text[32];
  std::snprintf(text, sizeof(text), "\u00b1%g %%", options.Threshold * 100.0);
  return text;
}

std::string IntervalText(const MetricComparison& metric) {
  return (metric.ChangeLow ? ChangeText(*metric.ChangeLow) : std::string("unbounded")) + " .. " +
         (metric.ChangeHigh ? ChangeText(*metric.ChangeHigh) : std::string("unbounded"));
}

// The unit a metric's times read best in, as the text form chooses it.
std::string MetricUnit(const MetricComparison& metric) {
  double median = 0;
  if (!metric.Baseline.Samples.empty()) median = metric.Baseline.Median;
  if (!metric.Candidate.Samples.empty()) median = std::max(median, metric.Candidate.Median);
  return UnitFor(median);
}

std::vector<std::pair<const MetricSide*, bool>> SidesOf(const Comparison& comparison,
                                                        const MetricComparison& metric) {
  std::vector<std::pair<const MetricSide*, bool>> sides = {{&metric.Baseline, true}};
  if (comparison.TwoSides) sides.emplace_back(&metric.Candidate, false);
  return sides;
}

std::string MedianText(const MetricSide& side, const std::string& unit) {
  if (side.Samples.empty()) return "no cycle with a time";
  return "median " + TimeText(side.Median, unit);
}

std::string StripDescription(const Comparison& comparison, const MetricComparison& metric) {
  const std::string unit = MetricUnit(metric);
  std::string text = Isolated(metric.Name) + ": time per iteration of every cycle.";
  for (const auto& [side, baseline] : SidesOf(comparison, metric)) {
    text +=
        std::string(" ") + SideName(comparison, baseline) + ": " + Plural(side->Cycles, "cycle", "cycles");
    if (!side->Samples.empty())
      text += ", median " + TimeText(side->Median, unit) + ", quartiles " +
              TimeText(side->LowerQuartile, unit) + " .. " + TimeText(side->UpperQuartile, unit);
    text += ".";
  }
  return text;
}

std::string ForestDescription(const Comparison& comparison) {
  std::string text = "Change of the time per iteration per metric, with its interval and verdict.";
  for (const MetricComparison& metric : comparison.Metrics) {
    text += " " + Isolated(metric.Name) + ": " + VerdictWords(metric.Outcome);
    if (metric.Compared) text += ", " + ChangeText(metric.Change) + " (" + IntervalText(metric) + ")";
    text += ".";
  }
  return text;
}

// What the grid shows an agent as: its file name and version, or its whole path where two agents
// share a file name and version.
std::map<AgentKey, std::string> AgentNames(const std::set<AgentKey>& keys) {
  auto shortName = [](const AgentKey& key) {
    if (key.Image.empty()) return std::string("unknown agent");
    const std::size_t slash = key.Image.find_last_of("\\/");
    const std::string file = Isolated(slash == std::string::npos ? key.Image : key.Image.substr(slash + 1));
    return key.Version.empty() ? file : file + " " + Isolated(key.Version);
  };
  std::map<std::string, int> uses;
  for (const AgentKey& key : keys) ++uses[shortName(key)];
  std::map<AgentKey, std::string> names;
  for (const AgentKey& key : keys) names[key] = uses[shortName(key)] > 1 ? AgentText(key) : shortName(key);
  return names;
}

std::set<AgentKey> GridAgents(const Comparison& comparison) {
  std::set<AgentKey> keys;
  for (const MetricComparison& metric : comparison.Metrics) {
    for (const AgentChange& change : metric.Agents) keys.insert(change.Key);
  }
  return keys;
}

bool IsSuspect(const MetricComparison& metric, const AgentKey& key) {
  return std::find(metric.Suspects.begin(), metric.Suspects.end(), key) != metric.Suspects.end();
}

json Config() {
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

// --- the page -----------------------------------------------------------------------------------

std::string Cell(const std::string& text, bool number = false) {
  return std::string(number ? "<td class=\"number\">" : "<td>") + HtmlEscaped(text) + "</td>";
}

std::string HeaderCell(const std::string& text, const char* scope = "col") {
  return std::string("<th scope=\"") + scope + "\">" + HtmlEscaped(text) + "</th>";
}

// A row headed by a metric's name (a report's text).
std::string MetricHeader(const std::string& name) { return "<th scope=\"row\">" + ValueHtml(name) + "</th>"; }

std::string SourcesHtml(const SideFacts& facts) {
  std::string list = "<ol class=\"sources\">";
  for (const std::string& source : facts.Sources) list += "<li>" + ValueHtml(source) + "</li>";
  list += "</ol>";
  const std::string count = Plural(facts.Sources.size(), "report", "reports");
  if (facts.Sources.size() <= 8) return HtmlEscaped(count) + list;
  return "<details><summary>" + HtmlEscaped(count) + "</summary>" + list + "</details>";
}

std::string FactsHtml(const Comparison& comparison) {
  std::vector<const SideFacts*> sides = {&comparison.Baseline};
  if (comparison.TwoSides) sides.push_back(&comparison.Candidate);
  std::string html = "<table class=\"facts\"><thead><tr><td></td>";
  html += comparison.TwoSides ? HeaderCell("Baseline") + HeaderCell("Candidate") : HeaderCell("Runs");
  html += "</tr></thead><tbody>";
  html += "<tr>" + HeaderCell("Reports", "row");
  for (const SideFacts* side : sides) html += "<td>" + SourcesHtml(*side) + "</td>";
  html += "</tr>";
  auto row = [&](const char* label, auto field) {
    html += "<tr>" + HeaderCell(label, "row");
    for (const SideFacts* side : sides) html += Cell(field(*side));
    html += "</tr>";
  };
  // The reports' own texts, each value isolated.
  auto texts = [&](const char* label, const std::set<std::string> SideFacts::*field, const char* emptyValue) {
    html += "<tr>" + HeaderCell(label, "row");
    for (const SideFacts* side : sides) html += "<td>" + ValuesHtml(side->*field, emptyValue) + "</td>";
    html += "</tr>";
  };
  texts("Windows", &SideFacts::WindowsVersions, "-");
  texts("Processors", &SideFacts::ProcessorModels, "not named in the report");
  row("Logical processors", [](const SideFacts& f) { return ValuesOrDash(f.LogicalProcessors, "-"); });
  texts("Emulation layer", &SideFacts::EmulationLayers, "none (Windows itself)");
  texts("metrics.exe versions", &SideFacts::ProgramVersions, "-");
  row("Report format versions", [](const SideFacts& f) { return ValuesOrDash(f.FormatVersions, "-"); });
  row("Cycles a run", [](const SideFacts& f) { return ValuesOrDash(f.CyclesPerRun, "-"); });
  row("Detection mode", [](const SideFacts& f) { return ValuesOrDash(f.DetectionMode, "-"); });
  row("Duration mode", [](const SideFacts& f) { return ValuesOrDash(f.DurationMode, "-"); });
  row("Sampling of other processes", [](const SideFacts& f) { return ValuesOrDash(f.Sampling, "-"); });
  row("Low priority", [](const SideFacts& f) { return ValuesOrDash(f.LowPriority, "-"); });
  row("Volume readable", [](const SideFacts& f) { return ValuesOrDash(f.VolumeReadable, "-"); });
  row("Every agent reported", [](const SideFacts& f) { return ValuesOrDash(f.ReportAllAgents, "-"); });
  html += "</tbody></table>";
  return html;
}

std::string WarningsHtml(const Comparison& comparison) {
  std::string html =
      "<section id=\"warnings\" aria-labelledby=\"warnings-heading\">"
      "<h2 id=\"warnings-heading\">Warnings and comparability notes</h2>";
  if (comparison.Warnings.empty()) {
    html +=
        "<p>No warnings: nothing the comparison checks for makes the sides' times mean different things.</p>";
  } else {
    html += "<ul class=\"warnings\">";
    for (const ComparisonWarning& warning : comparison.Warnings)
      html += "<li><span class=\"code\">" + ValueHtml(warning.Code) +
              "</span>: " + HtmlEscaped(warning.Message) + "</li>";
    html += "</ul>";
  }
  std::string carried;
  for (const auto& [side, baseline] :
       {std::pair{&comparison.Baseline, true}, std::pair{&comparison.Candidate, false}}) {
    if (!baseline && !comparison.TwoSides) continue;
    for (const auto& [code, count] : side->WarningCodes)
      carried += "<li>" + std::string(SideName(comparison, baseline)) + ": <span class=\"code\">" +
                 ValueHtml(code) + "</span> in " + std::to_string(count) + " of " +
                 Plural(side->Sources.size(), "report", "reports") + "</li>";
  }
  if (!carried.empty())
    html +=
        "<p>Warnings the reports themselves carry (each report explains its own):</p><ul "
        "class=\"warnings\">" +
        carried + "</ul>";
  return html + "</section>";
}

std::string PlotHtml(const std::string& plotName, const std::string& description) {
  return "<div class=\"plot\" data-plot=\"" + HtmlEscaped(plotName) + "\" role=\"img\" aria-label=\"" +
         HtmlEscaped(description) + "\"></div>";
}

std::string ForestHtml(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  std::string html =
      "<section id=\"changes\" aria-labelledby=\"changes-heading\"><h2 id=\"changes-heading\">Change per "
      "metric</h2>";
  html += "<p>" + HtmlEscaped(MethodSentence(comparison)) + "</p>";
  html += "<figure id=\"figure-forest\">" + PlotHtml("forest", ForestDescription(comparison));
  html +=
      "<figcaption>Each row is a metric: the point is the change of its time per iteration from the baseline "
      "to the "
      "candidate, the line its interval (dashed where the interval is unbounded on that side), the shaded "
      "band "
      "the noise threshold of " +
      HtmlEscaped(BandText(options)) +
      ". Right of the plot, the verdict in words. Shape and colour repeat the verdict: triangle up slower, "
      "triangle down faster, circle unchanged, diamond undecided.</figcaption>";
  char confidence[16];
  std::snprintf(confidence, sizeof(confidence), "%g", options.Confidence * 100);
  html += "<details><summary>The changes as a table</summary><table><thead><tr>" + HeaderCell("Metric") +
          HeaderCell("Baseline median") + HeaderCell("Candidate median") + HeaderCell("Change") +
          HeaderCell(std::string(confidence) + " % interval") + HeaderCell("p") + HeaderCell("Holm p") +
          HeaderCell("Verdict") + "</tr></thead><tbody>";
  for (const MetricComparison& metric : comparison.Metrics) {
    const std::string unit = MetricUnit(metric);
    html += "<tr>" + MetricHeader(metric.Name);
    html += Cell(metric.Baseline.Samples.empty() ? "-" : TimeText(metric.Baseline.Median, unit), true);
    html += Cell(metric.Candidate.Samples.empty() ? "-" : TimeText(metric.Candidate.Median, unit), true);
    if (metric.Compared) {
      html += Cell(ChangeText(metric.Change), true) + Cell(IntervalText(metric), true) +
              Cell(PText(metric.P), true) + Cell(PText(metric.AdjustedP), true);
    } else {
      html += Cell("") + Cell("") + Cell("") + Cell("");
    }
    html += Cell(metric.Compared ? VerdictWords(metric.Outcome) : "not compared (one side did not run it)") +
            "</tr>";
  }
  html += "</tbody></table></details></figure>";
  // Metrics undecided for the same reason share a line.
  std::vector<std::pair<std::string, std::string>> undecided;  // note, metrics
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kUndecided) continue;
    const std::string note = UndecidedNote(comparison, metric);
    auto same = std::find_if(undecided.begin(), undecided.end(),
                             [&](const auto& entry) { return entry.first == note; });
    if (same == undecided.end()) {
      undecided.emplace_back(note, Isolated(metric.Name));
    } else {
      same->second += ", " + Isolated(metric.Name);
    }
  }
  if (!undecided.empty()) {
    html += "<h3>Undecided</h3><ul>";
    for (const auto& [note, metrics] : undecided)
      html += "<li>" + HtmlEscaped(metrics) + ": " + HtmlEscaped(note) + ".</li>";
    html += "</ul>";
  }
  return html + "</section>";
}

std::string StripsHtml(const Comparison& comparison) {
  std::string html =
      "<section id=\"metrics\" aria-labelledby=\"metrics-heading\"><h2 id=\"metrics-heading\">Time per "
      "iteration, cycle by cycle</h2>";
  html +=
      "<p>Each point is one cycle: its seconds divided by its iterations, in the unit the metric reads best "
      "in. "
      "The black bar is the median of the samples. " +
      HtmlEscaped(SampleUnitSentence(comparison)) + "</p>";
  html += "<details><summary>Medians and quartiles as a table</summary><table><thead><tr>" +
          HeaderCell("Metric") + HeaderCell("Side") + HeaderCell("Reports") + HeaderCell("Cycles") +
          HeaderCell("Median per iteration") + HeaderCell("Quartiles (25 % .. 75 %)") +
          "</tr></thead><tbody>";
  for (const MetricComparison& metric : comparison.Metrics) {
    const std::string unit = MetricUnit(metric);
    for (const auto& [side, baseline] : SidesOf(comparison, metric)) {
      html += "<tr>" + MetricHeader(metric.Name) + Cell(SideName(comparison, baseline)) +
              Cell(std::to_string(side->Reports), true) + Cell(std::to_string(side->Cycles), true);
      if (side->Samples.empty()) {
        html += Cell("-") + Cell("-");
      } else {
        html +=
            Cell(TimeText(side->Median, unit), true) +
            Cell(TimeText(side->LowerQuartile, unit) + " .. " + TimeText(side->UpperQuartile, unit), true);
      }
      html += "</tr>";
    }
  }
  html += "</tbody></table></details><div class=\"strips\">";
  for (std::size_t i = 0; i < comparison.Metrics.size(); ++i) {
    const MetricComparison& metric = comparison.Metrics[i];
    const std::string description = StripDescription(comparison, metric);
    html += "<figure class=\"strip\" data-metric=\"" + HtmlEscaped(metric.Name) + "\">" +
            PlotHtml("metric-" + std::to_string(i), description) + "<figcaption>" + HtmlEscaped(description) +
            "</figcaption></figure>";
  }
  return html + "</div></section>";
}

std::string ShareText(const AgentShare& share) {
  return WholePercent(share.Share) + " (" +
         Plural(static_cast<std::size_t>(share.CorrelatedCycles), "cycle", "cycles") + ")";
}

std::string AgentsHtml(const Comparison& comparison) {
  std::string html =
      "<section id=\"agents\" aria-labelledby=\"agents-heading\"><h2 id=\"agents-heading\">Agents that "
      "correlated with each metric</h2>";
  html +=
      "<p>For each agent (a process keyed by its image and file version) and metric: the share of the "
      "metric's cycles "
      "in which the agent was busy in step with the metric's time, on each side. This is correlation, not "
      "proof "
      "that the agent slowed the metric down.";
  if (comparison.TwoSides)
    html +=
        " For a metric judged slower, the agents whose share rose most are its suspects, framed in black.";
  html += "</p>";
  const std::set<AgentKey> agents = GridAgents(comparison);
  if (agents.empty()) {
    html += "<p>No agent correlated with any metric.</p>";
  } else {
    std::string description = "Share of cycles in which each agent correlated with each metric";
    description += comparison.TwoSides ? ", baseline and candidate side by side; suspects framed." : ".";
    html += "<figure id=\"figure-agents\">" + PlotHtml("agents", description) +
            "<figcaption>Rows: agents; columns: metrics" +
            std::string(comparison.TwoSides ? ", for each side" : "") +
            ". The number in a cell is the share in percent; darker cells are higher shares." +
            std::string(comparison.TwoSides ? " A black frame marks a suspect." : "") + "</figcaption>";
    html += "<details><summary>The shares as a table</summary><table><thead><tr>" + HeaderCell("Metric") +
            HeaderCell("Agent") +
            (comparison.TwoSides ? HeaderCell("Baseline") + HeaderCell("Candidate") : HeaderCell("Runs")) +
            (comparison.TwoSides ? HeaderCell("Suspect") : "") + "</tr></thead><tbody>";
    for (const MetricComparison& metric : comparison.Metrics) {
      for (const AgentChange& change : metric.Agents) {
        html += "<tr>" + MetricHeader(metric.Name) + Cell(AgentText(change.Key)) +
                Cell(ShareText(change.Baseline), true);
        if (comparison.TwoSides)
          html +=
              Cell(ShareText(change.Candidate), true) + Cell(IsSuspect(metric, change.Key) ? "suspect" : "");
        html += "</tr>";
      }
    }
    html += "</tbody></table></details></figure>";
  }
  if (!comparison.TwoSides) return html + "</section>";

  std::string suspects;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kSlower) continue;
    suspects += "<li>" + ValueHtml(metric.Name) + ": ";
    if (metric.Suspects.empty()) suspects += "no agent correlated with it more often than before";
    for (std::size_t i = 0; i < metric.Suspects.size(); ++i) {
      for (const AgentChange& change : metric.Agents) {
        if (!(change.Key == metric.Suspects[i])) continue;
        suspects += (i == 0 ? "" : "; ") + HtmlEscaped(AgentText(change.Key)) + ", " +
                    WholePercent(change.Baseline.Share) + " of cycles before, " +
                    WholePercent(change.Candidate.Share) + " after";
      }
    }
    suspects += "</li>";
  }
  if (!suspects.empty())
    html += "<h3>Suspects of the slower metrics</h3><p>Correlation, not proof that they slowed it.</p><ul>" +
            suspects + "</ul>";
  std::string changes;
  for (const AgentKey& key : comparison.NewAgents)
    changes += "<li>new (only in the candidate's runs): " + HtmlEscaped(AgentText(key)) + "</li>";
  for (const AgentKey& key : comparison.GoneAgents)
    changes += "<li>gone (only in the baseline's runs): " + HtmlEscaped(AgentText(key)) + "</li>";
  for (const VersionChange& change : comparison.VersionChanges)
    changes += "<li>version changed: " + ValueHtml(change.Image) + " " + ValuesHtml(change.Baseline, "unknown") +
               " to " + ValuesHtml(change.Candidate, "unknown") + "</li>";
  if (!changes.empty()) html += "<h3>New, gone and changed agents</h3><ul>" + changes + "</ul>";
  return html + "</section>";
}

constexpr const char* kStyle = R"css(
:root { color-scheme: light; }
body { font: 15px/1.45 Arial, Helvetica, sans-serif; color: #111; background: #fff;
       margin: 0 auto; max-width: 1320px; padding: 1.2rem 1.5rem 3rem; }
h1 { font-size: 1.6rem; margin: 0 0 .4rem; }
h2 { font-size: 1.25rem; margin: 2rem 0 .6rem; padding-bottom: .2rem; border-bottom: 1px solid #bbb; }
h3 { font-size: 1.05rem; margin: 1.2rem 0 .4rem; }
p, li, figcaption { max-width: 80ch; }
table { border-collapse: collapse; font-size: .9rem; margin: .4rem 0; }
th, td { border: 1px solid #bbb; padding: .2rem .5rem; text-align: left; vertical-align: top; }
thead th { background: #f0f0f0; }
td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.facts td { min-width: 16rem; }
.sources { margin: .2rem 0 0; padding-left: 1.4rem; word-break: break-all; }
.code { font-family: Consolas, "DejaVu Sans Mono", monospace; font-weight: bold; }
.warnings li { margin: .25rem 0; }
.note { border-left: 4px solid #6e6e6e; padding: .3rem .7rem; background: #f4f4f4; }
figure { margin: 1rem 0 1.4rem; break-inside: avoid; }
figcaption { font-size: .88rem; color: #333; margin-top: .3rem; }
.plot svg { max-width: 100%; height: auto; }
.strips { display: grid; grid-template-columns: repeat(auto-fill, minmax(600px, 1fr)); column-gap: 1.5rem; }
details { margin: .4rem 0; }
summary { cursor: pointer; color: #004f80; }
footer { margin-top: 2.5rem; font-size: .85rem; color: #444; }
@media print {
  body { font-size: 10pt; max-width: none; padding: 0; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  .strips { grid-template-columns: 1fr; }
  table { font-size: 8pt; }
  .facts td { min-width: 0; }
  th, td { padding: .1rem .3rem; }
  td.number { white-space: normal; }
  h2, h3 { break-after: avoid; }
  tr, figure { break-inside: avoid; }
  summary { color: #111; }
}
)css";

// Draws every plot once the page has loaded; the body's data-picture says when all are drawn (or that
// one failed), for a reader's script and the tests. Tables are opened for printing.
constexpr const char* kDrawScript = R"js(
"use strict";
(function () {
  // vegaLite.compile answers two members: the normalised input ("normalized") and the Vega
  // definition that vega.parse takes, which is therefore the other one.
  function vegaDefinitionOf(plot) {
    const {normalized: _normalisedInput, ...vegaOutput} = vegaLite.compile(plot);
    return Object.values(vegaOutput)[0];
  }
  const picture = JSON.parse(document.getElementById("picture-plots").textContent);
  const plots = Array.from(document.querySelectorAll(".plot[data-plot]"));
  Promise.all(plots.map(async (element) => {
    const plot = Object.assign({config: picture.config}, picture.plots[element.dataset.plot]);
    // Parsed to syntax trees that the expression interpreter walks: nothing is compiled to code, so
    // the page's policy can forbid eval.
    const view = new vega.View(vega.parse(vegaDefinitionOf(plot), null, {ast: true}),
                               {renderer: "svg", container: element, hover: true, expr: vega.expressionInterpreter});
    await view.runAsync();
  })).then(() => {
    document.body.dataset.picture = "drawn";
  }, (error) => {
    document.body.dataset.picture = "failed";
    const notice = document.getElementById("picture-notice");
    notice.textContent = "The plots could not be drawn (" + error + "); the tables carry the same figures.";
    notice.hidden = false;
    console.error(error);
  });
  window.addEventListener("beforeprint", () => {
    document.querySelectorAll("details").forEach((details) => { details.open = true; });
  });
})();
)js";

std::string Title(const Comparison& comparison) {
  if (!comparison.TwoSides)
    return "Summary of " + Plural(comparison.Baseline.Sources.size(), "report", "reports");
  return "Comparison of " +
         Plural(comparison.Baseline.Sources.size(), "baseline report", "baseline reports") + " with " +
         Plural(comparison.Candidate.Sources.size(), "candidate report", "candidate reports");
}

std::string Lede(const Comparison& comparison) {
  if (!comparison.TwoSides)
    return "How the runs went, metric by metric: every cycle's time per iteration and the agents that "
           "correlated "
           "with it.";
  std::size_t slower = 0;
  for (const MetricComparison& metric : comparison.Metrics)
    slower += metric.Outcome == Verdict::kSlower ? 1 : 0;
  return "Did the candidate's runs get slower? " +
         (slower == 0 ? std::string("No metric is judged slower")
                      : Plural(slower, "metric is", "metrics are") + " judged slower") +
         " of " + Plural(comparison.MetricsCompared, "metric", "metrics") + " compared.";
}

}  // namespace

bool WantsLogScale(double smallest, double largest) {
  return smallest > 0 && largest >= kLogScaleSpread * smallest;
}

PlotDocument MetricStripPlot(const Comparison& comparison, const MetricComparison& metric) {
  const std::string unit = MetricUnit(metric);
  const double scale = UnitScale(unit);
  json values = json::array();
  json medians = json::array();
  json sideNames = json::array();
  json colours = json::array();
  json shapes = json::array();
  std::string labels;
  double smallest = 0;
  double largest = 0;
  bool any = false;
  for (const auto& [side, baseline] : SidesOf(comparison, metric)) {
    const std::string name = SideName(comparison, baseline);
    sideNames.push_back(name);
    colours.push_back(baseline ? kBaselineColour : kCandidateColour);
    shapes.push_back(baseline ? "circle" : "square");
    // Two lines beside each row: the side, and its median.
    labels.append("datum.value === '").append(name).append("' ? ['").append(name).append("', '");
    labels.append(MedianText(*side, unit)).append("'] : ");
    std::size_t index = 0;
    // Reports are numbered among those of the side that ran the metric.
    for (std::size_t report = 0; report < side->CyclesByReport.size(); ++report) {
      for (const double seconds : side->CyclesByReport[report]) {
        smallest = any ? std::min(smallest, seconds) : seconds;
        largest = any ? std::max(largest, seconds) : seconds;
        any = true;
        values.push_back({{"side", name},
                          {"report", report + 1},
                          {"t", Rounded(seconds * scale, 4)},
                          {"jitter", Jitter(index++)}});
      }
    }
    if (!side->Samples.empty())
      medians.push_back({{"side", name},
                         {"t", Rounded(side->Median * scale, 4)},
                         {"label", name + " " + MedianText(*side, unit)}});
  }
  labels += "datum.value";
  const bool logScale = WantsLogScale(smallest, largest);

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
                 {"data", {{"values", medians}}},
                 {"mark", {{"type", "tick"}, {"color", "#000000"}, {"thickness", 3}, {"size", 34}}},
                 {"encoding", {{"tooltip", {{"field", "label"}}}, {"description", {{"field", "label"}}}}}};
  return json{
      {"description", StripDescription(comparison, metric)},
      {"title", {{"text", metric.Name}, {"subtitle", "time per iteration of each cycle; bar: median"}}},
      {"width", kStripWidth},
      {"height", {{"step", 46}}},
      {"data", {{"values", values}}},
      {"encoding", {{"x", x}, {"y", y}}},
      {"layer", json::array({cycles, median})}};
}

PlotDocument ForestPlot(const Comparison& comparison) {
  const double threshold = comparison.Options.Threshold * 100.0;
  double low = -2 * threshold;
  double high = 2 * threshold;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (!metric.Compared) continue;
    low = std::min(low, metric.Change * 100.0);
    high = std::max(high, metric.Change * 100.0);
    if (metric.ChangeLow) low = std::min(low, *metric.ChangeLow * 100.0);
    if (metric.ChangeHigh) high = std::max(high, *metric.ChangeHigh * 100.0);
  }
  const double padding = (high - low) * 0.06;
  low = Rounded(low - padding, 4);
  high = Rounded(high + padding, 4);

  json names = json::array();
  json rows = json::array();
  for (const MetricComparison& metric : comparison.Metrics) {
    names.push_back(metric.Name);
    json row = {{"metric", metric.Name}, {"verdict", VerdictWords(metric.Outcome)}};
    if (metric.Compared) {
      row["label"] =
          VerdictWords(metric.Outcome) + ": " + ChangeText(metric.Change) + " (" + IntervalText(metric) + ")";
      row["text"] = Isolated(metric.Name) + ": " + row["label"].get<std::string>();
      row["change"] = Rounded(metric.Change * 100.0, 4);
      row["low"] = metric.ChangeLow ? Rounded(*metric.ChangeLow * 100.0, 4) : low;
      row["high"] = metric.ChangeHigh ? Rounded(*metric.ChangeHigh * 100.0, 4) : high;
      row["lowOpen"] = !metric.ChangeLow;
      row["highOpen"] = !metric.ChangeHigh;
    } else {
      row["label"] = "not compared: one side did not run it";
    }
    rows.push_back(row);
  }
  const json verdicts = {"slower", "faster", "unchanged", "undecided"};
  // The rows in the comparison's order by the scale's domain, a list of values: a sort list would reach
  // Vega's expression parser as string literals, which a U+2028 or U+2029 in a name makes it reject.
  const json y = {{"field", "metric"}, {"type", "nominal"}, {"scale", {{"domain", names}}}, {"title", nullptr}};
  auto arm = [&](const char* from, const char* to, const char* open) {
    return json{{"name", std::string("interval_") + open},
                {"transform", json::array({{{"filter", "isValid(datum.change)"}}})},
                {"mark", {{"type", "rule"}, {"color", "#000000"}, {"strokeWidth", 2}}},
                {"encoding",
                 {{"x", {{"field", from}, {"type", "quantitative"}}},
                  {"x2", {{"field", to}}},
                  {"y", y},
                  {"strokeDash",
                   {{"condition", {{"test", std::string("datum.") + open}, {"value", {5, 4}}}},
                    {"value", {1, 0}}}}}}};
  };
  json estimate = {
      {"name", "estimate"},
      {"transform", json::array({{{"filter", "isValid(datum.change)"}}})},
      {"mark", {{"type", "point"}, {"filled", true}, {"size", 110}, {"opacity", 1}}},
      {"encoding",
       {{"x", {{"field", "change"}, {"type", "quantitative"}}},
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
  json band = {
      {"name", "band"},
      {"data",
       {{"values", json::array({{{"from", Rounded(-threshold, 4)}, {"to", Rounded(threshold, 4)}}})}}},
      {"mark", {{"type", "rect"}, {"color", "#9a9a9a"}, {"opacity", 0.3}}},
      {"encoding",
       {{"x",
         {{"field", "from"},
          {"type", "quantitative"},
          {"scale", {{"domain", {low, high}}, {"nice", false}}},
          {"title", "change of the time per iteration (%), candidate against baseline"}}},
        {"x2", {{"field", "to"}}},
        {"description", {{"value", "noise band: changes within this are no verdict"}}}}}};
  json zero = {{"name", "zero"},
               {"data", {{"values", json::array({{{"at", 0}}})}}},
               {"mark", {{"type", "rule"}, {"color", "#444444"}, {"strokeWidth", 1}}},
               {"encoding", {{"x", {{"field", "at"}, {"type", "quantitative"}}}}}};
  json plot = {{"width", kForestWidth},
               {"height", {{"step", 26}}},
               {"layer", json::array({band, zero, arm("low", "change", "lowOpen"),
                                      arm("change", "high", "highOpen"), estimate})}};
  json words = {{"name", "verdicts"},
                {"width", 250},
                {"view", {{"stroke", nullptr}}},
                {"height", {{"step", 26}}},
                {"mark", {{"type", "text"}, {"align", "left"}, {"fontSize", 12}, {"color", "#111111"}}},
                {"encoding",
                 {{"y", {{"field", "metric"}, {"type", "nominal"}, {"scale", {{"domain", names}}}, {"axis", nullptr}}},
                  {"x", {{"value", 4}}},
                  {"text", {{"field", "label"}}},
                  {"description", {{"field", "label"}}}}}};
  return json{
      {"description", ForestDescription(comparison)},
      {"title",
       {{"text", "Change per metric"},
        {"subtitle", "estimate and interval; shaded: the noise band of " + BandText(comparison.Options)}}},
      {"data", {{"values", rows}}},
      {"hconcat", json::array({plot, words})},
      {"spacing", 4},
      {"resolve", {{"scale", {{"y", "shared"}}}}}};
}

PlotDocument AgentGridPlot(const Comparison& comparison) {
  const std::set<AgentKey> agents = GridAgents(comparison);
  if (agents.empty()) return nullptr;
  const std::map<AgentKey, std::string> names = AgentNames(agents);
  std::map<AgentKey, double> highest;
  json cells = json::array();
  json metricNames = json::array();
  for (const MetricComparison& metric : comparison.Metrics) {
    metricNames.push_back(metric.Name);
    for (const AgentChange& change : metric.Agents) {
      const bool suspect = IsSuspect(metric, change.Key);
      for (const auto& [share, baseline] :
           {std::pair{&change.Baseline, true}, std::pair{&change.Candidate, false}}) {
        if (!baseline && !comparison.TwoSides) continue;
        const std::string side = SideName(comparison, baseline);
        const bool framed = suspect && !baseline;
        double& top = highest[change.Key];
        top = std::max(top, share->Share);
        cells.push_back(
            {{"metric", metric.Name},
             {"agent", names.at(change.Key)},
             {"side", side},
             {"share", Rounded(share->Share * 100.0, 3)},
             {"text", PercentFigure(share->Share)},
             {"suspect", framed},
             {"label", AgentText(change.Key) + " with " + Isolated(metric.Name) + ", " + side + ": " +
                           WholePercent(share->Share) + " of cycles (" +
                           std::to_string(share->CorrelatedCycles) + ")" + (framed ? ", a suspect" : "")}});
      }
    }
  }
  // Agents by their highest share, so the ones that matter most come first.
  std::vector<AgentKey> order(agents.begin(), agents.end());
  std::stable_sort(order.begin(), order.end(),
                   [&](const AgentKey& a, const AgentKey& b) { return highest[a] > highest[b]; });
  json agentNames = json::array();
  for (const AgentKey& key : order) agentNames.push_back(names.at(key));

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
               {"data", {{"values", cells}}}};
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

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string ScriptSafeJson(const PlotDocument& document) {
  // Texts from file names may not be UTF-8: replaced, not thrown over.
  const std::string text = document.dump(-1, ' ', false, PlotDocument::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string ComparisonHtml(const Comparison& comparison, const std::string& programVersion) {
  json plots = json::object();
  if (comparison.TwoSides) plots["forest"] = ForestPlot(comparison);
  for (std::size_t i = 0; i < comparison.Metrics.size(); ++i)
    plots["metric-" + std::to_string(i)] = MetricStripPlot(comparison, comparison.Metrics[i]);
  const json grid = AgentGridPlot(comparison);
  if (!grid.is_null()) plots["agents"] = grid;
  std::string sections = WarningsHtml(comparison) + "\n";
  sections +=
      "<section id=\"compared\" aria-labelledby=\"compared-heading\"><h2 id=\"compared-heading\">What was " +
      std::string(comparison.TwoSides ? "compared" : "summarised") + "</h2>" + FactsHtml(comparison) + "<p>" +
      HtmlEscaped(SampleUnitSentence(comparison)) + "</p></section>\n";
  if (comparison.TwoSides) sections += ForestHtml(comparison) + "\n";
  sections += StripsHtml(comparison) + "\n";
  sections += AgentsHtml(comparison) + "\n";
  return PictureHtml(Title(comparison), Lede(comparison), sections, plots, programVersion);
}

std::string PictureHtml(const std::string& title, const std::string& lede, const std::string& sections,
                        const PlotDocument& plots, const std::string& programVersion) {
  const json picture = {{"config", Config()}, {"plots", plots}};

  const ChartingScript vega = VegaScript();
  const ChartingScript vegaLite = VegaLiteScript();
  const ChartingScript interpreter = VegaInterpreterScript();
  const std::string plotsJson = ScriptSafeJson(picture);
  // Nothing may be fetched, and only the page's own script and style run, each allowed by its hash:
  // neither inline code that anything else put in the page nor eval. Vega's expressions are
  // interpreted, not compiled (kDrawScript).
  std::string policy = "default-src 'none'; script-src";
  for (const std::string_view script : {vega.Text, vegaLite.Text, interpreter.Text, std::string_view(kDrawScript)})
    policy += " 'sha256-" + Sha256Base64(script) + "'";
  policy += "; style-src 'sha256-" + Sha256Base64(kStyle) + "'; img-src data:";
  std::string html;
  html.reserve(vega.Text.size() + vegaLite.Text.size() + interpreter.Text.size() + plotsJson.size() + sections.size() +
               20000);
  html +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">\n"
      "<title>" +
      HtmlEscaped(title) + " - metrics-compare</title>\n<style>" + kStyle + "</style>\n</head>\n";
  html +=
      "<body data-picture=\"pending\">\n<header>\n<h1>" + HtmlEscaped(title) + "</h1>\n<p>" +
      HtmlEscaped(lede) +
      "</p>\n"
      "<noscript><p class=\"note\">Scripts are off, so the plots are not drawn; the tables carry the same "
      "figures.</p></noscript>\n<p id=\"picture-notice\" class=\"note\" hidden></p>\n</header>\n";
  html += sections;
  html += "<footer><p>Written by metrics-compare " + HtmlEscaped(programVersion) +
          ". The plots are drawn in this page by " + std::string(vega.Name) + " " +
          std::string(vega.Version) + " (with " + std::string(interpreter.Name) + " " +
          std::string(interpreter.Version) + ") and " + std::string(vegaLite.Name) + " " +
          std::string(vegaLite.Version) + ", which it carries; it fetches nothing.</p></footer>\n";
  for (const std::string_view script : {vega.Text, vegaLite.Text, interpreter.Text}) {
    html += "<script>";
    html += script;
    html += "</script>\n";
  }
  html += "<script type=\"application/json\" id=\"picture-plots\">" + plotsJson + "</script>\n";
  html += std::string("<script>") + kDrawScript + "</script>\n</body>\n</html>\n";
  return html;
}

bool WritePicture(const std::string& html, const std::string& path, std::string& error) {
  std::ofstream file(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (file) file.write(html.data(), static_cast<std::streamsize>(html.size()));
  file.close();
  if (!file) {
    error = path + ": the picture cannot be written there";
    return false;
  }
  return true;
}

bool WriteComparisonHtml(const Comparison& comparison, const std::string& programVersion,
                         const std::string& path, std::string& error) {
  return WritePicture(ComparisonHtml(comparison, programVersion), path, error);
}
