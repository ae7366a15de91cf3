/*
 * Turns an analysed History into two forms: a text report for a terminal and an ordered JSON
 * document for machines. The text form passes every string that comes from a report through
 * TerminalText, while the JSON keeps those strings as they are. Both forms use
 * HistoryMethodSentence and HistoryMultiplicitySentence, so the text, the JSON's "method" and the
 * page describe the method in the same words. Run numbers in the text count from 1, while the
 * JSON's "run" fields keep the 0-based index into History::Runs. The helpers in the anonymous
 * namespace each turn one piece into text or JSON: a run, an agent's presence, or a set of
 * versions.
 */
#include "compare/history/history_forms.h"

#include <sstream>
#include <vector>

#include "common/listing.h"
#include "compare/forms/comparison_text.h"
#include "compare/forms/comparison_words.h"
#include "compare/reading/shown_text.h"

namespace {

using json = HistoryDocumentJson;

// Names a run as its report and its start, both made fit for a terminal; run must be a valid index
// into History::Runs.
std::string RunName(const History& history, std::size_t run) {
  const HistoryRun& entry = history.Runs[run];
  return TerminalText(entry.Source) + " (started " + TerminalText(entry.Start) + ")";
}

// Each version is made fit for a terminal before it goes into a new set, so versions that show
// alike collapse into one and the list is sorted by the shown text. An empty set reads "no
// version", so Joined only ever gets a non-empty set here.
std::string Versions(const std::set<std::string>& versions) {
  std::set<std::string> shown;
  for (const std::string& version : versions) shown.insert(TerminalText(version));
  return shown.empty() ? "no version" : Joined(shown, "none", ", ");
}

// runs is the size of the side the agent was counted on: RunsAfter for an appeared agent,
// RunsBefore for a gone one. For example, image "a.exe" seen with {"1.2"} in 3 of 7 runs after
// reads "a.exe 1.2 (in 3 of 7 runs after)". An agent with no versions gets no version part at all.
std::string PresenceText(const AgentPresence& presence, std::size_t runs, const char* side) {
  std::string text = TerminalText(presence.Image);
  if (!presence.Versions.empty()) text += " " + Versions(presence.Versions);
  return text + " (in " + std::to_string(presence.Runs) + " of " + std::to_string(runs) + " runs " + side +
         ")";
}

// A run as JSON: its 0-based index together with its source and start, so a reader need not count
// through "runs" to find it.
json RunRef(const History& history, std::size_t run) {
  const HistoryRun& entry = history.Runs[run];
  return {{"run", run}, {"source", entry.Source}, {"start", entry.Start}};
}

// Versions come out in set order, which is sorted and free of duplicates.
json PresenceJson(const AgentPresence& presence) {
  json versions = json::array();
  for (const std::string& version : presence.Versions) versions.push_back(version);
  return {{"image", presence.Image}, {"versions", versions}, {"runs", presence.Runs}};
}

json VersionsJson(const std::set<std::string>& versions) {
  json list = json::array();
  for (const std::string& version : versions) list.push_back(version);
  return list;
}

}  // namespace

// With MinimumSegment 5 and Confidence 0.95 this says "at least 5 runs" and passes 95 to Short for
// the interval's width. The same sentence appears in the text form, in the JSON's "method" and on
// the page.
std::string HistoryMethodSentence(const History& history) {
  return "A run's level in a metric is the mean of the logarithm of its cycles' times per iteration; a "
         "change is a "
         "step in that level with at least " +
         std::to_string(history.Options.MinimumSegment) +
         " runs on each side, found by a pooled t scan for one change or two (binary segmentation, each "
         "change then "
         "re-placed between its neighbours). Each step's interval is Welch's " +
         Short(history.Options.Confidence * 100) + " %, not adjusted for the choice of its place.";
}

// The series count is History::SeriesSearched, the total over all metrics and stretches, which is
// the M of the Bonferroni correction; "series" is given as both the singular and the plural.
std::string HistoryMultiplicitySentence(const History& history) {
  return "Multiple testing: Bonferroni, alpha " + Short(history.Options.Alpha) +
         " shared between one- and two-change candidates, among every candidate place and among the " +
         Plural(history.SeriesSearched, "series", "series") +
         " searched (a metric in a stretch between gaps) by each series' first scan, so a history without a "
         "change shows one with a chance of at most alpha; a series whose first scan found a change is "
         "searched further, and its changes tested in their windows, at alpha for that series alone; a "
         "change also holds with any single run left out.";
}

