/*
 * Renders a Comparison as plain text or as Markdown. ShownOnATerminal first rewrites the names,
 * agent keys, versions, codes and messages taken from the reports through a Shower (TerminalText
 * or MarkdownText), and leaves the numbers alone. FormOf then picks ComparisonTable when there are
 * two sides, or SummaryText for one, and appends the comparison's warnings. Both lay out their
 * tables through Table, which pads text columns or hands off to MarkdownTable. ComparisonMarkdown
 * renders in Markdown style, then rewrites the result line by line: indented lines become list
 * items, table rows pass through, and other lines become paragraphs.
 */
#include "compare/forms/comparison_text.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "common/listing.h"
#include "compare/forms/comparison_words.h"
#include "compare/reading/shown_text.h"

namespace {

// How a form shows a text from a report: fit for a terminal, or for Markdown too.
using Shower = std::string (*)(std::string_view);

// A set of texts each made fit for a terminal.
std::set<std::string> ShownSet(const std::set<std::string>& texts, Shower show) {
  // Because the result is a set, two texts that show alike collapse into one element.
  std::set<std::string> shown;
  for (const std::string& text : texts) shown.insert(show(text));
  return shown;
}

// All three parts of the key go through the same show, so two keys shown by this function compare
// equal only if their shown parts match.
AgentKey ShownKey(const AgentKey& key, Shower show) {
  return AgentKey{show(key.Image), show(key.Version), show(key.Folded)};
}

std::vector<AgentKey> ShownKeys(const std::vector<AgentKey>& keys, Shower show) {
  std::vector<AgentKey> shown;
  shown.reserve(keys.size());
  for (const AgentKey& key : keys) shown.push_back(ShownKey(key, show));
  return shown;
}

// Facts are taken by value, rewritten in place and returned, so the caller can move its copy in
// and no second copy is made.
SideFacts ShownFacts(SideFacts facts, Shower show) {
  for (std::string& source : facts.Sources) source = show(source);
  facts.ProgramVersions = ShownSet(facts.ProgramVersions, show);
  facts.WindowsVersions = ShownSet(facts.WindowsVersions, show);
  facts.ProcessorModels = ShownSet(facts.ProcessorModels, show);
  facts.EmulationLayers = ShownSet(facts.EmulationLayers, show);
  std::map<std::string, std::size_t> codes;
  // Codes that show alike merge into one entry with their counts summed: "A" with 2 and "B" with
  // 3, both showing as "X", become X with 5.
  for (const auto& [code, count] : facts.WarningCodes) codes[show(code)] += count;
  facts.WarningCodes = std::move(codes);
  std::set<AgentKey> agents;
  for (const AgentKey& key : facts.Agents) agents.insert(ShownKey(key, show));
  facts.Agents = std::move(agents);
  return facts;
}

// std::map::emplace keeps the first entry for a key, so if two keys show alike, the share of the
// one earlier in the original key order stays.
std::map<AgentKey, AgentShare> ShownShares(const std::map<AgentKey, AgentShare>& shares, Shower show) {
  std::map<AgentKey, AgentShare> shown;
  for (const auto& [key, share] : shares) shown.emplace(ShownKey(key, show), share);
  return shown;
}

// The comparison as the text (or Markdown) form shows it: every text it took from the reports or from
// their files' names through `show` (TerminalText at least), so that none can act on the terminal. The
// numbers are as they were.
Comparison ShownOnATerminal(Comparison comparison, Shower show) {
  // Each side is moved into ShownFacts and the rewritten facts are moved back.
  comparison.Baseline = ShownFacts(std::move(comparison.Baseline), show);
  comparison.Candidate = ShownFacts(std::move(comparison.Candidate), show);
  // Each metric's change keys and suspect keys both go through ShownKey, so SuspectChanges can
  // still pair a suspect with its change by key equality after the rewrite.
  for (MetricComparison& metric : comparison.Metrics) {
    metric.Name = show(metric.Name);
    metric.Baseline.Agents = ShownShares(metric.Baseline.Agents, show);
    metric.Candidate.Agents = ShownShares(metric.Candidate.Agents, show);
    for (AgentChange& change : metric.Agents) change.Key = ShownKey(change.Key, show);
    metric.Suspects = ShownKeys(metric.Suspects, show);
  }
  comparison.NewAgents = ShownKeys(comparison.NewAgents, show);
  comparison.GoneAgents = ShownKeys(comparison.GoneAgents, show);
  for (VersionChange& change : comparison.VersionChanges) {
    change.Image = show(change.Image);
    change.Baseline = ShownSet(change.Baseline, show);
    change.Candidate = ShownSet(change.Candidate, show);
  }
  for (ComparisonWarning& warning : comparison.Warnings) {
    warning.Code = show(warning.Code);
    warning.Message = show(warning.Message);
    warning.Quoted.clear();  // the shown message's spans differ; a terminal isolates nothing
  }
  return comparison;
}

// The Markdown form's tables: a header row, its rule, then one row a line, cells between bars (any bar
// in a report's text is escaped before it gets here).
std::string MarkdownTable(const std::vector<std::vector<std::string>>& rows) {
  // For rows {{"Metric","p","Verdict"},{"A","0.1","slower"}} this gives "| Metric | p | Verdict
  // |", then "| --- | ---: | --- |", then "| A | 0.1 | slower |". No rows give an empty string.
  std::string text;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line = "|";
    for (const std::string& cell : rows[r]) line += " " + cell + " |";
    text += line + "\n";
    // Only the first row is followed by the rule line, so the first row is always the header.
    if (r != 0) continue;
    std::string rule = "|";
    for (std::size_t i = 0; i < rows[r].size(); ++i)
      rule += i == 0 || i + 1 == rows[r].size() ? " --- |" : " ---: |";
    text += rule + "\n";
  }
  return text;
}

