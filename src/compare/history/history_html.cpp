/*
 * Builds the history's HTML page from four sections (warnings, changes, one plot strip per metric,
 * and the run list) and one plot document per metric, then hands them all to PictureHtml. Plots
 * are keyed "metric-i" to match the data-plot attribute that PlotsHtml writes for the i-th metric,
 * so both loops must walk History::Metrics in the same order. A report's text is wrapped by
 * Isolated inside sentences and labels, and escaped by ValueHtml, ValueCell or HtmlEscaped where
 * it goes into markup. Each metric's plot layers the runs' medians, a rule at each change, the
 * levels before and after it, and the step's interval, all scaled to one unit chosen from the
 * largest median.
 */
#include "compare/history/history_html.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/listing.h"
#include "compare/forms/comparison_words.h"
#include "compare/history/history_forms.h"
#include "compare/picture/picture_page.h"
#include "compare/reading/shown_text.h"

namespace {

using json = PlotDocument;

// Gives the factor from seconds to the unit UnitFor chose; any other unit string gives 1. For
// example, 0.0042 s in "ms" is plotted as 4.2.
double UnitScale(const std::string& unit) { return unit == "µs" ? 1e6 : unit == "ms" ? 1e3 : 1.0; }

// In captions, labels and a cell's sentence each value from a report stands isolated (Isolated), so
// that an override in a report's name cannot reorder the words beside it.

// The geometric mean time per iteration of a metric's runs [first, last] (indexes into the history's runs).
double Level(const MetricHistory& metric, std::size_t first, std::size_t last) {
  // Averages MeanLog over the points whose run falls in the range, then takes exp, which gives the
  // geometric mean. Runs in the range that have no point for this metric are skipped. For example,
  // MeanLog values ln 2 and ln 8 average to ln 4, giving 4 s. An empty range gives 0.
  double sum = 0;
  std::size_t count = 0;
  for (const HistoryPoint& point : metric.Points) {
    if (point.Run < first || point.Run > last) continue;
    sum += point.MeanLog;
    ++count;
  }
  return count > 0 ? std::exp(sum / static_cast<double>(count)) : 0.0;
}

// Uses the same words as the text form's line for a change, but with Isolated where the text form
// uses TerminalText. The run is counted from 1.
std::string ChangeSentence(const History& history, const HistoryChange& change) {
  const HistoryRun& after = history.Runs[change.FirstRunAfter];
  return std::string(StepVerdictWord(change.Kind)) + " by " + ChangeText(change.Change) + " [" +
         ChangeText(change.ChangeLow) + " .. " + ChangeText(change.ChangeHigh) + "] from run " +
         std::to_string(change.FirstRunAfter + 1) + ", " + Isolated(after.Source) + " (started " +
         Isolated(after.Start) + ")";
}

// What the band around a change is: the step's interval (Welch's, on the levels) drawn from the level
// before, so it shows where the level after may lie, not an interval of the runs after alone.
std::string BandWords(const History& history) {
  // The caption, the plot's subtitle and the section's paragraph all use this text, so they
  // describe the band alike.
  return "the band is the step's " + Short(history.Options.Confidence * 100) +
         " % interval drawn from the level before";
}

// Serves as the figure's aria-label, as its caption and as the plot's description. "not searched"
// is written only when the metric has no change and no stretch was searched. The band words are
// added only when there is at least one change.
std::string PlotDescription(const History& history, const MetricHistory& metric) {
  std::string text = Isolated(metric.Name) + ": the median time per iteration of each of " +
                     Plural(metric.Points.size(), "run", "runs") + " over the runs' starts";
  if (metric.Changes.empty())
    return text + (metric.SeriesSearched == 0 ? "; not searched (too few runs)." : "; no change.");
  text += "; ";
  for (std::size_t i = 0; i < metric.Changes.size(); ++i)
    text += (i == 0 ? "" : "; ") + ChangeSentence(history, metric.Changes[i]);
  return text + "; " + BandWords(history) + ".";
}

// The sentence for one cell, with its parts joined by "; ". Unlike the text form, an agent with no
// versions reads "no version" here, and every version is wrapped by Isolated.
std::string AgentsText(const HistoryChange& change) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  auto versions = [](const std::set<std::string>& set) {
    std::string list;
    for (const std::string& version : set) list += (list.empty() ? "" : ", ") + Isolated(version);
    return set.empty() ? std::string("no version") : list;
  };
  for (const AgentPresence& agent : change.Appeared)
    add("appeared: " + Isolated(agent.Image) + " " + versions(agent.Versions) + " (in " +
        std::to_string(agent.Runs) + " of " + std::to_string(change.RunsAfter) + " runs after)");
  for (const AgentPresence& agent : change.Gone)
    add("gone: " + Isolated(agent.Image) + " " + versions(agent.Versions) + " (in " +
        std::to_string(agent.Runs) + " of " + std::to_string(change.RunsBefore) + " runs before)");
  for (const AgentVersionChange& agent : change.VersionsChanged)
    add("version changed: " + Isolated(agent.Image) + " " + versions(agent.Before) + " -> " +
        versions(agent.After));
  return text.empty() ? "the same before and after" : text;
}

