#include "compare/history/history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <map>
#include <tuple>
#include <utility>

#include "common/listing.h"
#include "common/metric_catalogue.h"
#include "compare/reading/run_level.h"
#include "compare/reading/utc_time.h"
#include "statistics/change_points.h"

namespace {

constexpr double kSecondsPerDay = 86400;

// The metrics any run ran: the catalogue's order, then other names in the order met along the runs.
std::vector<std::uint32_t> MetricOrder(const HistoryInput& input,
                                       const std::vector<HistoryDocument>& documents) {
  std::vector<bool> present(input.MetricNames.size(), false);
  for (const HistoryDocument& document : documents) {
    for (const HistoryDocument::Metric& metric : document.Metrics) present[metric.Name] = true;
  }
  std::vector<std::uint32_t> order;
  auto add = [&order, &present](std::uint32_t name) {
    if (!present[name]) return;
    present[name] = false;
    order.push_back(name);
  };
  for (const wchar_t* wide : kAllMetricNames) {
    const auto found = input.MetricIndex.find(std::string(wide, wide + std::wcslen(wide)));
    if (found != input.MetricIndex.end()) add(found->second);
  }
  for (const HistoryDocument& document : documents) {
    for (const HistoryDocument::Metric& metric : document.Metrics) add(metric.Name);
  }
  return order;
}

// Appends a text so that no two lists of texts append the same bytes: its length, then it.
void AppendField(std::string& key, const std::string& text) {
  key += std::to_string(text.size());
  key += ':';
  key += text;
}

void AppendField(std::string& key, const std::optional<std::string>& text) {
  key += text ? '+' : '-';
  if (text) AppendField(key, *text);
}

// The index of a value in an interned table, added where new.
template <typename Value>
std::uint32_t Interned(std::vector<Value>& values, std::map<std::string, std::uint32_t>& index,
                       const std::string& key, Value value) {
  const auto [found, fresh] = index.emplace(key, static_cast<std::uint32_t>(values.size()));
  if (fresh) values.push_back(std::move(value));
  return found->second;
}

std::uint32_t InternedConditions(std::vector<std::vector<HistoryCondition>>& values,
                                 std::map<std::string, std::uint32_t>& index,
                                 std::vector<HistoryCondition> conditions) {
  std::string key;
  for (const HistoryCondition& condition : conditions) {
    AppendField(key, condition.What);
    AppendField(key, condition.Value);
    key += condition.ReportText ? '1' : '0';
  }
  return Interned(values, index, key, std::move(conditions));
}

std::string Days(double seconds) {
  return std::to_string(static_cast<long long>(std::floor(seconds / kSecondsPerDay))) + " days";
}

// The agents of runs [first, last] of the history, by image (folded): versions and runs.
std::map<std::string, AgentPresence> AgentsOf(const History& history, const std::vector<std::size_t>& runs) {
  std::map<std::string, AgentPresence> agents;
  for (const std::size_t run : runs) {
    std::set<std::string> images;
    for (const std::uint32_t agent : history.Runs[run].Agents) {
      const AgentKey& key = history.Agents[agent];
      if (key.Image.empty()) continue;
      AgentPresence& presence = agents[key.Folded];
      if (presence.Image.empty()) presence.Image = key.Image;
      if (!key.Version.empty()) presence.Versions.insert(key.Version);
      images.insert(key.Folded);
    }
    for (const std::string& image : images) ++agents[image].Runs;
  }
  return agents;
}

void DiffAgents(const History& history, const std::vector<std::size_t>& before,
                const std::vector<std::size_t>& after, HistoryChange& change) {
  const std::map<std::string, AgentPresence> was = AgentsOf(history, before);
  const std::map<std::string, AgentPresence> is = AgentsOf(history, after);
  for (const auto& [image, presence] : is) {
    const auto earlier = was.find(image);
    if (earlier == was.end()) {
      change.Appeared.push_back(presence);
    } else if (!earlier->second.Versions.empty() && !presence.Versions.empty() &&
               earlier->second.Versions != presence.Versions) {
      // Version 1 reports carry no versions: only versions both sides name are compared.
      change.VersionsChanged.push_back({presence.Image, earlier->second.Versions, presence.Versions});
    }
  }
  for (const auto& [image, presence] : was) {
    if (is.count(image) == 0) change.Gone.push_back(presence);
  }
}

// A found step's verdict, as the comparison judges a change: never "not compared", as a step has runs on
// both sides.
Verdict StepVerdict(Verdict verdict) {
  return verdict == Verdict::kNotCompared ? Verdict::kUndecided : verdict;
}

// Appends an item of a warning's list (", " between items), its first part a report's text.
void AppendListed(HistoryWarning& warning, bool& any, const std::string& text) {
  if (any) warning.Message += ", ";
  any = true;
  AppendQuoted(warning, text);
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

std::vector<HistoryCondition> SettingsOf(const RunRecord& run) {
  const bool duration = run.DurationSeconds != 0;
  std::vector<HistoryCondition> settings = {
      {"detection mode (-det)", std::string(OnOff(run.DetectionMode)), false},
      {"duration (-d)", std::string(OnOff(duration)), false},
      {"agent sampling (-tn)", std::string(OnOff(run.Sampling)), false},
      {"low priority (-p)", std::string(OnOff(run.LowPriority)), false},
      {"program version", run.ProgramVersion, true},
      {"emulation layer",
       run.FormatVersion >= 2 ? std::optional<std::string>(run.EmulationLayer.value_or("")) : std::nullopt,
       true},
  };
  // With a duration in detection mode each run fits its iterations to its own calibration cycle: there
  // they are a measurement, not a setting.
  const bool fitted = duration && run.DetectionMode;
  for (const MetricRecord& metric : run.Metrics) {
    settings.push_back(
        {"iterations per cycle of " + metric.Name,
         fitted ? std::nullopt : std::optional<std::string>(std::to_string(metric.IterationsPerCycle)),
         false});
  }
  return settings;
}

std::vector<HistoryCondition> MachineOf(const RunRecord& run) {
  return {{"processor model", run.FormatVersion >= 2 ? run.ProcessorModel : std::nullopt, true},
          {"logical processors", std::to_string(run.LogicalProcessors), false},
          {"Windows version", run.WindowsVersion, true}};
}

// Follows one kind of condition along the runs: what each last was, and the boundaries found.
struct ConditionTrail {
  std::map<std::string, std::string> Last;  // what -> its last recorded value
  HistoryWarning Warning;
  bool Any = false;
};

// Compares a run's conditions with the last recorded ones; true where some changed, each then named in
// the warning with the run it changed at (`run` counts from 0 among the placed runs).
bool Changed(ConditionTrail& trail, const std::vector<HistoryCondition>& conditions, std::size_t run,
             const HistoryRun& entry) {
  std::vector<std::pair<const HistoryCondition*, std::string>> changed;
  for (const HistoryCondition& condition : conditions) {
    if (!condition.Value) continue;
    const auto [last, fresh] = trail.Last.emplace(condition.What, *condition.Value);
    if (fresh || last->second == *condition.Value) continue;
    changed.emplace_back(&condition, last->second);
    last->second = *condition.Value;
  }
  if (changed.empty()) return false;
  HistoryWarning& warning = trail.Warning;
  warning.Message += std::string(trail.Any ? "; " : "") + "from run " + std::to_string(run + 1) + " (";
  trail.Any = true;
  AppendQuoted(warning, entry.Source);
  warning.Message += ", started ";
  AppendQuoted(warning, entry.Start);
  warning.Message += "): ";
  bool first = true;
  for (const auto& [condition, was] : changed) {
    if (!first) warning.Message += ", ";
    first = false;
    const std::string& what = condition->What;
    const std::string metricPrefix = "iterations per cycle of ";
    if (what.compare(0, metricPrefix.size(), metricPrefix) == 0) {
      warning.Message += metricPrefix;
      AppendQuoted(warning, what.substr(metricPrefix.size()));
    } else {
      warning.Message += what;
    }
    warning.Message += " ";
    if (condition->ReportText) {
      warning.Message += was.empty() ? "none" : "";
      if (!was.empty()) AppendQuoted(warning, was);
      warning.Message += " to ";
      warning.Message += condition->Value->empty() ? "none" : "";
      if (!condition->Value->empty()) AppendQuoted(warning, *condition->Value);
    } else {
      warning.Message += was + " to " + *condition->Value;
    }
  }
  return true;
}

// The comparison's warning, of the metrics some run of the history timed one iteration per cycle: a
// change in a stretch of such runs may not be found, so where the history finds none that says less.
// Every run counts, not only the newest: what the history says of each stretch rests on its runs.
void WarnOfOneIteration(History& history, const HistoryInput& input,
                        const std::vector<HistoryDocument>& documents) {
  RunRecord named;  // each such metric once, in the order first met along the runs: all the warning reads
  std::vector<bool> met(input.MetricNames.size(), false);
  for (const HistoryDocument& document : documents) {
    for (const HistoryDocument::Metric& metric : document.Metrics) {
      if (!metric.OneIteration || met[metric.Name]) continue;
      met[metric.Name] = true;
      named.Metrics.emplace_back();
      named.Metrics.back().Name = input.MetricNames[metric.Name];
      named.Metrics.back().IterationsPerCycle = 1;
    }
  }
  if (std::optional<HistoryWarning> warning = OneIterationWarning({&named}))
    history.Warnings.push_back(std::move(*warning));
}

void WarnOfMetricSets(History& history, std::size_t runs) {
  HistoryWarning warning{"metric-sets-differ", "The runs do not all have the same metrics with a time (", {}};
  bool any = false;
  for (const MetricHistory& metric : history.Metrics) {
    if (metric.Points.size() == runs) continue;
    AppendListed(warning, any, metric.Name);
    warning.Message += " in " + std::to_string(metric.Points.size()) + " of " + std::to_string(runs);
  }
  if (!any) return;
  warning.Message += " runs): each metric is searched among the runs that have it.";
  history.Warnings.push_back(std::move(warning));
}

}  // namespace

const char* StepVerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSlower:
      return "slower";
    case Verdict::kFaster:
      return "faster";
    case Verdict::kUnchanged:
      return "within-threshold";
    case Verdict::kNotCompared:
    case Verdict::kUndecided:
      return "undecided";
  }
  return "undecided";
}