// Runs are held in the order of their starts, so front and back are the earliest and the latest.
// The output comes in this order: heading, method sentences, summary table, one block per change,
// warnings.
std::string HistoryText(const History& history) {
  std::ostringstream text;
  if (history.Runs.empty()) {
    text << "History of no runs.\n";
  } else {
    text << "History of " << Plural(history.Runs.size(), "run", "runs") << " from "
         << TerminalText(history.Runs.front().Start) << " to " << TerminalText(history.Runs.back().Start)
         << ", in the order of their starts.\n";
  }
  text << HistoryMethodSentence(history) << "\n" << HistoryMultiplicitySentence(history) << "\n\n";

  std::vector<std::vector<std::string>> rows = {{"Metric", "Runs", "Last median", "Changes"}};
  for (const MetricHistory& metric : history.Metrics) {
    // "not searched" means no stretch of the metric had enough runs; "none" means it was searched
    // and nothing was found. Otherwise the cell starts empty and the loop appends each change,
    // separated by commas; for example, FirstRunAfter 3 shows as "from run 4".
    std::string changes = metric.SeriesSearched == 0 ? "not searched" : metric.Changes.empty() ? "none" : "";
    for (const HistoryChange& change : metric.Changes) {
      changes += (changes.empty() ? "" : ", ") + ChangeText(change.Change) + " from run " +
                 std::to_string(change.FirstRunAfter + 1);
    }
    // The last point belongs to the latest run that has a time for this metric, and the unit is
    // chosen from that median. A metric with no points shows "-".
    const std::string median = metric.Points.empty() ? "-"
                                                     : TimeText(metric.Points.back().MedianSeconds,
                                                                UnitFor(metric.Points.back().MedianSeconds));
    rows.push_back({TerminalText(metric.Name), std::to_string(metric.Points.size()), median, changes});
  }
  text << AlignedTable(rows);

  // The heading is written only before the first change of any metric, so a history with no change
  // gets "No change found." in its place.
  bool heading = false;
  for (const MetricHistory& metric : history.Metrics) {
    for (const HistoryChange& change : metric.Changes) {
      if (!heading) {
        text << "\nChanges (run numbers count from 1 in the order of the starts):\n";
        heading = true;
      }
      // The first line gives the verdict word, the change and its interval, and the first run
      // after (counted from 1). The second gives the span from FirstRunBefore to LastRunAfter and
      // both adjusted p-values.
      text << "  " << TerminalText(metric.Name) << " " << StepVerdictWord(change.Kind) << " by "
           << ChangeText(change.Change) << " [" << ChangeText(change.ChangeLow) << " .. "
           << ChangeText(change.ChangeHigh) << "] from run " << change.FirstRunAfter + 1 << ", "
           << RunName(history, change.FirstRunAfter) << "\n"
           << "    " << change.RunsBefore << " runs before (from run " << change.FirstRunBefore + 1 << "), "
           << change.RunsAfter << " after (to run " << change.LastRunAfter + 1 << "); adjusted p "
           << PText(change.AdjustedP) << ", with any one run left out " << PText(change.JackknifeAdjustedP)
           << "\n";
      // A single line stands in for three empty lists. Appeared agents are counted out of
      // RunsAfter and gone agents out of RunsBefore.
      if (change.Appeared.empty() && change.Gone.empty() && change.VersionsChanged.empty())
        text << "    agents: the same before and after\n";
      for (const AgentPresence& agent : change.Appeared)
        text << "    appeared: " << PresenceText(agent, change.RunsAfter, "after") << "\n";
      for (const AgentPresence& agent : change.Gone)
        text << "    gone: " << PresenceText(agent, change.RunsBefore, "before") << "\n";
      for (const AgentVersionChange& agent : change.VersionsChanged)
        text << "    version changed: " << TerminalText(agent.Image) << " " << Versions(agent.Before)
             << " -> " << Versions(agent.After) << "\n";
    }
  }
  if (!heading) text << "\nNo change found.\n";
  // The code is the program's own stable text; the message can quote report texts, so it goes
  // through TerminalText.
  if (!history.Warnings.empty()) {
    text << "\nWarnings:\n";
    for (const HistoryWarning& warning : history.Warnings)
      text << "  " << warning.Code << ": " << TerminalText(warning.Message) << "\n";
  }
  return text.str();
}

