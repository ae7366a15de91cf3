/*
 * Turns a finished Comparison into what a reader sees: plain text and a JSON document. The text is
 * either a one-side summary or a baseline-against-candidate table, chosen by TwoSides in
 * ComparisonText, and ComparisonJson gives the same figures as JSON. Both text forms build rows of
 * cells and hand them to Table, which pads the columns. They share the number helpers: UnitFor
 * picks a time unit, TimeText and ChangeText print in it, and PText prints p values. Figures that
 * are absent show as "-" or empty cells in text and as null in JSON.
 */
#include "compare/forms/comparison_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "compare/comparison/listing.h"

namespace {

using json = ComparisonDocument;

// `value` with `decimals` places.
std::string Fixed(double value, int decimals) {
  char text[64];
  // The precision comes from the argument: Fixed(3.14159, 2) gives "3.14".
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// `value` in its shortest form ("5", "0.05", "95").
std::string Short(double value) {
  char text[64];
  // %g keeps six significant digits and drops trailing zeros, so 0.95 * 100, even if not exactly
  // 95 in binary, prints as "95".
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// A share of 0.237 gives "24 %".
std::string WholePercent(double share) { return Fixed(share * 100.0, 0) + " %"; }

// Columns padded to their widest cell; the first column left-aligned, the others right-aligned but
// the last, which is left-aligned too.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  // Widths count code points, so "µs" is as wide as "ms".
  auto width = [](const std::string& text) {
    // A byte of the form 10xxxxxx continues a UTF-8 character, so counting the other bytes counts
    // characters: "µs" is 3 bytes but width 2.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  for (const auto& row : rows) {
    // Rows may differ in length; widths grows to the longest row, and a shorter row uses the first
    // widths.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // widths[i] is the maximum over all rows, so the subtraction never goes below zero.
      const std::string padding(widths[i] - width(row[i]), ' ');
      const bool left = i == 0 || i + 1 == row.size();
      // The last cell is not padded, so lines carry no trailing spaces. For example, rows
      // {"a","10","x"} and {"bb","5","yy"} give "a   10  x" and "bb   5  yy".
      line += (i == 0 ? "" : "  ") + (left ? row[i] + (i + 1 == row.size() ? "" : padding) : padding + row[i]);
    }
    text += line + "\n";
  }
  return text;
}

std::string AgentShareText(const AgentShare& share) {
  // The unit comes from the weight itself, so a small weight reads in µs rather than as 0.000 ms.
  return WholePercent(share.Share) + " of cycles, " + TimeText(share.WeightSecondsPerCycle, UnitFor(share.WeightSecondsPerCycle)) +
         " of processor time per cycle";
}

std::string SideLine(const SideFacts& facts) {
  // Every side line lists the same fields in the same order, so a baseline line and a candidate
  // line can be read against each other.
  return Plural(facts.Sources.size(), "report", "reports") + "; Windows " + Joined(facts.WindowsVersions) + "; " +
         Joined(facts.ProcessorModels, "processor not named") + "; " + Joined(facts.LogicalProcessors) +
         " logical processors; metrics " + Joined(facts.ProgramVersions) + "; " + Joined(facts.CyclesPerRun) +
         " cycles a run; detection mode " + Joined(facts.DetectionMode) + "; duration " + Joined(facts.DurationMode) +
         "; sampling " + Joined(facts.Sampling) + "; low priority " + Joined(facts.LowPriority) + "; volume readable " +
         Joined(facts.VolumeReadable) + "; emulation " + Joined(facts.EmulationLayers);
}

std::string SummaryText(const Comparison& summary) {
  std::ostringstream text;
  text << "Summary of " << Plural(summary.Baseline.Sources.size(), "report", "reports") << ".\n"
       << SampleUnitSentence(summary) << "\n\n";
  std::vector<std::vector<std::string>> rows = {
      {"Metric", "Reports", "Cycles", "Median per iteration", "Quartiles (25 % .. 75 %)"}};
  for (const MetricComparison& metric : summary.Metrics) {
    const MetricSide& side = metric.Baseline;
    // A metric with no samples has no median or quartiles, so it shows "-" in those cells but
    // still shows its report and cycle counts.
    if (side.Samples.empty()) {
      rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles), "-", "-"});
      continue;
    }
    // The median and both quartiles share the unit picked from the median, so the three read
    // alike.
    const std::string unit = UnitFor(side.Median);
    rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles), TimeText(side.Median, unit),
                    TimeText(side.LowerQuartile, unit) + " .. " + TimeText(side.UpperQuartile, unit)});
  }
  text << Table(rows);
  bool heading = false;
  for (const MetricComparison& metric : summary.Metrics) {
    std::vector<AgentChange> agents = metric.Agents;
    // Works on a copy, since the metric is const. The sort puts the highest baseline share first,
    // and stable_sort keeps the existing order among equal shares.
    std::stable_sort(agents.begin(), agents.end(),
                     [](const AgentChange& a, const AgentChange& b) { return a.Baseline.Share > b.Baseline.Share; });
    if (agents.empty()) continue;
    // The heading is printed once, before the first metric that has agents, and not at all when no
    // metric has any.
    if (!heading) {
      text << "\nAgents that correlated with each metric, by the share of its cycles they correlated in "
              "(correlation, not proof that they slowed it):\n";
      heading = true;
    }
    text << "  " << metric.Name << ":\n";
    for (const AgentChange& agent : agents) text << "    " << AgentLabel(agent.Key) << ": " << AgentShareText(agent.Baseline) << "\n";
  }
  if (!summary.Baseline.WarningCodes.empty()) {
    text << "\nWarnings in the reports:\n";
    for (const auto& [code, count] : summary.Baseline.WarningCodes)
      text << "  " << code << ": " << count << " of " << summary.Baseline.Sources.size() << " reports\n";
  }
  text << "\nRuns: " << SideLine(summary.Baseline) << "\n";
  return text.str();
}

