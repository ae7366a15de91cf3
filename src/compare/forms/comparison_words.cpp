/*
 * Turns the numbers and outcomes of a comparison into the words the forms print: fixed and short
 * figures, times in a unit, percentage changes cut off at display limits, p values, interval and
 * heading texts, and the longer sentences for the answer, the detectable gate, the method,
 * detection and undecided metrics. The functions keep no state. They read a Comparison or
 * MetricComparison and build strings from the small formatters near the top. UndecidedGroups and
 * SuspectChanges return pointers into the comparison's metrics, so their results hold only while
 * that comparison lives and stays unchanged.
 */
#include "compare/forms/comparison_words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/listing.h"

// Fixed(7.0, 3) gives "7.000"; the decimals come in through the "*" precision of printf.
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

// 0.0005 s gives µs, 0.007 s gives ms, and 2 s gives s.
std::string UnitFor(double seconds) {
  if (seconds < 1e-3) return "µs";
  if (seconds < 1.0) return "ms";
  return "s";
}

std::string TimeText(double seconds, const std::string& unit) {
  // Any unit string other than "µs" or "ms" is treated as seconds and left unscaled.
  const double value = unit == "µs" ? seconds * 1e6 : unit == "ms" ? seconds * 1e3 : seconds;
  // The decimals shrink as the value grows: 7 ms reads "7.000 ms", 12.5 reads "12.50" and 150
  // reads "150.0".
  return Fixed(value, value >= 100 ? 1 : value >= 10 ? 2 : 3) + " " + unit;
}

std::string ChangeFigure(double change) {
  // Changes beyond the shown limits are capped: above the top limit the text is ">+" and that
  // limit as a whole percent; below the bottom limit it is "<" and that limit with one decimal.
  if (change > kLargestChangeShown) return ">+" + Fixed(kLargestChangeShown * 100.0, 0);
  if (change < kSmallestChangeShown) return "<" + Fixed(kSmallestChangeShown * 100.0, 1);
  const double percent = change * 100.0;
  // Zero and above get a "+", so 0 reads "+0.0" and 0.07 reads "+7.0". From 100 % on, decimals are
  // dropped: 1.5 reads "+150". No "%" is added here, because the answer's intervals use bare
  // figures.
  return (percent >= 0 ? "+" : "") + Fixed(percent, std::fabs(percent) >= 100 ? 0 : 1);
}

std::string ChangeText(double change) { return ChangeFigure(change) + " %"; }

// 0.00684 is below 0.01, so it gets four decimals: "0.0068". 0.739 reads "0.739", and 0.0205 reads
// "0.021".
std::string PText(double p) {
  if (p < 0.0001) return "<0.0001";
  if (p >= 0.99995) return "1";
  return Fixed(p, p < 0.01 ? 4 : 3);
}

std::string QuartilesText(const MetricSide& side, const std::string& unit) {
  return TimeText(side.LowerQuartile, unit) + " .. " + TimeText(side.UpperQuartile, unit);
}

std::string CentreText(const Comparison& comparison, const MetricComparison& metric, bool baseline,
                       const std::string& unit) {
  // A side without samples shows "-". Per-cycle and per-report units show the median. The run unit
  // shows the exponent of the fitted mean log time, which is a geometric mean.
  const MetricSide& side = baseline ? metric.Baseline : metric.Candidate;
  if (side.Samples.empty()) return "-";
  if (comparison.Unit != SampleUnit::kRuns) return TimeText(side.Median, unit);
  const double mean = baseline ? metric.Fit.BaselineMean : metric.Fit.CandidateMean;
  // A metric one side did not run has no fit: its side's median, as the heading's note says.
  return std::isfinite(mean) && metric.Compared ? TimeText(std::exp(mean), unit) : "-";
}

std::string CentreHeading(const Comparison& comparison, bool baseline) {
  // The heading says "median" except under the run unit, where the centre is the model's geometric
  // mean.
  return std::string(baseline ? "Baseline" : "Candidate") +
         (comparison.Unit == SampleUnit::kRuns ? "" : " median");
}

// A share of 0.7 gives "70". There are no decimals and no sign.
std::string PercentFigure(double share) { return Fixed(share * 100.0, 0); }

std::string WholePercent(double share) { return PercentFigure(share) + " %"; }

// The unit follows the larger median of the sides that have samples, e.g. 0.0008 s and 0.0012 s
// give ms. If neither side has samples, the median is 0 and the unit is µs.
std::string MetricUnit(const MetricComparison& metric) {
  double median = 0;
  if (!metric.Baseline.Samples.empty()) median = metric.Baseline.Median;
  if (!metric.Candidate.Samples.empty()) median = std::max(median, metric.Candidate.Median);
  return UnitFor(median);
}