bool History::AnySlower() const {
  return std::any_of(Metrics.begin(), Metrics.end(), [](const MetricHistory& metric) {
    return std::any_of(metric.Changes.begin(), metric.Changes.end(),
                       [](const HistoryChange& change) { return change.Kind == Verdict::kSlower; });
  });
}

void AddHistoryRun(HistoryInput& input, const RunRecord& run) {
  HistoryDocument document;
  document.Source = run.Source;
  document.Start = run.Start;
  document.FormatVersion = run.FormatVersion;
  // A record made in memory rather than read (a test's, a benchmark's) has no identity yet.
  document.Content = run.Identity.IsSet() ? run.Identity : IdentityOf(run);
  document.Settings = InternedConditions(input.Settings, input.SettingsIndex, SettingsOf(run));
  document.Machine = InternedConditions(input.Machines, input.MachineIndex, MachineOf(run));
  // The run's agents (the program itself left out) by key, the first of a key as the run names it.
  std::map<AgentKey, std::uint32_t> agents;
  for (const AgentRecord& agent : run.Agents) {
    if (agent.ThisProgram) continue;
    AgentKey key = AgentKeyOf(agent);
    if (agents.count(key) != 0) continue;
    std::string interned;
    AppendField(interned, key.Folded);
    AppendField(interned, key.Version);
    AppendField(interned, key.Image);
    const std::uint32_t index = Interned(input.Agents, input.AgentIndex, interned, key);
    agents.emplace(std::move(key), index);
  }
  document.Agents.reserve(agents.size());
  for (const auto& [key, index] : agents) document.Agents.push_back(index);
  document.Metrics.reserve(run.Metrics.size());
  for (const MetricRecord& metric : run.Metrics) {
    HistoryDocument::Metric entry;
    entry.Name = Interned(input.MetricNames, input.MetricIndex, metric.Name, metric.Name);
    entry.OneIteration = metric.IterationsPerCycle == 1;
    if (const std::optional<RunLevel> level = LevelOf(metric)) {
      entry.HasLevel = true;
      entry.MedianSeconds = level->MedianSeconds;
      entry.MeanLog = level->MeanLog;
    }
    document.Metrics.push_back(entry);
  }
  input.Documents.push_back(std::move(document));
}