// The section is always written and reads "None." when there are no warnings. WarningMessageHtml
// renders the message; only the page isolates the report texts a warning quotes.
std::string WarningsHtml(const History& history) {
  std::string html = SectionOpening("warnings", "Warnings");
  if (history.Warnings.empty()) return html + "<p>None.</p></section>";
  html += "<ul class=\"warnings\">";
  for (const HistoryWarning& warning : history.Warnings)
    html += "<li><span class=\"code\">" + ValueHtml(warning.Code) +
            "</span>: " + WarningMessageHtml(warning) + "</li>";
  return html + "</ul></section>";
}

// Writes one row for each change of every metric, with the metric's name as the row header. The
// cells must follow the header's column order. Only AdjustedP is shown; the jackknife p is not.
// The header row is written only when at least one row exists.
std::string ChangesHtml(const History& history) {
  std::string html = SectionOpening("changes", "Changes") + "<p>" +
                     HtmlEscaped(HistoryMethodSentence(history)) + "</p><p>" +
                     HtmlEscaped(HistoryMultiplicitySentence(history)) + "</p>";
  std::string rows;
  for (const MetricHistory& metric : history.Metrics) {
    for (const HistoryChange& change : metric.Changes) {
      const HistoryRun& after = history.Runs[change.FirstRunAfter];
      rows += "<tr><th scope=\"row\">" + ValueHtml(metric.Name) + "</th>" +
              Cell(StepVerdictWord(change.Kind)) + Cell(ChangeText(change.Change), true) +
              Cell(ChangeText(change.ChangeLow) + " .. " + ChangeText(change.ChangeHigh), true) +
              Cell(std::to_string(change.FirstRunAfter + 1), true) + ValueCell(after.Source) +
              ValueCell(after.Start) +
              Cell(std::to_string(change.RunsBefore) + " / " + std::to_string(change.RunsAfter), true) +
              Cell(PText(change.AdjustedP), true) + Cell(AgentsText(change)) + "</tr>";
    }
  }
  // Without any change the section keeps its method sentences but has no table.
  if (rows.empty()) return html + "<p>No change found.</p></section>";
  return html + "<table><thead><tr>" + HeaderCell("Metric") + HeaderCell("Step") + HeaderCell("Change") +
         HeaderCell(Short(history.Options.Confidence * 100) + " % interval") + HeaderCell("First run after") +
         HeaderCell("Its report") + HeaderCell("Its start") + HeaderCell("Runs before / after") +
         HeaderCell("Adjusted p") + HeaderCell("Agents") + "</tr></thead><tbody>" + rows +
         "</tbody></table></section>";
}