std::string IntervalText(const MetricComparison& metric) {
  if (!metric.HasP) return "no test";  // the model could not test it: the undecided note says why
  // A missing bound reads "unbounded" on its own side of "..".
  return (metric.ChangeLow ? ChangeText(*metric.ChangeLow) : std::string("unbounded")) + " .. " +
         (metric.ChangeHigh ? ChangeText(*metric.ChangeHigh) : std::string("unbounded"));
}

std::string IntervalHeading(const CompareOptions& options) {
  // A confidence of 0.95 gives "95 % interval".
  return Short(options.Confidence * 100) + " % interval";
}

std::string BandText(const CompareOptions& options) {
  return "\u00b1" + Short(options.Threshold * 100.0) + " %";
}

std::string VerdictWords(Verdict verdict) {
  // All other verdicts take VerdictName's words.
  return verdict == Verdict::kNotCompared ? "not compared" : VerdictName(verdict);
}

std::string VerdictCell(const MetricComparison& metric) {
  // This text matches the reason a metric is not compared, which is that one side lacks it.
  return metric.Compared ? VerdictWords(metric.Outcome) : "not compared (one side did not run it)";
}

std::string SampleUnitSentence(const Comparison& comparison) {
  // One sentence per sample unit: runs, reports, or else pooled cycles. Under runs, a second
  // sentence depends on whether there are two sides.
  if (comparison.Unit == SampleUnit::kRuns)
    return std::string(
               "Unit: the report (one run); its cycles' times per iteration (each cycle's seconds "
               "divided by its iterations) are that run's values. ") +
           (comparison.TwoSides ? "Baseline and Candidate: each side's geometric mean time per iteration as "
                                  "the model estimates it, so that their ratio is the change."
                                : "The medians shown are of every cycle of a side.");
  if (comparison.Unit == SampleUnit::kReports)
    return "Samples: one per report, its median time per iteration (each cycle's seconds divided by its "
           "iterations).";
  return "Samples: every cycle's time per iteration (its seconds divided by its iterations), the cycles of a "
         "side's reports pooled as if independent (--unit cycles: they are not, the cycles of one run share "
         "its "
         "conditions, so the p overstates the confidence).";
}

namespace {

// "CreateProcess +30.0 % [+20.5, +40.2]": a metric's change and its interval, as the answer names it.
std::string ChangeWithInterval(const MetricComparison& metric) {
  std::string text = metric.Name + " " + ChangeText(metric.Change);
  // The bracketed interval is added only for tested metrics and uses bare figures without "%".
  if (metric.HasP)
    text += " [" + (metric.ChangeLow ? ChangeFigure(*metric.ChangeLow) : std::string("unbounded")) + ", " +
            (metric.ChangeHigh ? ChangeFigure(*metric.ChangeHigh) : std::string("unbounded")) + "]";
  return text;
}

}  // namespace

std::string AnswerLine(const Comparison& comparison) {
  // Only compared metrics are counted. Slower and faster metrics are kept as pointers so their
  // names and intervals can be listed.
  std::vector<const MetricComparison*> slower;
  std::vector<const MetricComparison*> faster;
  std::size_t unchanged = 0;
  std::size_t undecided = 0;
  std::size_t compared = 0;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (!metric.Compared) continue;
    ++compared;
    if (metric.Outcome == Verdict::kSlower) slower.push_back(&metric);
    if (metric.Outcome == Verdict::kFaster) faster.push_back(&metric);
    unchanged += metric.Outcome == Verdict::kUnchanged ? 1 : 0;
    undecided += metric.Outcome == Verdict::kUndecided ? 1 : 0;
  }
  // "Nothing ran on both sides" is checked before "nothing could be tested", because
  // MetricsCompared counts only tested metrics.
  if (compared == 0) return "No metric was run by both sides: nothing could be compared.";
  if (comparison.MetricsCompared == 0)
    return "No verdict: none of the " + Plural(compared, "metric", "metrics") +
           " compared could be tested (see Undecided below).";
  auto listed = [](const std::vector<const MetricComparison*>& metrics) {
    std::string text;
    for (const MetricComparison* metric : metrics)
      text += (text.empty() ? "" : ", ") + ChangeWithInterval(*metric);
    return text;
  };
  // For the test pair this gives "1 of 3 metrics slower: CreateProcess +7.0 % [lo, hi]", and then
  // "; 2 unchanged.".
  std::string line = slower.empty()
                         ? "No metric of " + std::to_string(compared) + " slower"
                         : std::to_string(slower.size()) + " of " + Plural(compared, "metric", "metrics") +
                               " slower: " + listed(slower);
  if (!faster.empty()) line += "; " + std::to_string(faster.size()) + " faster: " + listed(faster);
  std::vector<std::string> rest;
  if (unchanged > 0) rest.push_back(std::to_string(unchanged) + " unchanged");
  if (undecided > 0) rest.push_back(std::to_string(undecided) + " undecided");
  // The first leftover count follows "; " and later ones follow ", ", as in "; 2 unchanged, 1
  // undecided".
  for (std::size_t i = 0; i < rest.size(); ++i) line += (i == 0 ? "; " : ", ") + rest[i];
  return line + ".";
}