History AnalyseHistory(std::vector<RunRecord> records, const HistoryOptions& options) {
  HistoryInput input;
  for (const RunRecord& run : records) AddHistoryRun(input, run);
  records.clear();
  return AnalyseHistory(std::move(input), options);
}

namespace {

// The same document named twice (a file and its folder, a copy under another name) is one run: the
// first of its names in order is kept, whatever order they were given in.
void KeepEachDocumentOnce(History& history, std::vector<HistoryDocument>& documents) {
  std::stable_sort(documents.begin(), documents.end(),
                   [](const HistoryDocument& a, const HistoryDocument& b) { return a.Source < b.Source; });
  {
    std::map<RunIdentity, std::string> seen;  // identity -> source kept
    std::vector<HistoryDocument> unique;
    for (HistoryDocument& document : documents) {
      const auto [kept, fresh] = seen.emplace(document.Content, document.Source);
      if (!fresh) {
        history.Duplicates.emplace_back(document.Source, kept->second);
        continue;
      }
      unique.push_back(std::move(document));
    }
    documents = std::move(unique);
  }
  if (!history.Duplicates.empty()) {
    history.Warnings.push_back({"same-document",
                                Plural(history.Duplicates.size(), "document was", "documents were") +
                                    " another one's run again (the same start, settings, times and "
                                    "agents): each run is read once.",
                                {}});
  }
}

// Runs without a start cannot be placed in time.
void LeaveOutUnplaced(History& history, std::vector<HistoryDocument>& documents) {
  std::vector<HistoryDocument> placed;
  HistoryWarning unplaced{"no-start",
                          "Left out, as their runs' starts are not times in UTC such as "
                          "2026-12-13T03:53:48.594Z and cannot be placed in the history: ",
                          {}};
  bool any = false;
  for (HistoryDocument& document : documents) {
    if (UtcSeconds(document.Start)) {
      placed.push_back(std::move(document));
    } else {
      AppendListed(unplaced, any, document.Source);
    }
  }
  if (any) {
    unplaced.Message += ".";
    history.Warnings.push_back(std::move(unplaced));
  }
  documents = std::move(placed);
}

// In the order of the runs' starts; equal starts by name, then by content, so that no order of
// naming the files changes the history. The runs' starts in seconds, in that order.
std::vector<double> InStartOrder(std::vector<HistoryDocument>& documents) {
  std::vector<double> starts(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) starts[i] = *UtcSeconds(documents[i].Start);
  std::vector<std::size_t> order(documents.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(starts[a], documents[a].Source, documents[a].Content) <
           std::tie(starts[b], documents[b].Source, documents[b].Content);
  });
  std::vector<HistoryDocument> sorted;
  sorted.reserve(documents.size());
  for (const std::size_t i : order) sorted.push_back(std::move(documents[i]));
  documents = std::move(sorted);
  std::vector<double> sortedStarts;
  sortedStarts.reserve(order.size());
  for (const std::size_t i : order) sortedStarts.push_back(starts[i]);
  return sortedStarts;
}