// The runs sit in a collapsed details element; run i shows as i + 1, as in the text form.
std::string RunsHtml(const History& history) {
  std::string html = SectionOpening("runs", "The runs, in the order of their starts") + "<details><summary>" +
                     HtmlEscaped(Plural(history.Runs.size(), "run", "runs")) +
                     "</summary><table><thead><tr>" + HeaderCell("Run") + HeaderCell("Report") +
                     HeaderCell("Start") + HeaderCell("Format") + "</tr></thead><tbody>";
  for (std::size_t i = 0; i < history.Runs.size(); ++i) {
    const HistoryRun& run = history.Runs[i];
    html += "<tr>" + Cell(std::to_string(i + 1), true) + ValueCell(run.Source) + ValueCell(run.Start) +
            Cell(std::to_string(run.FormatVersion), true) + "</tr>";
  }
  return html + "</tbody></table></details></section>";
}

// Each figure's data-plot "metric-i" must equal the key HistoryHtml gives the i-th plot, or the
// strip stays empty. Its description serves as both the aria-label and the caption.
std::string PlotsHtml(const History& history) {
  std::string html =
      SectionOpening("metrics", "Each run's median over time") +
      "<p>Each point is a run's median time per iteration. A red rule marks a change at its "
      "first run after; grey lines are the levels (geometric means) of the runs compared before "
      "and after it, and " +
      HtmlEscaped(BandWords(history)) + ".</p><div class=\"strips\">";
  for (std::size_t i = 0; i < history.Metrics.size(); ++i) {
    const MetricHistory& metric = history.Metrics[i];
    const std::string description = PlotDescription(history, metric);
    html += "<figure class=\"strip\" data-metric=\"" + HtmlEscaped(metric.Name) +
            "\"><div class=\"plot\" data-plot=\"metric-" + std::to_string(i) +
            "\" role=\"img\" aria-label=\"" + HtmlEscaped(description) + "\"></div><figcaption>" +
            HtmlEscaped(description) + "</figcaption></figure>";
  }
  return html + "</div></section>";
}

// The marks of a metric's plot, in the unit of its times, and the range of times they span.
struct HistoryMarks {
  // These are the layers' data rows; times in them are already scaled to the plot's unit.
  json Runs = json::array();
  json Changes = json::array();
  json Levels = json::array();
  json Intervals = json::array();
  // Smallest and Largest are in seconds, not scaled: they start as the range of the medians and
  // are widened by the levels and the interval ends, then decide whether the axis uses a log
  // scale.
  double Smallest = 0;
  double Largest = 0;
};

// A point per run with a time.
void AddRunMarks(const History& history, const MetricHistory& metric, const std::string& unit, double scale,
                 HistoryMarks& marks) {
  // "t" is the median scaled to the unit, while the label prints it through TimeText in the same
  // unit. The run number counts from 1.
  json& runs = marks.Runs;
  for (const HistoryPoint& point : metric.Points) {
    const HistoryRun& run = history.Runs[point.Run];
    runs.push_back({{"start", run.Start},
                    {"t", point.MedianSeconds * scale},
                    {"label", "run " + std::to_string(point.Run + 1) + ", " + Isolated(run.Source) + " (" +
                                  Isolated(run.Start) + "): median " + TimeText(point.MedianSeconds, unit)}});
  }
}