enum class Style { kText, kMarkdown };

// Columns padded to their widest cell; the first column left-aligned, the others right-aligned but
// the last, which is left-aligned too.
std::string Table(const std::vector<std::vector<std::string>>& rows, Style style = Style::kText) {
  // Markdown output needs no widths, so it returns before measuring any cell.
  if (style == Style::kMarkdown) return MarkdownTable(rows);
  std::vector<std::size_t> widths;
  // Widths count code points, so "µs" is as wide as "ms".
  auto width = [](const std::string& text) {
    // A byte of the form 10xxxxxx continues a UTF-8 character, so counting every other byte counts
    // code points: "µs" is three bytes and width 2.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  for (const auto& row : rows) {
    // Rows may differ in length; widths grow to the longest row, and a column a row lacks is left
    // out of that row's line.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // widths[i] is the maximum over all rows, this one included, so the subtraction never goes
      // below zero.
      const std::string padding(widths[i] - width(row[i]), ' ');
      // Columns are parted by two spaces. Left columns pad after their text, except the last,
      // which gets no trailing spaces; the others pad before it. With widths {6,4,7}, the row
      // {"A","1","slower"} becomes "A     " + "  " + "   1" + "  " + "slower".
      const bool left = i == 0 || i + 1 == row.size();
      line +=
          (i == 0 ? "" : "  ") + (left ? row[i] + (i + 1 == row.size() ? "" : padding) : padding + row[i]);
    }
    text += line + "\n";
  }
  return text;
}

// A share of 0.7 with 0.007 s per cycle reads "70 % of cycles, 7.000 ms of processor time per
// cycle". UnitFor picks ms for 0.007.
std::string AgentShareText(const AgentShare& share) {
  return WholePercent(share.Share) + " of cycles, " +
         TimeText(share.WeightSecondsPerCycle, UnitFor(share.WeightSecondsPerCycle)) +
         " of processor time per cycle";
}

// The counts of a set and the noun after them, singular only where the one count is 1.
std::string CountsOf(const std::set<std::int64_t>& counts, const char* one, const char* many) {
  // The singular noun is used only when the set holds exactly one count and that count is 1. The
  // size test comes first, so an empty set never dereferences begin().
  return Joined(counts) + " " + (counts.size() == 1 && *counts.begin() == 1 ? one : many);
}

std::string SideLine(const SideFacts& facts) {
  // Known emulation layers are listed first; "unknown" is appended when any report could not say.
  std::string emulation = Joined(facts.EmulationLayers);
  // A version-1 report does not say whether it ran emulated.
  if (facts.EmulationUnknown > 0) emulation += (emulation.empty() ? "" : ", ") + std::string("unknown");
  // All the run conditions of one side go on one line, parted by semicolons, so the two sides'
  // lines can be compared by eye.
  return Plural(facts.Sources.size(), "report", "reports") + "; Windows " + Joined(facts.WindowsVersions) +
         "; " + Joined(facts.ProcessorModels, "processor not named") + "; " +
         CountsOf(facts.LogicalProcessors, "logical processor", "logical processors") + "; metrics " +
         Joined(facts.ProgramVersions) + "; " + CountsOf(facts.CyclesPerRun, "cycle a run", "cycles a run") +
         "; detection mode " + Joined(facts.DetectionMode) + "; duration " + Joined(facts.DurationMode) +
         "; sampling " + Joined(facts.Sampling) + "; low priority " + Joined(facts.LowPriority) +
         "; volume readable " + Joined(facts.VolumeReadable) + "; emulation " + emulation;
}