std::string ComparisonTable(const Comparison& comparison) {
  std::ostringstream text;
  const CompareOptions& options = comparison.Options;
  text << "Baseline: " << Plural(comparison.Baseline.Sources.size(), "report", "reports") << ". Candidate: "
       << Plural(comparison.Candidate.Sources.size(), "report", "reports") << ".\n"
       << SampleUnitSentence(comparison) << "\n"
       << MethodSentence(comparison) << "\n\n";
  const std::string interval = Short(options.Confidence * 100) + " % interval";
  std::vector<std::vector<std::string>> rows = {{"Metric", "Baseline", "Candidate", "Change", interval, "p", "Holm p", "Verdict"}};
  for (const MetricComparison& metric : comparison.Metrics) {
    if (!metric.Compared) {
      // Takes the unit from the side that has samples; the side without samples shows "-", and the
      // statistics cells stay empty.
      const MetricSide& present = metric.Baseline.Samples.empty() ? metric.Candidate : metric.Baseline;
      const std::string unit = UnitFor(present.Median);
      rows.push_back({metric.Name, metric.Baseline.Samples.empty() ? "-" : TimeText(metric.Baseline.Median, unit),
                      metric.Candidate.Samples.empty() ? "-" : TimeText(metric.Candidate.Median, unit), "", "", "", "",
                      "not compared (one side did not run it)"});
      continue;
    }
    // Both medians use the unit of the larger one. For example, 0.0008 s and 0.0012 s both fall in
    // ms and read "0.800 ms" and "1.200 ms".
    const std::string unit = UnitFor(std::max(metric.Baseline.Median, metric.Candidate.Median));
    // An interval end that is absent prints as "unbounded" rather than as a number.
    std::string bounds = metric.ChangeLow ? ChangeText(*metric.ChangeLow) : "unbounded";
    bounds += " .. ";
    bounds += metric.ChangeHigh ? ChangeText(*metric.ChangeHigh) : "unbounded";
    rows.push_back({metric.Name, TimeText(metric.Baseline.Median, unit), TimeText(metric.Candidate.Median, unit),
                    ChangeText(metric.Change), bounds, PText(metric.P), PText(metric.AdjustedP),
                    VerdictName(metric.Outcome)});
  }
  text << Table(rows);

  // Metrics undecided for the same reason are named together.
  std::vector<std::pair<std::string, std::string>> undecided;  // reason, metrics
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kUndecided) continue;
    const std::string reason = UndecidedNote(comparison, metric);
    // A linear search keeps the reasons in the order of the first metric that gives each one, and
    // names after the first are appended with ", ".
    auto same = std::find_if(undecided.begin(), undecided.end(), [&reason](const auto& entry) { return entry.first == reason; });
    if (same == undecided.end()) {
      undecided.emplace_back(reason, metric.Name);
    } else {
      same->second += ", ";
      same->second += metric.Name;
    }
  }
  if (!undecided.empty()) text << "\nUndecided:\n";
  for (const auto& [reason, names] : undecided) text << "  " << names << ": " << reason << ".\n";

  std::string suspects;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kSlower) continue;
    // Each slower metric gets a line, even when it has no suspects, so the reader sees that none
    // rose.
    suspects += "  " + metric.Name + ":" + (metric.Suspects.empty() ? " no agent correlated with it more often than before\n" : "\n");
    for (const AgentKey& key : metric.Suspects) {
      for (const AgentChange& change : metric.Agents) {
        // Looks up the suspect's shares in Agents by key equality, since Suspects holds only the
        // keys.
        if (!(change.Key == key)) continue;
        suspects += "    ";
        suspects += AgentLabel(key);
        suspects += ": ";
        suspects += WholePercent(change.Baseline.Share);
        suspects += " -> ";
        suspects += WholePercent(change.Candidate.Share);
        suspects += " of cycles\n";
      }
    }
  }
  // The section appears only when at least one metric is slower.
  if (!suspects.empty())
    text << "\nSlower, with the agents whose share of correlated cycles rose most (correlation, not proof that "
            "they slowed it):\n"
         << suspects;

  // The section appears only when there is a new agent, a gone agent or a version change.
  if (!comparison.NewAgents.empty() || !comparison.GoneAgents.empty() || !comparison.VersionChanges.empty()) {
    text << "\nAgents:\n";
    for (const AgentKey& key : comparison.NewAgents) text << "  new (only in the candidate's runs): " << AgentLabel(key) << "\n";
    for (const AgentKey& key : comparison.GoneAgents) text << "  gone (only in the baseline's runs): " << AgentLabel(key) << "\n";
    for (const VersionChange& change : comparison.VersionChanges)
      text << "  version changed: " << change.Image << " " << Joined(change.Baseline, "unknown") << " -> "
           << Joined(change.Candidate, "unknown") << "\n";
  }
  text << "\nBaseline: " << SideLine(comparison.Baseline) << "\nCandidate: " << SideLine(comparison.Candidate) << "\n";
  return text.str();
}

