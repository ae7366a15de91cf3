/*
 * Renders a comparison of metric reports as one HTML page, or a summary of one side's runs when
 * the comparison has only a baseline. ComparisonHtml builds a JSON object of plot descriptions
 * keyed by name, then joins the page sections in order: warnings, facts, the forest of changes
 * (two sides only), per-metric strips and agents. It hands the title, lede, sections and plots to
 * PictureHtml. Each figure holds an empty div whose data-plot name must equal a key of that plot
 * object: "forest", "metric-<index>" or "agents". Throughout, TwoSides decides whether candidate
 * columns, the forest, suspects and agent changes appear at all.
 */
#include "compare/picture/comparison_html.h"

#include <set>
#include <vector>

#include "common/listing.h"
#include "compare/forms/comparison_words.h"
#include "compare/picture/picture_page.h"
#include "compare/picture/plot_data.h"
#include "compare/picture/plot_views.h"
#include "compare/reading/report_reader.h"
#include "compare/reading/shown_text.h"

namespace {

using json = PlotDocument;

// A side's values in words, "-" for none.
template <typename T>
std::string ValuesOrDash(const std::set<T>& values, const char* emptyValue) {
  // emptyValue is passed on to Joined; whatever Joined yields as empty text becomes "-", so a cell
  // is never left blank.
  const std::string text = Joined(values, emptyValue);
  return text.empty() ? "-" : text;
}

// A side's values as page text, each isolated; `emptyValue` for an empty text, "-" for none.
std::string ValuesHtml(const std::set<std::string>& values, const char* emptyValue) {
  // An empty string in the set is shown as the escaped emptyValue instead of going through
  // ValueHtml. For {"", "x"} the set orders "" first, giving "<emptyValue>, <x as value>". An
  // empty set gives "-".
  std::string html;
  for (const std::string& value : values)
    html += (html.empty() ? "" : ", ") + (value.empty() ? HtmlEscaped(emptyValue) : ValueHtml(value));
  return html.empty() ? "-" : html;
}

// --- the page -----------------------------------------------------------------------------------

// A row headed by a metric's name (a report's text).
std::string MetricHeader(const std::string& name) { return "<th scope=\"row\">" + ValueHtml(name) + "</th>"; }

// Lists a side's report sources in order behind a count such as "3 reports". Above eight sources,
// say nine, the list folds into a details element with the count as its summary, so long source
// lists do not push the table apart.
std::string SourcesHtml(const SideFacts& facts) {
  std::string list = "<ol class=\"sources\">";
  for (const std::string& source : facts.Sources) list += "<li>" + ValueHtml(source) + "</li>";
  list += "</ol>";
  const std::string count = Plural(facts.Sources.size(), "report", "reports");
  if (facts.Sources.size() <= 8) return HtmlEscaped(count) + list;
  return "<details><summary>" + HtmlEscaped(count) + "</summary>" + list + "</details>";
}

// Builds the facts table with one column per side. sides holds the baseline and, only with two
// sides, the candidate, so each row loop emits exactly as many cells as the header has side
// columns.
std::string FactsHtml(const Comparison& comparison) {
  std::vector<const SideFacts*> sides = {&comparison.Baseline};
  if (comparison.TwoSides) sides.push_back(&comparison.Candidate);
  std::string html = "<table class=\"facts\"><thead><tr><td></td>";
  html += comparison.TwoSides ? HeaderCell("Baseline") + HeaderCell("Candidate") : HeaderCell("Runs");
  html += "</tr></thead><tbody>";
  html += "<tr>" + HeaderCell("Reports", "row");
  for (const SideFacts* side : sides) html += "<td>" + SourcesHtml(*side) + "</td>";
  html += "</tr>";
  // field is any callable that turns a side into cell text, which then goes through Cell
  // unchanged.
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
  // A version-1 report does not record it: unknown, not Windows itself.
  html += "<tr>" + HeaderCell("Emulation layer", "row");
  for (const SideFacts* side : sides) {
    // Layers are only rendered when the set is non-empty, so ValuesHtml's "-" for an empty set
    // never precedes "unknown". An empty layer name reads "none (Windows itself)". With layers
    // {""} and two unknown reports the cell reads "none (Windows itself), unknown (not recorded)".
    // With neither, the cell is empty.
    std::string layers =
        side->EmulationLayers.empty() ? "" : ValuesHtml(side->EmulationLayers, "none (Windows itself)");
    if (side->EmulationUnknown > 0)
      layers += (layers.empty() ? "" : ", ") + std::string("unknown (not recorded)");
    html += "<td>" + layers + "</td>";
  }
  html += "</tr>";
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

// Opens the warnings section with the comparison's own warnings, code then message, or a sentence
// saying there are none. It follows with the warning codes the reports themselves carried, counted
// per side.
std::string WarningsHtml(const Comparison& comparison) {
  std::string html = SectionOpening("warnings", "Warnings and comparability notes");
  if (comparison.Warnings.empty()) {
    html +=
        "<p>No warnings: nothing the comparison checks for makes the sides' times mean different things.</p>";
  } else {
    html += "<ul class=\"warnings\">";
    for (const ComparisonWarning& warning : comparison.Warnings)
      html += "<li><span class=\"code\">" + ValueHtml(warning.Code) +
              "</span>: " + WarningMessageHtml(warning) + "</li>";
    html += "</ul>";
  }
  std::string carried;
  // The candidate entry is skipped when the comparison has one side, so a summary never names a
  // candidate.
  for (const auto& [side, baseline] :
       {std::pair{&comparison.Baseline, true}, std::pair{&comparison.Candidate, false}}) {
    if (!baseline && !comparison.TwoSides) continue;
    // WarningCodes pairs each code with the number of reports carrying it. A code seen in 2 of 5
    // baseline reports gives "<side name>: <code> in 2 of 5 reports".
    for (const auto& [code, count] : side->WarningCodes)
      carried += "<li>" + std::string(SideName(comparison, baseline)) + ": <span class=\"code\">" +
                 ValueHtml(code) + "</span> in " + std::to_string(count) + " of " +
                 Plural(side->Sources.size(), "report", "reports") + "</li>";
  }
  // The carried-warnings list and its lead-in only appear when some side carried a code.
  if (!carried.empty())
    html +=
        "<p>Warnings the reports themselves carry (each report explains its own):</p><ul "
        "class=\"warnings\">" +
        carried + "</ul>";
  return html + "</section>";
}

// The empty div is the slot the page fills with the named plot. role="img" with the escaped
// description as aria-label gives screen readers the plot's meaning.
std::string PlotHtml(const std::string& plotName, const std::string& description) {
  return "<div class=\"plot\" data-plot=\"" + HtmlEscaped(plotName) + "\" role=\"img\" aria-label=\"" +
         HtmlEscaped(description) + "\"></div>";
}

// Called only for two sides. Writes the method sentence, the forest figure with its caption, a
// table repeating the plot's numbers, the undecided groups and, under the mixed model, the
// detection table.
std::string ForestHtml(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  std::string html = SectionOpening("changes", "Change per metric");
  html += "<p>" + HtmlEscaped(MethodSentence(comparison)) + "</p>";
  html += "<figure id=\"figure-forest\">" + PlotHtml("forest", ForestDescription(comparison));
  html +=
      "<figcaption>Each row is a metric: the point is the change of its time per iteration from the baseline "
      "to the candidate, the line its interval (dashed where the interval is unbounded on that side, or "
      "reaches beyond what is shown), the shaded band the noise threshold of " +
      HtmlEscaped(BandText(options)) +
      ". The axis is of the ratio of times, on a log scale labelled in percent, so that a change and its "
      "reverse (+100 % and -50 %) lie equally far from 0 and one wide interval does not squeeze the others. "
      "Right of the plot, the verdict in words. Shape and colour repeat the verdict: triangle up slower, "
      "triangle down faster, circle unchanged, diamond undecided.</figcaption>";
  html += "<details><summary>The changes as a table</summary><table><thead><tr>" + HeaderCell("Metric") +
          HeaderCell(CentreHeading(comparison, true)) + HeaderCell(CentreHeading(comparison, false)) +
          HeaderCell("Change") + HeaderCell(IntervalHeading(options)) + HeaderCell("p") +
          HeaderCell("Holm p") + HeaderCell("Verdict") + "</tr></thead><tbody>";
  for (const MetricComparison& metric : comparison.Metrics) {
    const std::string unit = MetricUnit(metric);
    html += "<tr>" + MetricHeader(metric.Name);
    html += Cell(CentreText(comparison, metric, true, unit), true);
    html += Cell(CentreText(comparison, metric, false, unit), true);
    // A metric that was not compared gets four empty cells, so the verdict still lands in the last
    // column. Without a p value both p columns read "-".
    if (metric.Compared) {
      html += Cell(ChangeText(metric.Change), true) + Cell(IntervalText(metric), true) +
              Cell(metric.HasP ? PText(metric.P) : "-", true) +
              Cell(metric.HasP ? PText(metric.AdjustedP) : "-", true);
    } else {
      html += Cell("") + Cell("") + Cell("") + Cell("");
    }
    html += Cell(VerdictCell(metric)) + "</tr>";
  }
  html += "</tbody></table></details></figure>";
  // Metrics undecided for the same reason share a line.
  const std::vector<UndecidedGroup> undecided = UndecidedGroups(comparison);
  if (!undecided.empty()) {
    html += "<h3>Undecided</h3><ul>";
    for (const UndecidedGroup& group : undecided) {
      std::string metrics;
      // Names are isolated one by one, and the joined list is escaped as a whole.
      for (const MetricComparison* metric : group.Metrics)
        metrics += (metrics.empty() ? "" : ", ") + Isolated(metric->Name);
      html += "<li>" + HtmlEscaped(metrics) + ": " + HtmlEscaped(group.Note) + ".</li>";
    }
    html += "</ul>";
  }
  // The detection table appears only when UsesMixedModel holds for the options.
  if (UsesMixedModel(options)) {
    // What the comparison could have seen, so that undecided and unchanged say what they rule out.
    html += "<h3>What these reports could detect</h3><p>" + HtmlEscaped(DetectionSentence(comparison)) +
            "</p><table id=\"detection\"><thead><tr>" + HeaderCell("Metric") + HeaderCell("Slower by") +
            HeaderCell("Faster by") + HeaderCell("Reports a side for " + BandText(options)) +
            "</tr></thead><tbody>";
    for (const MetricComparison& metric : comparison.Metrics) {
      // Uncompared metrics have no detection figures and get no row.
      if (!metric.Compared) continue;
      const DetectionTexts texts = DetectionOf(metric);
      html += "<tr>" + MetricHeader(metric.Name) + Cell(texts.Slower, true) + Cell(texts.Faster, true) +
              Cell(texts.Reports, true) + "</tr>";
    }
    html += "</tbody></table>";
  }
  return html + "</section>";
}

// Gives the strips section: a table of medians and quartiles per metric and side, then one figure
// per metric. The figure for the metric at index i uses plot "metric-i". This matches the keys
// ComparisonHtml builds by walking the same Metrics vector in the same order.
std::string StripsHtml(const Comparison& comparison) {
  std::string html = SectionOpening("metrics", "Time per iteration, cycle by cycle");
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
    // SidesOf yields (side, isBaseline) pairs for this metric. That flag picks the side's name.
    for (const auto& [side, baseline] : SidesOf(comparison, metric)) {
      html += "<tr>" + MetricHeader(metric.Name) + Cell(SideName(comparison, baseline)) +
              Cell(std::to_string(side->Reports), true) + Cell(std::to_string(side->Cycles), true);
      // A side with no samples has no median or quartiles to show, so both cells read "-".
      if (side->Samples.empty()) {
        html += Cell("-") + Cell("-");
      } else {
        html += Cell(TimeText(side->Median, unit), true) + Cell(QuartilesText(*side, unit), true);
      }
      html += "</tr>";
    }
  }
  html += "</tbody></table></details><div class=\"strips\">";
  for (std::size_t i = 0; i < comparison.Metrics.size(); ++i) {
    const MetricComparison& metric = comparison.Metrics[i];
    const std::string description = StripDescription(comparison, metric);
    // data-metric carries the escaped metric name alongside the plot slot.
    html += "<figure class=\"strip\" data-metric=\"" + HtmlEscaped(metric.Name) + "\">" +
            PlotHtml("metric-" + std::to_string(i), description) + "<figcaption>" + HtmlEscaped(description) +
            "</figcaption></figure>";
  }
  return html + "</div></section>";
}

// Formats a share as a whole percent followed by its cycle count, e.g. 3 correlated cycles give
// "<percent> (3 cycles)". CorrelatedCycles is cast to std::size_t because that is what Plural
// takes.
std::string ShareText(const AgentShare& share) {
  return WholePercent(share.Share) + " (" +
         Plural(static_cast<std::size_t>(share.CorrelatedCycles), "cycle", "cycles") + ")";
}

// Builds the agents section: an explanatory paragraph, the agent grid figure with a table of
// shares and, for two sides only, the suspects of slower metrics and the new, gone and changed
// agents.
std::string AgentsHtml(const Comparison& comparison) {
  std::string html = SectionOpening("agents", "Agents that correlated with each metric");
  html +=
      "<p>For each agent (a process keyed by its image and file version) and metric: the share of the "
      "metric's cycles "
      "in which the agent was busy in step with the metric's time, on each side. This is correlation, not "
      "proof "
      "that the agent slowed the metric down.";
  if (comparison.TwoSides)
    html += " For a metric judged slower, the agents whose share rose significantly (" +
            std::string(kSuspectTest) + ") are its suspects, framed in black.";
  html += "</p>";
  const std::set<AgentKey> agents = GridAgents(comparison);
  // Without any agent in the grid, the section says so and shows neither figure nor table.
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
  // A one-side summary stops here, because suspects and agent changes compare the candidate
  // against the baseline.
  if (!comparison.TwoSides) return html + "</section>";

  std::string suspects;
  for (const MetricComparison& metric : comparison.Metrics) {
    // Only metrics judged slower get a suspects line.
    if (metric.Outcome != Verdict::kSlower) continue;
    suspects += "<li>" + ValueHtml(metric.Name) + ": ";
    // An empty suspect set writes kNoSuspect. If SuspectChanges is then also empty, that text
    // stands alone on the line.
    if (metric.Suspects.empty()) suspects += kNoSuspect;
    const std::vector<const AgentChange*> changes = SuspectChanges(metric);
    for (std::size_t i = 0; i < changes.size(); ++i)
      suspects += (i == 0 ? "" : "; ") + HtmlEscaped(AgentText(changes[i]->Key)) + ", " +
                  WholePercent(changes[i]->Baseline.Share) + " of cycles before, " +
                  WholePercent(changes[i]->Candidate.Share) + " after";
    suspects += "</li>";
  }
  if (!suspects.empty())
    html += "<h3>Suspects of the slower metrics</h3><p>Correlation, not proof that they slowed it.</p><ul>" +
            suspects + "</ul>";
  std::string changes;
  // These callables tell AgentChangeLines how to write HTML. Agent keys become escaped agent text,
  // other values go through ValueHtml, version sets go through ValuesHtml with an empty version
  // shown as "unknown", and " to " joins before and after.
  const AgentWriters writers = {
      [](const AgentKey& key) { return HtmlEscaped(AgentText(key)); }, ValueHtml,
      [](const std::set<std::string>& versions) { return ValuesHtml(versions, "unknown"); }, " to "};
  for (const std::string& line : AgentChangeLines(comparison, writers)) changes += "<li>" + line + "</li>";
  if (!changes.empty()) html += "<h3>New, gone and changed agents</h3><ul>" + changes + "</ul>";
  return html + "</section>";
}

// With two sides the title counts each side, e.g. 3 and 4 sources give "Comparison of 3 baseline
// reports with 4 candidate reports".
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
  // The lede counts metrics judged slower against MetricsCompared rather than Metrics.size(),
  // since not every metric need be compared. With 2 slower of 10 compared it ends "2 metrics are
  // judged slower of 10 metrics compared."
  std::size_t slower = 0;
  for (const MetricComparison& metric : comparison.Metrics)
    slower += metric.Outcome == Verdict::kSlower ? 1 : 0;
  return "Did the candidate's runs get slower? " +
         (slower == 0 ? std::string("No metric is judged slower")
                      : Plural(slower, "metric is", "metrics are") + " judged slower") +
         " of " + Plural(comparison.MetricsCompared, "metric", "metrics") + " compared.";
}

}  // namespace

