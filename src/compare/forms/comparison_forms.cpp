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
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// `value` in its shortest form ("5", "0.05", "95").
std::string Short(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

std::string WholePercent(double share) { return Fixed(share * 100.0, 0) + " %"; }

// Columns padded to their widest cell; the first column left-aligned, the others right-aligned but
// the last, which is left-aligned too.
// The Markdown form's tables: a header row, its rule, then one row a line, cells between bars (any bar
// in a report's text is escaped before it gets here).
std::string MarkdownTable(const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line = "|";
    for (const std::string& cell : rows[r]) line += " " + cell + " |";
    text += line + "\n";
    if (r != 0) continue;
    std::string rule = "|";
    for (std::size_t i = 0; i < rows[r].size(); ++i) rule += i == 0 || i + 1 == rows[r].size() ? " --- |" : " ---: |";
    text += rule + "\n";
  }
  return text;
}

enum class Style { kText, kMarkdown };

std::string Table(const std::vector<std::vector<std::string>>& rows, Style style = Style::kText) {
  if (style == Style::kMarkdown) return MarkdownTable(rows);
  std::vector<std::size_t> widths;
  // Widths count code points, so "µs" is as wide as "ms".
  auto width = [](const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string padding(widths[i] - width(row[i]), ' ');
      const bool left = i == 0 || i + 1 == row.size();
      line += (i == 0 ? "" : "  ") + (left ? row[i] + (i + 1 == row.size() ? "" : padding) : padding + row[i]);
    }
    text += line + "\n";
  }
  return text;
}

std::string AgentShareText(const AgentShare& share) {
  return WholePercent(share.Share) + " of cycles, " + TimeText(share.WeightSecondsPerCycle, UnitFor(share.WeightSecondsPerCycle)) +
         " of processor time per cycle";
}

// The counts of a set and the noun after them, singular only where the one count is 1.
std::string CountsOf(const std::set<std::int64_t>& counts, const char* one, const char* many) {
  return Joined(counts) + " " + (counts.size() == 1 && *counts.begin() == 1 ? one : many);
}

std::string SideLine(const SideFacts& facts) {
  std::string emulation = Joined(facts.EmulationLayers);
  // A version-1 report does not say whether it ran emulated.
  if (facts.EmulationUnknown > 0) emulation += (emulation.empty() ? "" : ", ") + std::string("unknown");
  return Plural(facts.Sources.size(), "report", "reports") + "; Windows " + Joined(facts.WindowsVersions) + "; " +
         Joined(facts.ProcessorModels, "processor not named") + "; " +
         CountsOf(facts.LogicalProcessors, "logical processor", "logical processors") + "; metrics " +
         Joined(facts.ProgramVersions) + "; " + CountsOf(facts.CyclesPerRun, "cycle a run", "cycles a run") +
         "; detection mode " + Joined(facts.DetectionMode) + "; duration " + Joined(facts.DurationMode) +
         "; sampling " + Joined(facts.Sampling) + "; low priority " + Joined(facts.LowPriority) + "; volume readable " +
         Joined(facts.VolumeReadable) + "; emulation " + emulation;
}