json SideJson(const SideFacts& facts) {
  json warningCodes = json::object();
  for (const auto& [code, count] : facts.WarningCodes) warningCodes[code] = count;
  // Turns any iterable container into an array, whatever the element type.
  auto list = [](const auto& values) {
    json array = json::array();
    for (const auto& value : values) array.push_back(value);
    return array;
  };
  return json{{"reports", facts.Sources.size()},
              {"sources", facts.Sources},
              {"programVersions", list(facts.ProgramVersions)},
              {"formatVersions", list(facts.FormatVersions)},
              {"windowsVersions", list(facts.WindowsVersions)},
              {"processorModels", list(facts.ProcessorModels)},
              {"logicalProcessors", list(facts.LogicalProcessors)},
              {"emulationLayers", list(facts.EmulationLayers)},
              {"cyclesPerRun", list(facts.CyclesPerRun)},
              {"detectionMode", list(facts.DetectionMode)},
              {"durationMode", list(facts.DurationMode)},
              {"sampling", list(facts.Sampling)},
              {"lowPriority", list(facts.LowPriority)},
              {"volumeReadable", list(facts.VolumeReadable)},
              {"reportAllAgents", list(facts.ReportAllAgents)},
              {"warningCodes", warningCodes}};
}

json KeyJson(const AgentKey& key) {
  // An empty image or version becomes null, so a missing value is not confused with a real empty
  // name.
  return json{{"image", key.Image.empty() ? json(nullptr) : json(key.Image)},
              {"version", key.Version.empty() ? json(nullptr) : json(key.Version)}};
}

json ShareJson(const AgentShare& share) {
  return json{{"correlatedCycles", share.CorrelatedCycles},
              {"share", share.Share},
              {"weightSecondsPerCycle", share.WeightSecondsPerCycle}};
}

json MetricSideJson(const MetricSide& side) {
  json figures = {{"reports", side.Reports}, {"cycles", side.Cycles}, {"samples", side.Samples.size()}};
  const bool any = !side.Samples.empty();
  // With no samples the median and quartiles are null, as they are "-" in the text.
  figures["medianSeconds"] = any ? json(side.Median) : json(nullptr);
  figures["lowerQuartileSeconds"] = any ? json(side.LowerQuartile) : json(nullptr);
  figures["upperQuartileSeconds"] = any ? json(side.UpperQuartile) : json(nullptr);
  // ReportsDisagreeP is optional and null when unset.
  figures["reportsDisagreeP"] = side.ReportsDisagreeP ? json(*side.ReportsDisagreeP) : json(nullptr);
  return figures;
}

}  // namespace