std::string ComparisonHtml(const Comparison& comparison, const std::string& programVersion) {
  // Plot descriptions are keyed by the same names the page's data-plot attributes use. The forest
  // exists only with two sides, matching ForestHtml being written only then.
  json plots = json::object();
  if (comparison.TwoSides) plots["forest"] = ForestPlot(comparison);
  for (std::size_t i = 0; i < comparison.Metrics.size(); ++i)
    plots["metric-" + std::to_string(i)] = MetricStripPlot(comparison, comparison.Metrics[i]);
  const json grid = AgentGridPlot(comparison);
  // The agents plot is added only when AgentGridPlot returns something other than null.
  if (!grid.is_null()) plots["agents"] = grid;
  // Sections are joined in page order, each followed by a newline. The facts section is assembled
  // inline from SectionOpening, the facts table and the sample-unit sentence.
  std::string sections = WarningsHtml(comparison) + "\n";
  sections += SectionOpening("compared", comparison.TwoSides ? "What was compared" : "What was summarised") +
              FactsHtml(comparison) + "<p>" + HtmlEscaped(SampleUnitSentence(comparison)) +
              "</p></section>\n";
  if (comparison.TwoSides) sections += ForestHtml(comparison) + "\n";
  sections += StripsHtml(comparison) + "\n";
  sections += AgentsHtml(comparison) + "\n";
  return PictureHtml(Title(comparison), Lede(comparison), sections, plots, programVersion);
}

// Renders the whole page and returns whatever status WritePicture reports for writing it to path.
Status WriteComparisonHtml(const Comparison& comparison, const std::string& programVersion,
                           const std::string& path) {
  return WritePicture(ComparisonHtml(comparison, programVersion), path);
}