// A one-side summary keeps its reports in Baseline, so only that side is read here.
std::string SummaryText(const Comparison& summary, Style style) {
  std::ostringstream text;
  text << "Summary of " << Plural(summary.Baseline.Sources.size(), "report", "reports") << ".\n"
       << SampleUnitSentence(summary) << "\n\n";
  std::vector<std::vector<std::string>> rows = {
      {"Metric", "Reports", "Cycles", "Median per iteration", "Quartiles (25 % .. 75 %)"}};
  for (const MetricComparison& metric : summary.Metrics) {
    const MetricSide& side = metric.Baseline;
    // A metric with no samples still gets a row, with dashes where the median and quartiles would
    // be.
    if (side.Samples.empty()) {
      rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles), "-", "-"});
      continue;
    }
    // One unit per metric, chosen by MetricUnit, so the median and both quartiles are in the same
    // unit.
    const std::string unit = MetricUnit(metric);
    rows.push_back({metric.Name, std::to_string(side.Reports), std::to_string(side.Cycles),
                    TimeText(side.Median, unit), QuartilesText(side, unit)});
  }
  text << Table(rows, style);
  bool heading = false;
  for (const MetricComparison& metric : summary.Metrics) {
    // Agents are copied and stable-sorted by descending baseline share, so agents with equal
    // shares keep their order in metric.Agents.
    std::vector<AgentChange> agents = metric.Agents;
    std::stable_sort(agents.begin(), agents.end(), [](const AgentChange& a, const AgentChange& b) {
      return a.Baseline.Share > b.Baseline.Share;
    });
    if (agents.empty()) continue;
    // The heading is written once, and only if at least one metric has agents.
    if (!heading) {
      text << "\nAgents that correlated with each metric, by the share of its cycles they correlated in "
              "(correlation, not proof that they slowed it):\n";
      heading = true;
    }
    text << "  " << metric.Name << ":\n";
    for (const AgentChange& agent : agents)
      text << "    " << AgentLabel(agent.Key) << ": " << AgentShareText(agent.Baseline) << "\n";
  }
  if (!summary.Baseline.WarningCodes.empty()) {
    text << "\nWarnings in the reports:\n";
    // Each warning code's count is shown against the number of baseline reports, e.g. "W1: 2 of 5
    // reports".
    for (const auto& [code, count] : summary.Baseline.WarningCodes)
      text << "  " << code << ": " << count << " of " << summary.Baseline.Sources.size() << " reports\n";
  }
  text << "\nRuns: " << SideLine(summary.Baseline) << "\n";
  return text.str();
}