std::string SampleUnitSentence(const Comparison& comparison) {
  // With report units each report gives one sample; otherwise every cycle does, pooled across a
  // side's reports.
  if (comparison.Unit == SampleUnit::kReports)
    return "Samples: one per report, its median time per iteration (each cycle's seconds divided by its "
           "iterations).";
  return "Samples: every cycle's time per iteration (its seconds divided by its iterations), the cycles of a "
         "side's reports pooled" +
         std::string(comparison.Options.Unit == UnitChoice::kAuto
                          ? " (fewer than " + std::to_string(kReportsForReportUnit) +
                                " reports on a side; cycles of one run share its conditions, so with more runs "
                                "each report's median is one sample)."
                          : ".");
}

std::string UndecidedNote(const Comparison& comparison, const MetricComparison& metric) {
  const std::string unit = comparison.Unit == SampleUnit::kReports ? "reports" : "cycles";
  // A CountPerSideNeeded of zero gets the general note; any other value names a count that could
  // reach significance.
  if (metric.CountPerSideNeeded == 0)
    return "the data do not settle it: more " + unit + " per side would narrow the interval";
  // For example, 3 cycles against 3, Alpha 0.05, 4 metrics and 5 needed gives "3 cycles against 3
  // can never give a p below 0.05 over 4 metrics (Holm); 5 cycles per side could (-c 5)".
  std::string note = std::to_string(metric.Baseline.Samples.size()) + " " + unit + " against " +
                     std::to_string(metric.Candidate.Samples.size()) + " can never give a p below " +
                     Short(comparison.Options.Alpha) + " over " + std::to_string(comparison.MetricsCompared) +
                     " metrics (Holm); " + std::to_string(metric.CountPerSideNeeded) + " " + unit + " per side could";
  // The -c hint is given only for cycle units.
  if (comparison.Unit == SampleUnit::kCycles) note += " (-c " + std::to_string(metric.CountPerSideNeeded) + ")";
  return note;
}

std::string MethodSentence(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  // Percentages go through Short, so a Confidence of 0.95 reads "95 %" and a Threshold of 0.05
  // reads "±5 %".
  return "Change: the Hodges-Lehmann estimate of the shift of log times per iteration, as a percentage, with its " +
         Short(options.Confidence * 100) + " % distribution-free interval (per metric, not adjusted). p: " +
         "two-sided Mann-Whitney U test, Holm-adjusted over the " + std::to_string(comparison.MetricsCompared) +
         " metrics compared. Verdict: slower or faster where the adjusted p is below " + Short(options.Alpha) +
         " and the change beyond ±" + Short(options.Threshold * 100) + " %; unchanged where the whole " +
         "interval lies within ±" + Short(options.Threshold * 100) + " %; otherwise undecided.";
}

std::string UnitFor(double seconds) {
  // Below 1 ms gives µs and below 1 s gives ms, so 0.0005 gives "µs", 0.5 gives "ms" and 2 gives
  // "s".
  if (seconds < 1e-3) return "µs";
  if (seconds < 1.0) return "ms";
  return "s";
}

std::string TimeText(double seconds, const std::string& unit) {
  // Any unit other than "µs" or "ms" is treated as seconds.
  const double value = unit == "µs" ? seconds * 1e6 : unit == "ms" ? seconds * 1e3 : seconds;
  // The number of decimals falls as the value grows: 0.0123 s in ms is 12.3, which prints as
  // "12.30 ms", and 150 prints as "150.0".
  return Fixed(value, value >= 100 ? 1 : value >= 10 ? 2 : 3) + " " + unit;
}

std::string ChangeText(double change) {
  const double percent = change * 100.0;
  // Zero and positive changes get an explicit "+", while printf supplies the "-". From 100 % on
  // there are no decimals, so 0.052 gives "+5.2 %" and 1.5 gives "+150 %".
  return (percent >= 0 ? "+" : "") + Fixed(percent, std::fabs(percent) >= 100 ? 0 : 1) + " %";
}

// Gives other modules the same column layout as the tables here.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) { return Table(rows); }

std::string PText(double p) {
  // Very small p values are printed as a bound rather than as digits.
  if (p < 0.0001) return "<0.0001";
  // From 0.99995 on, three decimals would round to "1.000", so plain "1" is printed instead.
  if (p >= 0.99995) return "1";
  // Below 0.01 four decimals keep the leading digit: 0.0042 gives "0.0042" and 0.042 gives
  // "0.042".
  return Fixed(p, p < 0.01 ? 4 : 3);
}

std::string ComparisonText(const Comparison& comparison) {
  // Two sides give the comparison table, one side gives the summary; warnings follow either.
  std::string text = comparison.TwoSides ? ComparisonTable(comparison) : SummaryText(comparison);
  if (!comparison.Warnings.empty()) {
    text += "\nWarnings:\n";
    for (const ComparisonWarning& warning : comparison.Warnings) text += "  " + warning.Code + ": " + warning.Message + "\n";
  }
  return text;
}