// A rule at each change, the levels before and after it, and the interval of the level after.
void AddChangeMarks(const History& history, const MetricHistory& metric, const std::string& unit,
                    double scale, HistoryMarks& marks) {
  // The references let each change widen the range held in marks.
  json& changes = marks.Changes;
  json& levels = marks.Levels;
  json& intervals = marks.Intervals;
  double& smallest = marks.Smallest;
  double& largest = marks.Largest;
  for (const HistoryChange& change : metric.Changes) {
    const std::string sentence = Isolated(metric.Name) + ": " + ChangeSentence(history, change);
    changes.push_back({{"start", history.Runs[change.FirstRunAfter].Start}, {"label", sentence}});
    // The level before takes the runs from the start of the stretch before up to the run just
    // ahead of the change; the level after takes the runs up to the last run of the stretch after.
    const double before = Level(metric, change.FirstRunBefore, change.FirstRunAfter - 1);
    const double after = Level(metric, change.FirstRunAfter, change.LastRunAfter);
    // The band is drawn from the level before: with a level before of 2 ms, a ChangeLow of 0.10
    // and a ChangeHigh of 0.30, it spans 2.2 to 2.6 ms, and the range is widened to take it in.
    largest = std::max({largest, before, after, before * (1 + change.ChangeHigh)});
    smallest = std::min({smallest, before, after, before * (1 + change.ChangeLow)});
    // The last run before the change: the level before ends there.
    std::size_t lastBefore = change.FirstRunBefore;
    for (const HistoryPoint& point : metric.Points) {
      if (point.Run < change.FirstRunAfter) lastBefore = std::max(lastBefore, point.Run);
    }
    levels.push_back({{"start", history.Runs[change.FirstRunBefore].Start},
                      {"end", history.Runs[lastBefore].Start},
                      {"t", before * scale},
                      {"label", "level before: " + TimeText(before, unit)}});
    // The level after and the interval run to LastRunAfter even when that run has no point for
    // this metric.
    levels.push_back({{"start", history.Runs[change.FirstRunAfter].Start},
                      {"end", history.Runs[change.LastRunAfter].Start},
                      {"t", after * scale},
                      {"label", "level after: " + TimeText(after, unit)}});
    intervals.push_back({{"start", history.Runs[change.FirstRunAfter].Start},
                         {"end", history.Runs[change.LastRunAfter].Start},
                         {"low", before * (1 + change.ChangeLow) * scale},
                         {"high", before * (1 + change.ChangeHigh) * scale},
                         {"label", "the step's " + Short(history.Options.Confidence * 100) +
                                       " % interval from the level before: " +
                                       TimeText(before * (1 + change.ChangeLow), unit) + " .. " +
                                       TimeText(before * (1 + change.ChangeHigh), unit)}});
  }
}

// The plot's layers, drawn in this order: the intervals, the levels, the changes, the runs.
json HistoryLayers(const HistoryMarks& marks, const json& x, const json& y) {
  const json& intervals = marks.Intervals;
  const json& levels = marks.Levels;
  const json& changes = marks.Changes;
  const json& runs = marks.Runs;
  json layers = json::array();
  // A translucent rectangle spans from start to end across the band from low to high.
  layers.push_back({{"name", "intervals"},
                    {"data", {{"values", intervals}}},
                    {"mark", {{"type", "rect"}, {"color", "#d62728"}, {"opacity", 0.15}}},
                    {"encoding",
                     {{"x", x},
                      {"x2", {{"field", "end"}}},
                      {"y", {{"field", "low"}, {"type", "quantitative"}}},
                      {"y2", {{"field", "high"}}},
                      {"tooltip", {{"field", "label"}}},
                      {"description", {{"field", "label"}}}}}});
  // A horizontal rule from start to end at the level's scaled time.
  layers.push_back({{"name", "levels"},
                    {"data", {{"values", levels}}},
                    {"mark", {{"type", "rule"}, {"color", "#555555"}, {"strokeWidth", 2}}},
                    {"encoding",
                     {{"x", x},
                      {"x2", {{"field", "end"}}},
                      {"y", {{"field", "t"}, {"type", "quantitative"}}},
                      {"tooltip", {{"field", "label"}}},
                      {"description", {{"field", "label"}}}}}});
  // This layer has only an x encoding, so each change is a dashed vertical rule across the plot's
  // height.
  layers.push_back(
      {{"name", "changes"},
       {"data", {{"values", changes}}},
       {"mark", {{"type", "rule"}, {"color", "#d62728"}, {"strokeWidth", 2}, {"strokeDash", {4, 3}}}},
       {"encoding", {{"x", x}, {"tooltip", {{"field", "label"}}}, {"description", {{"field", "label"}}}}}});
  // The runs carry the shared y encoding, whose title and scale set the axis.
  layers.push_back(
      {{"name", "runs"},
       {"data", {{"values", runs}}},
       {"mark", {{"type", "point"}, {"filled", true}, {"size", 36}, {"color", "#1f4e9c"}}},
       {"encoding",
        {{"x", x}, {"y", y}, {"tooltip", {{"field", "label"}}}, {"description", {{"field", "label"}}}}}});
  return layers;
}

}  // namespace