// The answer line comes first. Then come the optional gate line, the report counts and the unit
// and method sentences, the main table, the undecided groups, the detection table, the suspects,
// the agent changes and the two side lines.
std::string ComparisonTable(const Comparison& comparison, Style style) {
  std::ostringstream text;
  // The answer first, then what it rests on.
  text << AnswerLine(comparison) << "\n";
  // DetectableGateLine returns an empty string when no detectable size was asked for, and then no
  // line is written.
  const std::string gate = DetectableGateLine(comparison);
  if (!gate.empty()) text << gate << "\n";
  text << "Baseline: " << Plural(comparison.Baseline.Sources.size(), "report", "reports")
       << ". Candidate: " << Plural(comparison.Candidate.Sources.size(), "report", "reports") << ".\n"
       << SampleUnitSentence(comparison) << "\n"
       << MethodSentence(comparison) << "\n\n";
  std::vector<std::vector<std::string>> rows = {
      {"Metric", CentreHeading(comparison, true), CentreHeading(comparison, false), "Change",
       IntervalHeading(comparison.Options), "p", "Holm p", "Verdict"}};
  for (const MetricComparison& metric : comparison.Metrics) {
    const std::string unit = MetricUnit(metric);
    const std::string baseline = CentreText(comparison, metric, true, unit);
    const std::string candidate = CentreText(comparison, metric, false, unit);
    // A metric one side did not run keeps its centre cells and verdict, but leaves the change,
    // interval and both p cells blank.
    if (!metric.Compared) {
      rows.push_back({metric.Name, baseline, candidate, "", "", "", "", VerdictCell(metric)});
      continue;
    }
    // Without a test, both p columns read "-" and IntervalText gives "no test".
    rows.push_back({metric.Name, baseline, candidate, ChangeText(metric.Change), IntervalText(metric),
                    metric.HasP ? PText(metric.P) : "-", metric.HasP ? PText(metric.AdjustedP) : "-",
                    VerdictCell(metric)});
  }
  text << Table(rows, style);

  // Metrics undecided for the same reason are named together.
  const std::vector<UndecidedGroup> undecided = UndecidedGroups(comparison);
  if (!undecided.empty()) text << "\nUndecided:\n";
  for (const UndecidedGroup& group : undecided) {
    std::string names;
    for (const MetricComparison* metric : group.Metrics) names += (names.empty() ? "" : ", ") + metric->Name;
    text << "  " << names << ": " << group.Note << ".\n";
  }
  const CompareOptions& options = comparison.Options;
  // The detection table is written only under the mixed model and only when at least one metric
  // was tested.
  if (UsesMixedModel(options) && comparison.MetricsCompared > 0) {
    text << "\n" << DetectionSentence(comparison) << "\n";
    std::vector<std::vector<std::string>> detection = {
        {"Metric", "Slower by", "Faster by", "Reports a side for " + BandText(options)}};
    for (const MetricComparison& metric : comparison.Metrics) {
      // Rows are added only for compared metrics, so this table can be shorter than the main one.
      if (!metric.Compared) continue;
      const DetectionTexts texts = DetectionOf(metric);
      detection.push_back({metric.Name, texts.Slower, texts.Faster, texts.Reports});
    }
    text << Table(detection, style);
  }

  // Suspect lines are gathered first, so the heading is written only when some metric is slower.
  std::string suspects;
  for (const MetricComparison& metric : comparison.Metrics) {
    if (metric.Outcome != Verdict::kSlower) continue;
    // A slower metric with no suspects gets kNoSuspect on its own line after its name.
    suspects +=
        "  " + metric.Name + ":" + (metric.Suspects.empty() ? std::string(" ") + kNoSuspect + "\n" : "\n");
    // A change without a rise p shows as "Holm p 1", because value_or(1.0) passes 1.0 to PText.
    for (const AgentChange* change : SuspectChanges(metric))
      suspects += "    " + AgentLabel(change->Key) + ": " + WholePercent(change->Baseline.Share) + " -> " +
                  WholePercent(change->Candidate.Share) + " of cycles (Holm p " +
                  PText(change->RiseAdjustedP.value_or(1.0)) + ")\n";
  }
  if (!suspects.empty())
    text << "\nSlower, with the agents whose share of correlated cycles rose significantly (" << kSuspectTest
         << "; correlation, not proof that they slowed it):\n"
         << suspects;

  // The text form passes image texts through as they are, because ShownOnATerminal has already
  // rewritten them. Versions are joined with "unknown" as the second argument.
  const std::vector<std::string> agentLines = AgentChangeLines(
      comparison,
      {AgentLabel, [](const std::string& image) { return image; },
       [](const std::set<std::string>& versions) { return Joined(versions, "unknown"); }, " -> "});
  if (!agentLines.empty()) text << "\nAgents:\n";
  for (const std::string& line : agentLines) text << "  " << line << "\n";
  text << "\nBaseline: " << SideLine(comparison.Baseline) << "\nCandidate: " << SideLine(comparison.Candidate)
       << "\n";
  return text.str();
}

std::string FormOf(const Comparison& comparison, Style style) {
  // TwoSides decides between the full comparison and the one-side summary; warnings are added
  // after either one.
  std::string text =
      comparison.TwoSides ? ComparisonTable(comparison, style) : SummaryText(comparison, style);
  if (!comparison.Warnings.empty()) {
    text += "\nWarnings:\n";
    for (const ComparisonWarning& warning : comparison.Warnings)
      text += "  " + warning.Code + ": " + warning.Message + "\n";
  }
  return text;
}

}  // namespace

// Other forms reuse the plain text layout through this wrapper, without Markdown.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) { return Table(rows); }

std::string ComparisonText(const Comparison& comparison) {
  // Report texts are made fit for a terminal before any line is built.
  return FormOf(ShownOnATerminal(comparison, TerminalText), Style::kText);
}

std::string ComparisonMarkdown(const Comparison& comparison) {
  // The text form's lines, laid out as Markdown: an indented line is a list item (two levels), a
  // table stays a table, and every other line is a paragraph of its own.
  std::istringstream lines(FormOf(ShownOnATerminal(comparison, MarkdownText), Style::kMarkdown));
  std::string markdown;
  std::string line;
  bool inList = false;
  while (std::getline(lines, line)) {
    // The four-space test must come before the two-space one, because a four-space line also
    // starts with two spaces. "    C:\\Tools\\indexer.exe 5.0: 70 %" becomes a nested item "  -
    // C:\\Tools\\indexer.exe 5.0: 70 %".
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
      // Each other line becomes a paragraph followed by a blank line. Right after a list, a blank
      // line goes before it too, so the paragraph is not taken into the last list item.
      markdown += (inList ? "\n" : "") + line + "\n\n";
      inList = false;
    }
  }
  return markdown;
}