// The runs in order, each in its stretch between gaps and changes of settings or machine, and the
// warnings of their starts, gaps, settings, machines and formats.
void TakeRuns(History& history, const HistoryInput& input, std::vector<HistoryDocument>& documents,
              const std::vector<double>& starts) {
  std::set<int> formats;
  HistoryWarning sameStarts{"same-start", "Different documents give the same run start: ", {}};
  bool anySameStart = false;
  HistoryWarning gaps{
      "gap", "No run for more than " + std::to_string(static_cast<int>(kGapDays)) + " days: ", {}};
  bool anyGap = false;
  ConditionTrail settings{
      {}, {"settings-changed", "The run settings change, and with them what a time means: ", {}}};
  ConditionTrail machine{{}, {"machine-changed", "The runs' machine changes: ", {}}};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    HistoryDocument& document = documents[i];
    HistoryRun entry;
    entry.Source = std::move(document.Source);
    entry.Start = std::move(document.Start);
    entry.StartSeconds = starts[i];
    entry.FormatVersion = document.FormatVersion;
    formats.insert(document.FormatVersion);
    entry.Agents = std::move(document.Agents);
    // Settings and machine are compared from the first run on, so that the first change is named too.
    const bool settingsChanged = Changed(settings, input.Settings[document.Settings], i, entry);
    const bool machineChanged = Changed(machine, input.Machines[document.Machine], i, entry);
    if (settingsChanged) history.SettingsChangedAt.push_back(i);
    if (machineChanged) history.MachineChangedAt.push_back(i);
    if (i > 0) {
      const HistoryRun& previous = history.Runs.back();
      entry.Stretch = previous.Stretch;
      bool boundary = settingsChanged || machineChanged;
      const double apart = entry.StartSeconds - previous.StartSeconds;
      if (apart == 0) {
        AppendListed(sameStarts, anySameStart, previous.Source);
        sameStarts.Message += " and ";
        AppendQuoted(sameStarts, entry.Source);
        sameStarts.Message += " (";
        AppendQuoted(sameStarts, entry.Start);
        sameStarts.Message += ")";
      }
      if (apart > kGapDays * kSecondsPerDay) {
        boundary = true;
        history.GapsAt.push_back(i);
        gaps.Message += std::string(anyGap ? ", " : "") + Days(apart) + " from ";
        anyGap = true;
        AppendQuoted(gaps, previous.Start);
        gaps.Message += " to ";
        AppendQuoted(gaps, entry.Start);
      }
      if (boundary) ++entry.Stretch;
    }
    history.Runs.push_back(std::move(entry));
  }
  history.Stretches = history.Runs.empty() ? 0 : history.Runs.back().Stretch + 1;
  if (anySameStart) {
    sameStarts.Message += ". Each is one run, in the order of their names.";
    history.Warnings.push_back(std::move(sameStarts));
  }
  if (anyGap) {
    gaps.Message += ". The history is searched as " + Plural(history.Stretches, "stretch", "stretches") +
                    " apart: when a difference across a gap came about is not known, so it is not a change.";
    history.Warnings.push_back(std::move(gaps));
  }
  const std::string apart =
      "The history is searched as " + Plural(history.Stretches, "stretch", "stretches") + " apart: ";
  if (settings.Any) {
    settings.Warning.Message += ". " + apart +
                                "a difference across a change of settings is the settings', not the "
                                "endpoint's, so it is not a change.";
    history.Warnings.push_back(std::move(settings.Warning));
  }
  if (machine.Any) {
    machine.Warning.Message +=
        ". " + apart + "a difference across a change of machine is not a change of the endpoint's.";
    history.Warnings.push_back(std::move(machine.Warning));
  }
  if (formats.size() > 1) {
    history.Warnings.push_back(
        {"format-versions-mixed",
         "Reports of format versions 1 and 2 are mixed: version 1 carries no agent's file "
         "version, so versions are compared only where both sides name them.",
         {}});
  }
}

