#include "compare/forms/comparison_text.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "compare/comparison/listing.h"
#include "compare/forms/comparison_words.h"

namespace {

// Columns padded to their widest cell; the first column left-aligned, the others right-aligned but
// the last, which is left-aligned too.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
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

std::string SideLine(const SideFacts& facts) {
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
    if (side.Samples.empty()) {
      rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles), "-", "-"});
      continue;
    }
    const std::string unit = MetricUnit(metric);
    rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles), TimeText(side.Median, unit),
                    QuartilesText(side, unit)});
  }
  text << Table(rows);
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

std::string ComparisonTable(const Comparison& comparison) {
  std::ostringstream text;
  text << "Baseline: " << Plural(comparison.Baseline.Sources.size(), "report", "reports") << ". Candidate: "
       << Plural(comparison.Candidate.Sources.size(), "report", "reports") << ".\n"
       << SampleUnitSentence(comparison) << "\n"
       << MethodSentence(comparison) << "\n\n";
  std::vector<std::vector<std::string>> rows = {
      {"Metric", "Baseline", "Candidate", "Change", IntervalHeading(comparison.Options), "p", "Holm p", "Verdict"}};
  for (const MetricComparison& metric : comparison.Metrics) {
    const std::string unit = MetricUnit(metric);
    const std::string baseline = metric.Baseline.Samples.empty() ? "-" : TimeText(metric.Baseline.Median, unit);
    const std::string candidate = metric.Candidate.Samples.empty() ? "-" : TimeText(metric.Candidate.Median, unit);
    if (!metric.Compared) {
      rows.push_back({metric.Name, baseline, candidate, "", "", "", "", VerdictCell(metric)});
      continue;
    }
    rows.push_back({metric.Name, baseline, candidate, ChangeText(metric.Change), IntervalText(metric), PText(metric.P),
                    PText(metric.AdjustedP), VerdictCell(metric)});
  }
  text << Table(rows);

  // Metrics undecided for the same reason are named together.
  const std::vector<UndecidedGroup> undecided = UndecidedGroups(comparison);
  if (!undecided.empty()) text << "\nUndecided:\n";
  for (const UndecidedGroup& group : undecided) {
    std::string names;
    for (const MetricComparison* metric : group.Metrics) names += (names.empty() ? "" : ", ") + metric->Name;
    text << "  " << names << ": " << group.Note << ".\n";
  }

  std::string suspects;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kSlower) continue;
    suspects += "  " + metric.Name + ":" + (metric.Suspects.empty() ? std::string(" ") + kNoSuspect + "\n" : "\n");
    for (const AgentChange* change : SuspectChanges(metric))
      suspects += "    " + AgentLabel(change->Key) + ": " + WholePercent(change->Baseline.Share) + " -> " +
                  WholePercent(change->Candidate.Share) + " of cycles\n";
  }
  if (!suspects.empty())
    text << "\nSlower, with the agents whose share of correlated cycles rose most (correlation, not proof that "
            "they slowed it):\n"
         << suspects;

  const std::vector<std::string> agentLines = AgentChangeLines(
      comparison, {AgentLabel, [](const std::string& image) { return image; },
                   [](const std::set<std::string>& versions) { return Joined(versions, "unknown"); }, " -> "});
  if (!agentLines.empty()) text << "\nAgents:\n";
  for (const std::string& line : agentLines) text << "  " << line << "\n";
  text << "\nBaseline: " << SideLine(comparison.Baseline) << "\nCandidate: " << SideLine(comparison.Candidate) << "\n";
  return text.str();
}

}  // namespace

std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) { return Table(rows); }

std::string ComparisonText(const Comparison& comparison) {
  std::string text = comparison.TwoSides ? ComparisonTable(comparison) : SummaryText(comparison);
  if (!comparison.Warnings.empty()) {
    text += "\nWarnings:\n";
    for (const ComparisonWarning& warning : comparison.Warnings) text += "  " + warning.Code + ": " + warning.Message + "\n";
  }
  return text;
}