ComparisonDocument ComparisonJson(const Comparison& comparison, const std::string& programVersion) {
  json document;
  document["format"] = {{"name", kComparisonFormat}, {"version", kComparisonVersion}};
  document["program"] = {{"name", "metrics-compare"}, {"version", programVersion}};
  // "kind" tells a reader whether candidate fields can be filled; in a summary they are null
  // throughout.
  document["kind"] = comparison.TwoSides ? "comparison" : "summary";
  const CompareOptions& options = comparison.Options;
  document["options"] = {{"alpha", options.Alpha},
                         {"threshold", options.Threshold},
                         {"confidence", options.Confidence},
                         {"unit", options.Unit == UnitChoice::kAuto    ? "auto"
                                  : options.Unit == UnitChoice::kCycles ? "cycles"
                                                                        : "reports"}};
  document["unit"] = comparison.Unit == SampleUnit::kReports ? "reports" : "cycles";
  document["sides"] = {{"baseline", SideJson(comparison.Baseline)},
                       {"candidate", comparison.TwoSides ? SideJson(comparison.Candidate) : json(nullptr)}};
  document["metricsCompared"] = comparison.MetricsCompared;
  json metrics = json::array();
  for (const MetricComparison& metric : comparison.Metrics) {
    json entry = {{"name", metric.Name}, {"compared", metric.Compared}, {"baseline", MetricSideJson(metric.Baseline)}};
    entry["candidate"] = comparison.TwoSides ? MetricSideJson(metric.Candidate) : json(nullptr);
    const bool compared = metric.Compared;
    // A metric that was not compared has every statistic null, rather than values no test
    // produced.
    entry["change"] = compared ? json(metric.Change) : json(nullptr);
    entry["changeLow"] = compared && metric.ChangeLow ? json(*metric.ChangeLow) : json(nullptr);
    entry["changeHigh"] = compared && metric.ChangeHigh ? json(*metric.ChangeHigh) : json(nullptr);
    entry["achievedConfidence"] = compared ? json(metric.AchievedConfidence) : json(nullptr);
    // A method is named only when a test was run.
    entry["method"] = compared && metric.Method != RankTestMethod::kUntested ? json(RankTestMethodName(metric.Method))
                                                                            : json(nullptr);
    entry["p"] = compared ? json(metric.P) : json(nullptr);
    entry["adjustedP"] = compared ? json(metric.AdjustedP) : json(nullptr);
    entry["verdict"] = comparison.TwoSides ? json(VerdictName(metric.Outcome)) : json(nullptr);
    // A zero count is written as null, as it is not a count that could reach significance.
    entry["countPerSideNeeded"] = metric.CountPerSideNeeded > 0 ? json(metric.CountPerSideNeeded) : json(nullptr);
    json agents = json::array();
    for (const AgentChange& change : metric.Agents) {
      json agent = KeyJson(change.Key);
      agent["baseline"] = ShareJson(change.Baseline);
      agent["candidate"] = comparison.TwoSides ? ShareJson(change.Candidate) : json(nullptr);
      agents.push_back(agent);
    }
    entry["agents"] = agents;
    json suspects = json::array();
    for (const AgentKey& key : metric.Suspects) suspects.push_back(KeyJson(key));
    entry["suspects"] = suspects;
    metrics.push_back(entry);
  }
  document["metrics"] = metrics;
  json agentChanges = {{"new", json::array()}, {"gone", json::array()}, {"versionChanged", json::array()}};
  for (const AgentKey& key : comparison.NewAgents) agentChanges["new"].push_back(KeyJson(key));
  for (const AgentKey& key : comparison.GoneAgents) agentChanges["gone"].push_back(KeyJson(key));
  for (const VersionChange& change : comparison.VersionChanges) {
    json baseline = json::array();
    json candidate = json::array();
    // An unknown version, held as an empty string, becomes null in each list.
    for (const std::string& version : change.Baseline) baseline.push_back(version.empty() ? json(nullptr) : json(version));
    for (const std::string& version : change.Candidate) candidate.push_back(version.empty() ? json(nullptr) : json(version));
    agentChanges["versionChanged"].push_back({{"image", change.Image}, {"baseline", baseline}, {"candidate", candidate}});
  }
  document["agents"] = agentChanges;
  json warnings = json::array();
  for (const ComparisonWarning& warning : comparison.Warnings) warnings.push_back({{"code", warning.Code}, {"message", warning.Message}});
  document["warnings"] = warnings;
  // Gives a top-level answer to whether anything got slower, for readers that check only that.
  document["anySlower"] = comparison.AnySlower();
  return document;
}