std::string DetectableGateLine(const Comparison& comparison) {
  // Without --require-detectable the line is empty, and ComparisonTable skips it.
  if (!comparison.Options.RequireDetectable) return "";
  const std::string size = ChangeText(*comparison.Options.RequireDetectable);
  std::string list;
  std::size_t count = 0;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (!metric.Undetectable) continue;
    ++count;
    list += (list.empty() ? "" : ", ") + metric.Name;
    if (!metric.Compared) {
      list += " (one side did not run it)";
    } else if (std::isfinite(metric.SmallestDetectableShift)) {
      // SmallestDetectableShift is on the log scale, so expm1 turns it into a fractional change:
      // 0.1 becomes 0.10517, which reads "+10.5 %".
      list += " (" + ChangeText(std::expm1(metric.SmallestDetectableShift)) + ")";
    } else {
      list += " (no test)";
    }
  }
  if (count == 0) return "Every metric could have shown a slowdown of " + size + " (--require-detectable).";
  return Plural(count, "metric", "metrics") + " could not have shown a slowdown of " + size +
         " (--require-detectable): " + list + ".";
}

std::string UndecidedNote(const Comparison& comparison, const MetricComparison& metric) {
  // Under the run unit, a known reason the model could not test comes first. A side without runs,
  // or no reason, falls through to the notes about how many reports are needed.
  if (comparison.Unit == SampleUnit::kRuns) {
    switch (metric.Fit.Untested) {
      case ShiftUntested::kNoRunDegrees:
        return "one report a side: the spread between runs cannot be estimated from these runs, and the "
               "spread "
               "between cycles must not stand in for it (give two or more reports a side, or --spread-from "
               "an "
               "earlier series of the same endpoint)";
      case ShiftUntested::kNoSpread:
        return "every run of a side has the same times: there is no spread to test a change against";
      case ShiftUntested::kSideWithoutRuns:
      case ShiftUntested::kNone:
        break;
    }
    const std::string band = BandText(comparison.Options);
    if (!metric.ReportsPerSideNeeded) return "the data do not settle it";
    if (metric.ReportsPerSideNeeded->BeyondLimit)
      return "the data do not settle it: not even " + std::to_string(metric.ReportsPerSideNeeded->Runs) +
             " reports a side would find a change of " + band;
    return "the data do not settle it: " + Plural(metric.ReportsPerSideNeeded->Runs, "report", "reports") +
           " a side would find a change of " + band + " (power " + Short(comparison.Options.Power) + ")";
  }
  const bool reports = comparison.Unit == SampleUnit::kReports;
  const std::string unit = reports ? "reports" : "cycles";
  // A needed count of 0 gives the general note. Otherwise the note gives both sample counts, the
  // Holm family size and the count per side that could reach alpha.
  if (metric.CountPerSideNeeded == 0)
    return "the data do not settle it: more " + unit + " per side would narrow the interval";
  std::string note = Plural(metric.Baseline.Samples.size(), reports ? "report" : "cycle", unit.c_str()) +
                     " against " + std::to_string(metric.Candidate.Samples.size()) +
                     " can never give a p below " + Short(comparison.Options.Alpha) + " over " +
                     Plural(comparison.MetricsCompared, "metric", "metrics") + " (Holm); " +
                     Plural(metric.CountPerSideNeeded, reports ? "report" : "cycle", unit.c_str()) +
                     " per side could";
  // Only the cycle unit names the "-c" option, because that count is a number of cycles.
  if (comparison.Unit == SampleUnit::kCycles)
    note += " (-c " + std::to_string(metric.CountPerSideNeeded) + ")";
  return note;
}