// Each metric's points, a run each where it has a level; the documents are let go after.
void TakePoints(History& history, const HistoryInput& input, std::vector<HistoryDocument>& documents) {
  const std::vector<std::uint32_t> metricOrder = MetricOrder(input, documents);
  std::vector<std::size_t> position(input.MetricNames.size(), 0);  // name -> index into history.Metrics
  for (const std::uint32_t name : metricOrder) {
    position[name] = history.Metrics.size();
    history.Metrics.push_back({input.MetricNames[name], {}, 0, {}});
  }
  std::vector<std::size_t> lastRun(input.MetricNames.size(),
                                   documents.size());  // the run a name was last met in
  for (std::size_t i = 0; i < documents.size(); ++i) {
    for (const HistoryDocument::Metric& record : documents[i].Metrics) {
      if (lastRun[record.Name] == i) continue;  // the first of a name, as the comparison takes it
      lastRun[record.Name] = i;
      if (record.HasLevel)
        history.Metrics[position[record.Name]].Points.push_back({i, record.MedianSeconds, record.MeanLog});
    }
  }
  WarnOfOneIteration(history, input, documents);
  documents.clear();
  documents.shrink_to_fit();
  WarnOfMetricSets(history, history.Runs.size());
}

// The series searched: each metric in each stretch with at least two segments' runs. The least runs a series
// needs.
std::size_t CountSeriesSearched(History& history, const HistoryOptions& options) {
  const std::size_t least = 2 * std::max<std::size_t>(options.MinimumSegment, 2);
  HistoryWarning tooFew{
      "too-few-runs",
      "Fewer than " + std::to_string(least) + " runs (two segments of at least " + std::to_string(least / 2) +
          ") with a time" +
          (history.Stretches > 1 ? " in some stretch between gaps or changes of settings or machine" : "") +
          ": ",
      {}};
  bool anyTooFew = false;
  for (MetricHistory& metric : history.Metrics) {
    std::vector<std::size_t> perStretch(history.Stretches, 0);
    for (const HistoryPoint& point : metric.Points) ++perStretch[history.Runs[point.Run].Stretch];
    for (const std::size_t count : perStretch) metric.SeriesSearched += count >= least ? 1 : 0;
    history.SeriesSearched += metric.SeriesSearched;
    if (metric.SeriesSearched < history.Stretches) AppendListed(tooFew, anyTooFew, metric.Name);
  }
  if (anyTooFew) {
    tooFew.Message += history.Stretches > 1 ? " (those stretches are not searched)." : " (not searched).";
    history.Warnings.push_back(std::move(tooFew));
  }
  return least;
}