std::string SummaryText(const Comparison& summary, Style style) {
  std::ostringstream text;
  text << "Summary of " << Plural(summary.Baseline.Sources.size(), "report", "reports") << ".\n"
       << SampleUnitSentence(summary) << "\n\n";
  std::vector<std::vector<std::string>> rows = {
      {"Metric", "Reports", "Cycles", "Median per iteration", "Quartiles (25 % .. 75 %)"}};
  for (const MetricComparison& metric : summary.Metrics) {
    const MetricSide& side = metric.Baseline;
    if (side.Samples.empty()) {
      rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles), "-", "-"});
      continue;
    }
    const std::string unit = UnitFor(side.Median);
    rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles), TimeText(side.Median, unit),
                    TimeText(side.LowerQuartile, unit) + " .. " + TimeText(side.UpperQuartile, unit)});
  }
  text << Table(rows, style);
  bool heading = false;
  for (const MetricComparison& metric : summary.Metrics) {
    std::vector<AgentChange> agents = metric.Agents;
    std::stable_sort(agents.begin(), agents.end(),
                     [](const AgentChange& a, const AgentChange& b) { return a.Baseline.Share > b.Baseline.Share; });
    if (agents.empty()) continue;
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

std::string ComparisonTable(const Comparison& comparison, Style style) {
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
      const MetricSide& present = metric.Baseline.Samples.empty() ? metric.Candidate : metric.Baseline;
      const std::string unit = UnitFor(present.Median);
      rows.push_back({metric.Name, metric.Baseline.Samples.empty() ? "-" : TimeText(metric.Baseline.Median, unit),
                      metric.Candidate.Samples.empty() ? "-" : TimeText(metric.Candidate.Median, unit), "", "", "", "",
                      "not compared (one side did not run it)"});
      continue;
    }
    const std::string unit = UnitFor(std::max(metric.Baseline.Median, metric.Candidate.Median));
    rows.push_back({metric.Name, TimeText(metric.Baseline.Median, unit), TimeText(metric.Candidate.Median, unit),
                    ChangeText(metric.Change), IntervalText(metric), metric.HasP ? PText(metric.P) : "-",
                    metric.HasP ? PText(metric.AdjustedP) : "-", VerdictName(metric.Outcome)});
  }
  text << Table(rows, style);

  // Metrics undecided for the same reason are named together.
  std::vector<std::pair<std::string, std::string>> undecided;  // reason, metrics
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kUndecided) continue;
    const std::string reason = UndecidedNote(comparison, metric);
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
  if (UsesMixedModel(options) && comparison.MetricsCompared > 0) {
    text << "\n" << DetectionSentence(comparison) << "\n";
    std::vector<std::vector<std::string>> detection = {
        {"Metric", "Slower by", "Faster by", "Reports a side for ±" + Short(options.Threshold * 100) + " %"}};
    for (const MetricComparison& metric : comparison.Metrics) {
      if (!metric.Compared) continue;
      const DetectionTexts texts = DetectionOf(metric);
      detection.push_back({metric.Name, texts.Slower, texts.Faster, texts.Reports});
    }
    text << Table(detection, style);
  }

  std::string suspects;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kSlower) continue;
    suspects += "  " + metric.Name + ":" + (metric.Suspects.empty() ? " no agent correlated with it more often than before\n" : "\n");
    for (const AgentKey& key : metric.Suspects) {
      for (const AgentChange& change : metric.Agents) {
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
  if (!suspects.empty())
    text << "\nSlower, with the agents whose share of correlated cycles rose most (correlation, not proof that "
            "they slowed it):\n"
         << suspects;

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
              {"emulationUnknown", facts.EmulationUnknown},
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
  return json{{"image", key.Image.empty() ? json(nullptr) : json(key.Image)},
              {"version", key.Version.empty() ? json(nullptr) : json(key.Version)}};
}

json ShareJson(const AgentShare& share) {
  return json{{"correlatedCycles", share.CorrelatedCycles},
              {"share", share.Share},
              {"weightSecondsPerCycle", share.WeightSecondsPerCycle}};
}

// A figure, or null where it is not a number.
json FiniteOrNull(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// The mixed model's fit of one metric, what it could have detected and how many reports would settle it.
json ModelJson(const MetricComparison& metric) {
  const ShiftFit& fit = metric.Fit;
  json model = {{"untested", fit.Untested == ShiftUntested::kNone ? json(nullptr) : json(ShiftUntestedName(fit.Untested))},
                {"shift", FiniteOrNull(fit.Shift)},
                {"standardError", fit.Untested == ShiftUntested::kNone ? FiniteOrNull(fit.StandardError) : json(nullptr)},
                {"degreesOfFreedom", FiniteOrNull(fit.DegreesOfFreedom)},
                {"runToRunSD", FiniteOrNull(std::sqrt(fit.BetweenRunVariance))},
                {"cycleToCycleSD", FiniteOrNull(std::sqrt(fit.WithinRunVariance))},
                {"baselineRuns", fit.BaselineRuns},
                {"candidateRuns", fit.CandidateRuns},
                {"earlierRuns", fit.EarlierRuns}};
  const double shift = metric.SmallestDetectableShift;
  model["smallestDetectableChange"] =
      std::isfinite(shift) ? json{{"slower", std::expm1(shift)}, {"faster", std::expm1(-shift)}} : json(nullptr);
  model["reportsPerSideNeeded"] =
      metric.ReportsPerSideNeeded
          ? json{{"reports", metric.ReportsPerSideNeeded->Runs}, {"moreThan", metric.ReportsPerSideNeeded->BeyondLimit}}
          : json(nullptr);
  const SpreadComparison& check = metric.SpreadCheck;
  model["spreadCheck"] = check.Tested ? json{{"f", FiniteOrNull(check.F)},
                                             {"p", check.P},
                                             {"comparedDegrees", check.ComparedDegrees},
                                             {"earlierDegrees", check.EarlierDegrees}}
                                      : json(nullptr);
  return model;
}

json MetricSideJson(const MetricSide& side) {
  json figures = {{"reports", side.Reports}, {"cycles", side.Cycles}, {"samples", side.Samples.size()}};
  const bool any = !side.Samples.empty();
  figures["medianSeconds"] = any ? json(side.Median) : json(nullptr);
  figures["lowerQuartileSeconds"] = any ? json(side.LowerQuartile) : json(nullptr);
  figures["upperQuartileSeconds"] = any ? json(side.UpperQuartile) : json(nullptr);
  figures["reportsDisagreeP"] = side.ReportsDisagreeP ? json(*side.ReportsDisagreeP) : json(nullptr);
  return figures;
}

}  // namespace

std::string SampleUnitSentence(const Comparison& comparison) {
  if (comparison.Unit == SampleUnit::kRuns)
    return "Unit: the report (one run); its cycles' times per iteration (each cycle's seconds divided by its "
           "iterations) are that run's values. The medians shown are of every cycle of a side.";
  if (comparison.Unit == SampleUnit::kReports)
    return "Samples: one per report, its median time per iteration (each cycle's seconds divided by its "
           "iterations).";
  return "Samples: every cycle's time per iteration (its seconds divided by its iterations), the cycles of a "
         "side's reports pooled as if independent (--unit cycles: they are not, the cycles of one run share its "
         "conditions, so the p overstates the confidence).";
}

std::string UndecidedNote(const Comparison& comparison, const MetricComparison& metric) {
  if (comparison.Unit == SampleUnit::kRuns) {
    switch (metric.Fit.Untested) {
      case ShiftUntested::kNoRunDegrees:
        return "one report a side: the spread between runs cannot be estimated from these runs, and the spread "
               "between cycles must not stand in for it (give two or more reports a side, or --spread-from an "
               "earlier series of the same endpoint)";
      case ShiftUntested::kNoSpread:
        return "every run of a side has the same times: there is no spread to test a change against";
      case ShiftUntested::kSideWithoutRuns:
      case ShiftUntested::kNone:
        break;
    }
    const std::string band = "±" + Short(comparison.Options.Threshold * 100) + " %";
    if (!metric.ReportsPerSideNeeded) return "the data do not settle it";
    if (metric.ReportsPerSideNeeded->BeyondLimit)
      return "the data do not settle it: not even " + std::to_string(metric.ReportsPerSideNeeded->Runs) +
             " reports a side would find a change of " + band;
    return "the data do not settle it: " + Plural(metric.ReportsPerSideNeeded->Runs, "report", "reports") +
           " a side would find a change of " + band + " (power " + Short(comparison.Options.Power) + ")";
  }
  const bool reports = comparison.Unit == SampleUnit::kReports;
  const std::string unit = reports ? "reports" : "cycles";
  if (metric.CountPerSideNeeded == 0)
    return "the data do not settle it: more " + unit + " per side would narrow the interval";
  std::string note = Plural(metric.Baseline.Samples.size(), reports ? "report" : "cycle", unit.c_str()) + " against " +
                     std::to_string(metric.Candidate.Samples.size()) + " can never give a p below " +
                     Short(comparison.Options.Alpha) + " over " + Plural(comparison.MetricsCompared, "metric", "metrics") +
                     " (Holm); " + Plural(metric.CountPerSideNeeded, reports ? "report" : "cycle", unit.c_str()) +
                     " per side could";
  if (comparison.Unit == SampleUnit::kCycles) note += " (-c " + std::to_string(metric.CountPerSideNeeded) + ")";
  return note;
}

std::string MethodSentence(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  const std::string band = "±" + Short(options.Threshold * 100) + " %";
  if (comparison.Unit == SampleUnit::kRuns) {
    const std::string degrees = comparison.SpreadFrom ? "reports - 3 degrees of freedom (the earlier series' reports counted)"
                                                      : "reports - 2 degrees of freedom";
    return "Change: the shift of the mean log time per iteration (a ratio of geometric means), from a linear mixed "
           "model with a random intercept per report (REML), as a percentage, with its " +
           Short(options.Confidence * 100) + " % t interval on " + degrees +
           " (per metric, not adjusted). p: its two-sided t test, Holm-adjusted over the " +
           Plural(comparison.MetricsCompared, "metric", "metrics") +
           (comparison.MetricsCompared == 1 ? " that has one" : " that have one") + ". Verdict: slower or faster where " +
           "the adjusted p is below " + Short(options.Alpha) + " and the change beyond " + band +
           "; unchanged where the whole interval lies within " + band + "; otherwise undecided.";
  }
  return "Change: the Hodges-Lehmann estimate of the shift of log times per iteration, as a percentage, with its " +
         Short(options.Confidence * 100) + " % distribution-free interval (per metric, not adjusted). p: " +
         "two-sided Mann-Whitney U test, Holm-adjusted over the " + std::to_string(comparison.MetricsCompared) +
         " metrics compared. Verdict: slower or faster where the adjusted p is below " + Short(options.Alpha) +
         " and the change beyond ±" + Short(options.Threshold * 100) + " %; unchanged where the whole " +
         "interval lies within ±" + Short(options.Threshold * 100) + " %; otherwise undecided.";
}

std::string DetectionSentence(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  return "Smallest change each metric could have shown (alpha " + Short(options.Alpha) + " after Holm over " +
         Plural(std::max<std::size_t>(comparison.MetricsCompared, 1), "metric", "metrics") + ", power " +
         Short(options.Power) + "), and the reports a side that would find a change of ±" +
         Short(options.Threshold * 100) + " % at this spread:";
}

DetectionTexts DetectionOf(const MetricComparison& metric) {
  DetectionTexts texts;
  const double shift = metric.SmallestDetectableShift;
  if (std::isfinite(shift)) {
    texts.Slower = ChangeText(std::expm1(shift));
    texts.Faster = ChangeText(std::expm1(-shift));
  }
  if (metric.ReportsPerSideNeeded) {
    texts.Reports = metric.ReportsPerSideNeeded->BeyondLimit
                        ? "more than " + std::to_string(metric.ReportsPerSideNeeded->Runs)
                        : std::to_string(metric.ReportsPerSideNeeded->Runs);
  } else if (metric.Fit.Untested == ShiftUntested::kNoRunDegrees) {
    texts.Reports = "unknown: one report a side";
  }
  return texts;
}

std::string UnitFor(double seconds) {
  if (seconds < 1e-3) return "µs";
  if (seconds < 1.0) return "ms";
  return "s";
}

std::string TimeText(double seconds, const std::string& unit) {
  const double value = unit == "µs" ? seconds * 1e6 : unit == "ms" ? seconds * 1e3 : seconds;
  return Fixed(value, value >= 100 ? 1 : value >= 10 ? 2 : 3) + " " + unit;
}

std::string ChangeText(double change) {
  const double percent = change * 100.0;
  return (percent >= 0 ? "+" : "") + Fixed(percent, std::fabs(percent) >= 100 ? 0 : 1) + " %";
}

std::string IntervalText(const MetricComparison& metric) {
  if (!metric.HasP) return "no test";  // the model could not test it: the undecided note says why
  std::string bounds = metric.ChangeLow ? ChangeText(*metric.ChangeLow) : "unbounded";
  bounds += " .. ";
  bounds += metric.ChangeHigh ? ChangeText(*metric.ChangeHigh) : "unbounded";
  return bounds;
}

std::string PText(double p) {
  if (p < 0.0001) return "<0.0001";
  if (p >= 0.99995) return "1";
  return Fixed(p, p < 0.01 ? 4 : 3);
}

namespace {

std::string FormOf(const Comparison& comparison, Style style) {
  std::string text = comparison.TwoSides ? ComparisonTable(comparison, style) : SummaryText(comparison, style);
  if (!comparison.Warnings.empty()) {
    text += "\nWarnings:\n";
    for (const ComparisonWarning& warning : comparison.Warnings) text += "  " + warning.Code + ": " + warning.Message + "\n";
  }
  return text;
}

}  // namespace

std::string ComparisonText(const Comparison& comparison) { return FormOf(comparison, Style::kText); }

std::string ComparisonMarkdown(const Comparison& comparison) {
  // The text form's lines, laid out as Markdown: an indented line is a list item (two levels), a
  // table stays a table, and every other line is a paragraph of its own.
  std::istringstream lines(FormOf(comparison, Style::kMarkdown));
  std::string markdown;
  std::string line;
  bool inList = false;
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) == 0) {
      markdown += "  - " + line.substr(4) + "\n";
      inList = true;
    } else if (line.rfind("  ", 0) == 0) {
      markdown += "- " + line.substr(2) + "\n";
      inList = true;
    } else if (line.empty() || line.front() == '|') {
      markdown += line + "\n";
      inList = false;
    } else {
      markdown += (inList ? "\n" : "") + line + "\n\n";
      inList = false;
    }
  }
  return markdown;
}