// ordered_json keeps keys in the order they are inserted, so the document's fields come out in the
// order written here. The format name and version identify the schema; programVersion comes from
// the caller.
HistoryDocumentJson HistoryJson(const History& history, const std::string& programVersion) {
  json document;
  document["format"] = {{"name", kHistoryFormat}, {"version", kHistoryVersion}};
  document["program"] = {{"name", "metrics-compare"}, {"version", programVersion}};
  const HistoryOptions& options = history.Options;
  document["method"] = {
      {"runLevel", "mean of ln(seconds per iteration) over the run's cycles with a time above zero"},
      {"search", "pooled-t scan of one change or two, binary segmentation, refinement"},
      {"minimumSegment", options.MinimumSegment},
      {"alpha", options.Alpha},
      {"threshold", options.Threshold},
      {"confidence", options.Confidence},
      {"gapDays", kGapDays},
      {"stretches", history.Stretches},
      {"seriesSearched", history.SeriesSearched},
      {"multipleTesting", HistoryMultiplicitySentence(history)}};
  // A run's position in this array is the "run" index that points, changes and warning boundaries
  // refer to.
  json runs = json::array();
  for (const HistoryRun& run : history.Runs) {
    runs.push_back({{"source", run.Source},
                    {"start", run.Start},
                    {"formatVersion", run.FormatVersion},
                    {"stretch", run.Stretch}});
  }
  document["runs"] = runs;
  json metrics = json::array();
  for (const MetricHistory& metric : history.Metrics) {
    json points = json::array();
    // meanLogSeconds is the value that was searched; run is the 0-based index into "runs".
    for (const HistoryPoint& point : metric.Points)
      points.push_back(
          {{"run", point.Run}, {"medianSeconds", point.MedianSeconds}, {"meanLogSeconds", point.MeanLog}});
    json changes = json::array();
    for (const HistoryChange& change : metric.Changes) {
      json appeared = json::array();
      json gone = json::array();
      json versions = json::array();
      for (const AgentPresence& agent : change.Appeared) appeared.push_back(PresenceJson(agent));
      for (const AgentPresence& agent : change.Gone) gone.push_back(PresenceJson(agent));
      for (const AgentVersionChange& agent : change.VersionsChanged)
        versions.push_back({{"image", agent.Image},
                            {"before", VersionsJson(agent.Before)},
                            {"after", VersionsJson(agent.After)}});
      // The three runs are full RunRef objects. The verdict is the step's word, so an unchanged
      // step reads "within-threshold".
      changes.push_back({{"firstRunAfter", RunRef(history, change.FirstRunAfter)},
                         {"firstRunBefore", RunRef(history, change.FirstRunBefore)},
                         {"lastRunAfter", RunRef(history, change.LastRunAfter)},
                         {"runsBefore", change.RunsBefore},
                         {"runsAfter", change.RunsAfter},
                         {"change", change.Change},
                         {"changeLow", change.ChangeLow},
                         {"changeHigh", change.ChangeHigh},
                         {"adjustedP", change.AdjustedP},
                         {"jackknifeAdjustedP", change.JackknifeAdjustedP},
                         {"verdict", StepVerdictWord(change.Kind)},
                         {"agents", {{"appeared", appeared}, {"gone", gone}, {"versionChanged", versions}}}});
    }
    // "searched" tells a metric that was never searched from one searched without a change, since
    // "changes" is empty in both cases.
    metrics.push_back({{"name", metric.Name},
                       {"runs", metric.Points.size()},
                       {"searched", metric.SeriesSearched > 0},
                       {"points", points},
                       {"changes", changes}});
  }
  document["metrics"] = metrics;
  json warnings = json::array();
  for (const HistoryWarning& warning : history.Warnings) {
    json entry = {{"code", warning.Code}, {"message", warning.Message}};
    // A boundary between stretches names the first run after each.
    const std::vector<std::size_t>* at = warning.Code == "gap"                ? &history.GapsAt
                                         : warning.Code == "settings-changed" ? &history.SettingsChangedAt
                                         : warning.Code == "machine-changed"  ? &history.MachineChangedAt
                                                                              : nullptr;
    if (at != nullptr) {
      json boundaries = json::array();
      for (const std::size_t run : *at) boundaries.push_back(RunRef(history, run));
      entry["runs"] = boundaries;
    }
    warnings.push_back(entry);
  }
  document["warnings"] = warnings;
  // The same answer as History::AnySlower, the test the gate uses.
  document["anySlower"] = history.AnySlower();
  return document;
}