// Each searched series' change points, with the agents that came and went at each.
void SearchChanges(History& history, const HistoryOptions& options, std::size_t least) {
  ChangePointOptions search;
  search.MinimumSegment = options.MinimumSegment;
  search.MetricsSearched = history.SeriesSearched;
  search.Alpha = options.Alpha;
  search.Confidence = options.Confidence;
  for (MetricHistory& metric : history.Metrics) {
    // The points of a stretch follow one another, as the runs do.
    for (std::size_t first = 0, end = 0; first < metric.Points.size(); first = end) {
      const std::size_t stretch = history.Runs[metric.Points[first].Run].Stretch;
      end = first;
      std::vector<std::size_t> runs;  // the metric's points in this stretch, as indexes into Points
      std::vector<double> values;
      for (; end < metric.Points.size() && history.Runs[metric.Points[end].Run].Stretch == stretch; ++end) {
        runs.push_back(end);
        values.push_back(metric.Points[end].MeanLog);
      }
      if (values.size() < least) continue;
      const ChangePointSearch found = FindChangePoints(values, search);
      for (const ChangePoint& point : found.Changes) {
        HistoryChange change;
        change.FirstRunAfter = metric.Points[runs[point.FirstRunAfter]].Run;
        change.FirstRunBefore = metric.Points[runs[point.BeforeStart]].Run;
        change.LastRunAfter = metric.Points[runs[point.AfterEnd - 1]].Run;
        change.RunsBefore = point.FirstRunAfter - point.BeforeStart;
        change.RunsAfter = point.AfterEnd - point.FirstRunAfter;
        change.Change = std::expm1(point.Step);
        change.ChangeLow = std::expm1(point.Low);
        change.ChangeHigh = std::expm1(point.High);
        change.AdjustedP = point.AdjustedP;
        change.JackknifeAdjustedP = point.JackknifeAdjustedP;
        change.Kind = StepVerdict(
            JudgeChange(true, change.Change, change.ChangeLow, change.ChangeHigh, options.Threshold));
        std::vector<std::size_t> before, after;
        for (std::size_t k = point.BeforeStart; k < point.FirstRunAfter; ++k)
          before.push_back(metric.Points[runs[k]].Run);
        for (std::size_t k = point.FirstRunAfter; k < point.AfterEnd; ++k)
          after.push_back(metric.Points[runs[k]].Run);
        DiffAgents(history, before, after, change);
        metric.Changes.push_back(std::move(change));
      }
    }
  }
}

}  // namespace

History AnalyseHistory(HistoryInput input, const HistoryOptions& options) {
  History history;
  history.Options = options;
  std::vector<HistoryDocument> documents = std::move(input.Documents);
  KeepEachDocumentOnce(history, documents);
  LeaveOutUnplaced(history, documents);
  const std::vector<double> starts = InStartOrder(documents);
  history.Agents = std::move(input.Agents);
  TakeRuns(history, input, documents, starts);
  TakePoints(history, input, documents);
  const std::size_t least = CountSeriesSearched(history, options);
  SearchChanges(history, options, least);
  return history;
}