std::string MethodSentence(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  const std::string band = BandText(options);
  if (comparison.Unit == SampleUnit::kRuns) {
    // With an earlier series as the spread source, the degrees of freedom drop by one more, to
    // reports minus 3.
    const std::string degrees = comparison.SpreadFrom
                                    ? "reports - 3 degrees of freedom (the earlier series' reports counted)"
                                    : "reports - 2 degrees of freedom";
    return "Change: the shift of the mean log time per iteration (a ratio of geometric means), from a linear "
           "mixed "
           "model with a random intercept per report (REML), as a percentage, with its " +
           Short(options.Confidence * 100) + " % t interval on " + degrees +
           " (per metric, not adjusted). p: its two-sided t test, Holm-adjusted over the " +
           Plural(comparison.MetricsCompared, "metric", "metrics") +
           (comparison.MetricsCompared == 1 ? " that has one" : " that have one") +
           ". Verdict: slower or faster where " + "the adjusted p is below " + Short(options.Alpha) +
           " and the change beyond " + band + "; unchanged where the whole interval lies within " + band +
           "; otherwise undecided.";
  }
  // Outside the run unit the method is rank-based: a Hodges-Lehmann shift with a Mann-Whitney p,
  // adjusted by Holm over the tested metrics.
  return "Change: the Hodges-Lehmann estimate of the shift of log times per iteration, as a percentage, with "
         "its " +
         Short(options.Confidence * 100) + " % distribution-free interval (per metric, not adjusted). p: " +
         "two-sided Mann-Whitney U test, Holm-adjusted over the " +
         std::to_string(comparison.MetricsCompared) +
         " metrics compared. Verdict: slower or faster where the adjusted p is below " +
         Short(options.Alpha) + " and the change beyond " + band +
         "; unchanged where the whole interval lies within " + band + "; otherwise undecided.";
}

std::string DetectionSentence(const Comparison& comparison) {
  const CompareOptions& options = comparison.Options;
  // The Holm count is held at least 1, so the sentence never says "0 metrics".
  return "Smallest change each metric could have shown (alpha " + Short(options.Alpha) + " after Holm over " +
         Plural(std::max<std::size_t>(comparison.MetricsCompared, 1), "metric", "metrics") + ", power " +
         Short(options.Power) + "), and the reports a side that would find a change of " + BandText(options) +
         " at this spread:";
}

DetectionTexts DetectionOf(const MetricComparison& metric) {
  DetectionTexts texts;
  const double shift = metric.SmallestDetectableShift;
  // A shift that is not finite leaves both the Slower and Faster texts empty. A shift of 0.1 gives
  // "+10.5 %" slower and expm1(-0.1) = -0.0952, "-9.5 %", faster.
  if (std::isfinite(shift)) {
    texts.Slower = ChangeText(std::expm1(shift));
    texts.Faster = ChangeText(std::expm1(-shift));
  }
  if (metric.ReportsPerSideNeeded) {
    // A count beyond the search limit reads "more than N". With no count, only the
    // one-report-a-side case gets words, and otherwise the cell stays empty.
    texts.Reports = metric.ReportsPerSideNeeded->BeyondLimit
                        ? "more than " + std::to_string(metric.ReportsPerSideNeeded->Runs)
                        : std::to_string(metric.ReportsPerSideNeeded->Runs);
  } else if (metric.Fit.Untested == ShiftUntested::kNoRunDegrees) {
    texts.Reports = "unknown: one report a side";
  }
  return texts;
}

std::vector<UndecidedGroup> UndecidedGroups(const Comparison& comparison) {
  // Undecided metrics with identical note text share one group, and groups keep the order of their
  // first metric. The pointers refer to comparison.Metrics.
  std::vector<UndecidedGroup> groups;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kUndecided) continue;
    const std::string note = UndecidedNote(comparison, metric);
    auto same = std::find_if(groups.begin(), groups.end(),
                             [&note](const UndecidedGroup& group) { return group.Note == note; });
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
  // Changes come in the order of Suspects. A suspect matches every change with an equal key, and a
  // suspect without a matching change adds nothing.
  for (const AgentKey& key : metric.Suspects) {
    for (const AgentChange& change : metric.Agents) {
      if (change.Key == key) changes.push_back(&change);
    }
  }
  return changes;
}

std::vector<std::string> AgentChangeLines(const Comparison& comparison, const AgentWriters& writers) {
  // New agents are listed first, then gone agents, then version changes. The writers let each form
  // choose how agents, images and versions are shown and which arrow joins them.
  std::vector<std::string> lines;
  for (const AgentKey& key : comparison.NewAgents)
    lines.push_back("new (only in the candidate's runs): " + writers.Agent(key));
  for (const AgentKey& key : comparison.GoneAgents)
    lines.push_back("gone (only in the baseline's runs): " + writers.Agent(key));
  for (const VersionChange& change : comparison.VersionChanges)
    lines.push_back("version changed: " + writers.Image(change.Image) + " " +
                    writers.Versions(change.Baseline) + writers.Arrow + writers.Versions(change.Candidate));
  return lines;
}