PlotDocument HistoryMetricPlot(const History& history, const MetricHistory& metric) {
  // Smallest takes the first median, then the minimum of the rest; with no points both stay 0.
  double smallest = 0;
  double largest = 0;
  for (const HistoryPoint& point : metric.Points) {
    smallest = smallest == 0 ? point.MedianSeconds : std::min(smallest, point.MedianSeconds);
    largest = std::max(largest, point.MedianSeconds);
  }
  // The unit comes from the largest median, and from 1 s when there are no points.
  const std::string unit = UnitFor(largest > 0 ? largest : 1.0);
  const double scale = UnitScale(unit);
  HistoryMarks marks;
  marks.Smallest = smallest;
  marks.Largest = largest;
  AddRunMarks(history, metric, unit, scale, marks);
  AddChangeMarks(history, metric, unit, scale, marks);
  // The choice is made after the change marks have widened the range, so the bands and the levels
  // fit on the chosen axis.
  const bool logScale = WantsLogScale(marks.Smallest, marks.Largest);
  const json x = {
      {"field", "start"}, {"type", "temporal"}, {"title", "run start (UTC)"}, {"scale", {{"type", "utc"}}}};
  const json y = {{"field", "t"},
                  {"type", "quantitative"},
                  {"title", "median per iteration (" + unit + (logScale ? ", log scale)" : ")")},
                  {"scale", logScale ? json{{"type", "log"}} : json{{"zero", false}}}};
  const json layers = HistoryLayers(marks, x, y);
  return json{{"description", PlotDescription(history, metric)},
              {"title",
               {{"text", metric.Name},
                {"subtitle",
                 json::array({"each run's median time per iteration; red: changes", BandWords(history)})}}},
              {"width", 560},
              {"height", 220},
              {"layer", layers}};
}

std::string HistoryHtml(const History& history, const std::string& programVersion) {
  json plots = json::object();
  // Key "metric-i" must match the data-plot attribute written by PlotsHtml for the same metric.
  for (std::size_t i = 0; i < history.Metrics.size(); ++i)
    plots["metric-" + std::to_string(i)] = HistoryMetricPlot(history, history.Metrics[i]);
  // The lede counts every change and, among them, those judged slower, which are the ones the gate
  // counts.
  std::size_t changes = 0;
  std::size_t slower = 0;
  for (const MetricHistory& metric : history.Metrics) {
    changes += metric.Changes.size();
    for (const HistoryChange& change : metric.Changes) slower += change.Kind == Verdict::kSlower ? 1 : 0;
  }
  const std::string title = "History of " + Plural(history.Runs.size(), "run", "runs");
  std::string lede = "Since when, and by how much: " + Plural(changes, "change", "changes") + " found, " +
                     Plural(slower, "of them slower", "of them slower") + ".";
  if (!history.Runs.empty())
    lede +=
        " From " + Isolated(history.Runs.front().Start) + " to " + Isolated(history.Runs.back().Start) + ".";
  // The sections come in this order: warnings, changes, plots, then runs.
  const std::string sections = WarningsHtml(history) + "\n" + ChangesHtml(history) + "\n" +
                               PlotsHtml(history) + "\n" + RunsHtml(history) + "\n";
  return PictureHtml(title, lede, sections, plots, programVersion);
}

Status WriteHistoryHtml(const History& history, const std::string& programVersion, const std::string& path) {
  // Returns the status WritePicture gives for writing the page to path.
  return WritePicture(HistoryHtml(history, programVersion), path);
}
