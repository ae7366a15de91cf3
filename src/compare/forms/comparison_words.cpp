#include "compare/forms/comparison_words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

std::string Short(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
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

std::string PText(double p) {
  if (p < 0.0001) return "<0.0001";
  if (p >= 0.99995) return "1";
  return Fixed(p, p < 0.01 ? 4 : 3);
}

std::string QuartilesText(const MetricSide& side, const std::string& unit) {
  return TimeText(side.LowerQuartile, unit) + " .. " + TimeText(side.UpperQuartile, unit);
}

std::string PercentFigure(double share) { return Fixed(share * 100.0, 0); }

std::string WholePercent(double share) { return PercentFigure(share) + " %"; }

std::string MetricUnit(const MetricComparison& metric) {
  double median = 0;
  if (!metric.Baseline.Samples.empty()) median = metric.Baseline.Median;
  if (!metric.Candidate.Samples.empty()) median = std::max(median, metric.Candidate.Median);
  return UnitFor(median);
}

std::string IntervalText(const MetricComparison& metric) {
  return (metric.ChangeLow ? ChangeText(*metric.ChangeLow) : std::string("unbounded")) + " .. " +
         (metric.ChangeHigh ? ChangeText(*metric.ChangeHigh) : std::string("unbounded"));
}

std::string IntervalHeading(const CompareOptions& options) { return Short(options.Confidence * 100) + " % interval"; }

std::string BandText(const CompareOptions& options) { return "\u00b1" + Short(options.Threshold * 100.0) + " %"; }

std::string VerdictWords(Verdict verdict) {
  return verdict == Verdict::kNotCompared ? "not compared" : VerdictName(verdict);
}

std::string VerdictCell(const MetricComparison& metric) {
  return metric.Compared ? VerdictWords(metric.Outcome) : "not compared (one side did not run it)";
}

std::string SampleUnitSentence(const Comparison& comparison) {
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
  if (metric.CountPerSideNeeded == 0)
    return "the data do not settle it: more " + unit + " per side would narrow the interval";
  std::string note = std::to_string(metric.Baseline.Samples.size()) + " " + unit + " against " +
                     std::to_string(metric.Candidate.Samples.size()) + " can never give a p below " +
                     Short(comparison.Options.Alpha) + " over " + std::to_string(comparison.MetricsCompared) +
                     " metrics (Holm); " + std::to_string(metric.CountPerSideNeeded) + " " + unit + " per side could";
  if (comparison.Unit == SampleUnit::kCycles) note += " (-c " + std::to_string(metric.CountPerSideNeeded) + ")";
  return note;
}

std::string MethodSentence(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  return "Change: the Hodges-Lehmann estimate of the shift of log times per iteration, as a percentage, with its " +
         Short(options.Confidence * 100) + " % distribution-free interval (per metric, not adjusted). p: " +
         "two-sided Mann-Whitney U test, Holm-adjusted over the " + std::to_string(comparison.MetricsCompared) +
         " metrics compared. Verdict: slower or faster where the adjusted p is below " + Short(options.Alpha) +
         " and the change beyond ±" + Short(options.Threshold * 100) + " %; unchanged where the whole " +
         "interval lies within ±" + Short(options.Threshold * 100) + " %; otherwise undecided.";
}

std::vector<UndecidedGroup> UndecidedGroups(const Comparison& comparison) {
  std::vector<UndecidedGroup> groups;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kUndecided) continue;
    const std::string note = UndecidedNote(comparison, metric);
    auto same = std::find_if(groups.begin(), groups.end(), [&note](const UndecidedGroup& group) { return group.Note == note; });
    if (same == groups.end()) {
      groups.push_back({note, {&metric}});
    } else {
      same->Metrics.push_back(&metric);
    }
  }
  return groups;
}

std::vector<const AgentChange*> SuspectChanges(const MetricComparison& metric) {
  std::vector<const AgentChange*> changes;
  for (const AgentKey& key : metric.Suspects) {
    for (const AgentChange& change : metric.Agents) {
      if (change.Key == key) changes.push_back(&change);
    }
  }
  return changes;
}

std::vector<std::string> AgentChangeLines(const Comparison& comparison, const AgentWriters& writers) {
  std::vector<std::string> lines;
  for (const AgentKey& key : comparison.NewAgents) lines.push_back("new (only in the candidate's runs): " + writers.Agent(key));
  for (const AgentKey& key : comparison.GoneAgents) lines.push_back("gone (only in the baseline's runs): " + writers.Agent(key));
  for (const VersionChange& change : comparison.VersionChanges)
    lines.push_back("version changed: " + writers.Image(change.Image) + " " + writers.Versions(change.Baseline) +
                    writers.Arrow + writers.Versions(change.Candidate));
  return lines;
}