ComparisonDocument ComparisonJson(const Comparison& comparison, const std::string& programVersion) {
  json document;
  document["format"] = {{"name", kComparisonFormat}, {"version", kComparisonVersion}};
  document["program"] = {{"name", "metrics-compare"}, {"version", programVersion}};
  document["kind"] = comparison.TwoSides ? "comparison" : "summary";
  const CompareOptions& options = comparison.Options;
  document["options"] = {{"alpha", options.Alpha},
                         {"threshold", options.Threshold},
                         {"confidence", options.Confidence},
                         {"unit", options.Unit == UnitChoice::kAuto    ? "auto"
                                  : options.Unit == UnitChoice::kCycles ? "cycles"
                                                                        : "reports"},
                         {"power", options.Power},
                         {"metrics", options.Metrics.empty() ? json(nullptr) : json(options.Metrics)}};
  document["model"] = UsesMixedModel(options) ? "mixed-model" : "rank-test";
  document["unit"] = comparison.Unit == SampleUnit::kRuns ? "runs" : comparison.Unit == SampleUnit::kReports ? "reports" : "cycles";
  if (comparison.SpreadFrom) {
    const EarlierSeries& series = *comparison.SpreadFrom;
    document["spreadFrom"] = {{"reports", series.Sources.size()},
                              {"sources", series.Sources},
                              {"firstStart", series.FirstStart},
                              {"lastStart", series.LastStart}};
  } else {
    document["spreadFrom"] = nullptr;
  }
  document["sides"] = {{"baseline", SideJson(comparison.Baseline)},
                       {"candidate", comparison.TwoSides ? SideJson(comparison.Candidate) : json(nullptr)}};
  document["metricsCompared"] = comparison.MetricsCompared;
  json metrics = json::array();
  for (const MetricComparison& metric : comparison.Metrics) {
    json entry = {{"name", metric.Name}, {"compared", metric.Compared}, {"baseline", MetricSideJson(metric.Baseline)}};
    entry["candidate"] = comparison.TwoSides ? MetricSideJson(metric.Candidate) : json(nullptr);
    const bool compared = metric.Compared;
    entry["change"] = compared ? json(metric.Change) : json(nullptr);
    entry["changeLow"] = compared && metric.ChangeLow ? json(*metric.ChangeLow) : json(nullptr);
    entry["changeHigh"] = compared && metric.ChangeHigh ? json(*metric.ChangeHigh) : json(nullptr);
    entry["achievedConfidence"] = compared ? json(metric.AchievedConfidence) : json(nullptr);
    const bool mixed = comparison.Unit == SampleUnit::kRuns;
    const bool tested = compared && metric.HasP;
    if (mixed) {
      entry["method"] = tested ? json("mixed-model-reml") : json(nullptr);
    } else {
      entry["method"] = compared && metric.Method != RankTestMethod::kUntested ? json(RankTestMethodName(metric.Method))
                                                                              : json(nullptr);
    }
    entry["p"] = tested ? json(metric.P) : json(nullptr);
    entry["adjustedP"] = tested ? json(metric.AdjustedP) : json(nullptr);
    entry["model"] = compared && mixed ? ModelJson(metric) : json(nullptr);
    entry["verdict"] = comparison.TwoSides ? json(VerdictName(metric.Outcome)) : json(nullptr);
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
    for (const std::string& version : change.Baseline) baseline.push_back(version.empty() ? json(nullptr) : json(version));
    for (const std::string& version : change.Candidate) candidate.push_back(version.empty() ? json(nullptr) : json(version));
    agentChanges["versionChanged"].push_back({{"image", change.Image}, {"baseline", baseline}, {"candidate", candidate}});
  }
  document["agents"] = agentChanges;
  json warnings = json::array();
  for (const ComparisonWarning& warning : comparison.Warnings) warnings.push_back({{"code", warning.Code}, {"message", warning.Message}});
  document["warnings"] = warnings;
  document["anySlower"] = comparison.AnySlower();
  return document;
}
