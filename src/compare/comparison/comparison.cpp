#include "compare/comparison/comparison.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string_view>
#include <unordered_map>

#include "common/listing.h"
#include "common/metric_catalogue.h"
#include "common/path_case.h"
#include "compare/reading/run_level.h"
#include "statistics/descriptive.h"
#include "statistics/distributions.h"
#include "statistics/fisher_exact.h"
#include "statistics/hodges_lehmann.h"
#include "statistics/holm.h"
#include "statistics/kruskal_wallis.h"
#include "statistics/mann_whitney.h"
#include "statistics/mixed_model.h"

namespace {

// An image path as the key agents meet under: case folded as Windows folds file names (so "Ü" and "ü"
// are one agent), then ASCII in lower case, which keeps the order agents are listed in.
std::string Lower(const std::string& text) {
  std::string lower = PathCaseKey(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The metrics any run ran, in run order: the catalogue's order, then any other name in the order met;
// only those `chosen` names where it names any.
std::vector<std::string> MetricNames(const std::vector<const std::vector<RunRecord>*>& sides,
                                     const std::set<std::string>& chosen) {
  std::vector<std::string> names;
  std::set<std::string> present;
  // Each name once, taken from `present` as it is added.
  auto add = [&names, &present](const std::string& name) {
    if (present.erase(name) == 1) names.push_back(name);
  };
  for (const auto* side : sides) {
    for (const RunRecord& run : *side) {
      for (const MetricRecord& metric : run.Metrics) {
        if (chosen.empty() || chosen.count(metric.Name) != 0) present.insert(metric.Name);
      }
    }
  }
  for (const wchar_t* wide : kAllMetricNames) {
    const std::string name(wide, wide + std::wcslen(wide));
    add(name);
  }
  for (const auto* side : sides) {
    for (const RunRecord& run : *side) {
      for (const MetricRecord& metric : run.Metrics) add(metric.Name);
    }
  }
  return names;
}

// Each run's metrics by name (the first of a name): every name is looked up in every run of a side.
using MetricsByName = std::unordered_map<std::string_view, const MetricRecord*>;
std::vector<MetricsByName> IndexMetrics(const std::vector<RunRecord>& runs) {
  std::vector<MetricsByName> index(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (const MetricRecord& metric : runs[i].Metrics) index[i].emplace(metric.Name, &metric);
  }
  return index;
}

MetricSide SideOf(const std::vector<RunRecord>& runs, const std::vector<MetricsByName>& index,
                  const std::string& name, SampleUnit unit) {
  MetricSide side;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RunRecord& run = runs[i];
    const auto found = index[i].find(name);
    if (found == index[i].end()) continue;
    const MetricRecord* metric = found->second;
    // The statistics work on logarithms: a time of zero (nothing was timed) has none, and is left out.
    std::optional<RunLevel> level = LevelOf(*metric);
    if (!level) continue;
    ++side.Reports;
    side.Cycles += level->Times.size();
    // The mixed model reads each report's cycles (CyclesByReport); its samples, like the cycles
    // unit's, are every cycle, which is what the medians and quartiles describe.
    if (unit == SampleUnit::kReports) {
      side.Samples.push_back(level->MedianSeconds);
    } else {
      side.Samples.insert(side.Samples.end(), level->Times.begin(), level->Times.end());
    }
    side.CyclesByReport.push_back(std::move(level->Times));

    // The agents of this report that correlated with the metric, by key.
    std::unordered_map<std::uint32_t, const AgentRecord*> agentsById;
    for (const AgentRecord& agent : run.Agents) agentsById[agent.ProcessId] = &agent;
    std::map<AgentKey, AgentShare> inThisReport;
    for (const MetricAgentRecord& attributed : metric->Agents) {
      if (attributed.CorrelatedCycles <= 0) continue;
      auto agent = agentsById.find(attributed.ProcessId);
      if (agent != agentsById.end() && agent->second->ThisProgram) continue;
      const AgentKey key = agent == agentsById.end() ? AgentKey{} : AgentKeyOf(*agent->second);
      AgentShare& share = inThisReport[key];
      // At most the cycles kept from this report, so that a share never passes the whole.
      const auto kept = static_cast<std::int64_t>(side.CyclesByReport.back().size());
      share.CorrelatedCycles = std::max<std::int64_t>(
          share.CorrelatedCycles, std::min<std::int64_t>(attributed.CorrelatedCycles, kept));
      share.WeightSecondsPerCycle += attributed.WeightSeconds;  // summed here, divided below
    }
    for (const auto& [key, share] : inThisReport) {
      AgentShare& total = side.Agents[key];
      total.CorrelatedCycles += share.CorrelatedCycles;
      total.WeightSecondsPerCycle += share.WeightSecondsPerCycle;
    }
  }
  for (auto& [key, share] : side.Agents) {
    const auto cycles = static_cast<double>(side.Cycles);
    share.Share = cycles > 0 ? static_cast<double>(share.CorrelatedCycles) / cycles : 0.0;
    share.WeightSecondsPerCycle = cycles > 0 ? share.WeightSecondsPerCycle / cycles : 0.0;
  }
  if (!side.Samples.empty()) {
    std::vector<double> sorted = side.Samples;
    std::sort(sorted.begin(), sorted.end());
    side.Median = Quantile(sorted, 0.5);
    side.LowerQuartile = Quantile(sorted, 0.25);
    side.UpperQuartile = Quantile(sorted, 0.75);
  }
  // On ranks, which the logarithm the other statistics take would not change.
  if (side.CyclesByReport.size() >= 2) side.ReportsDisagreeP = KruskalWallis(side.CyclesByReport).P;
  return side;
}

SideFacts FactsOf(const std::vector<RunRecord>& runs) {
  SideFacts facts;
  for (const RunRecord& run : runs) {
    facts.Sources.push_back(run.Source);
    facts.ProgramVersions.insert(run.ProgramVersion);
    facts.WindowsVersions.insert(run.WindowsVersion);
    facts.ProcessorModels.insert(run.ProcessorModel.value_or(""));
    facts.LogicalProcessors.insert(run.LogicalProcessors);
    // A version-1 report does not record an emulation layer: unknown, not Windows itself.
    if (run.FormatVersion >= 2) {
      facts.EmulationLayers.insert(run.EmulationLayer.value_or(""));
    } else {
      ++facts.EmulationUnknown;
    }
    facts.FormatVersions.insert(run.FormatVersion);
    facts.CyclesPerRun.insert(run.Cycles);
    facts.DetectionMode.insert(run.DetectionMode);
    facts.DurationMode.insert(run.DurationSeconds != 0);
    facts.Sampling.insert(run.Sampling);
    facts.LowPriority.insert(run.LowPriority);
    facts.VolumeReadable.insert(run.VolumeReadable);
    facts.ReportAllAgents.insert(run.ReportAllAgents);
    std::set<std::string> codes;
    for (const WarningRecord& warning : run.Warnings) codes.insert(warning.Code);
    for (const std::string& code : codes) ++facts.WarningCodes[code];
    for (const AgentRecord& agent : run.Agents) {
      if (!agent.ThisProgram) facts.Agents.insert(AgentKeyOf(agent));
    }
  }
  return facts;
}

SampleUnit ChooseUnit(const CompareOptions& options) {
  if (options.Unit == UnitChoice::kCycles) return SampleUnit::kCycles;
  return options.Unit == UnitChoice::kReports ? SampleUnit::kReports : SampleUnit::kRuns;
}

void WarnOfDisagreeingReports(const std::vector<MetricComparison>& metrics, bool twoSides,
                              Comparison& comparison) {
  for (const bool baseline : {true, false}) {
    if (!baseline && !twoSides) break;
    std::string whose = "the runs";
    if (twoSides) whose = baseline ? "the baseline" : "the candidate";
    ComparisonWarning warning{
        baseline ? "baseline-reports-disagree" : "candidate-reports-disagree",
        "The reports of " + whose + " differ among themselves far more than their cycles do in ",
        {}};
    bool any = false;
    for (const MetricComparison& metric : metrics) {
      const MetricSide& side = baseline ? metric.Baseline : metric.Candidate;
      if (!side.ReportsDisagreeP || !(*side.ReportsDisagreeP < kReportsDisagreeP)) continue;
      char p[32];
      std::snprintf(p, sizeof(p), "%.2g", *side.ReportsDisagreeP);
      if (any) warning.Message += ", ";
      AppendQuoted(warning, metric.Name);
      warning.Message += std::string(" (p ") + p + ")";
      any = true;
    }
    if (!any) continue;
    warning.Message +=
        " (Kruskal-Wallis across the reports): a difference between the sides may be a difference "
        "between runs, not the change.";
    comparison.Warnings.push_back(std::move(warning));
  }
}

void WarnOfDifferentSettings(Comparison& comparison) {
  const SideFacts& a = comparison.Baseline;
  const SideFacts& b = comparison.Candidate;
  struct Setting {
    const char* Code;
    const char* What;
    const std::set<bool>& Baseline;
    const std::set<bool>& Candidate;
  };
  const Setting settings[] = {
      {"detection-mode-differs", "detection mode (-det), which changes the iterations and what they time",
       a.DetectionMode, b.DetectionMode},
      {"duration-mode-differs", "a duration (-d), which fits the iterations to it", a.DurationMode,
       b.DurationMode},
      {"sampling-differs", "agent sampling (-tn turns it off, and with it the settle waits)", a.Sampling,
       b.Sampling},
      {"low-priority-differs", "low priority (-p), which lets other work slow the metrics", a.LowPriority,
       b.LowPriority},
      {"volume-readable-differs",
       "whether the volume could be read, without which the disk metrics read nothing", a.VolumeReadable,
       b.VolumeReadable},
  };
  for (const Setting& setting : settings) {
    if (setting.Baseline == setting.Candidate && setting.Baseline.size() <= 1) continue;
    comparison.Warnings.push_back({setting.Code,
                                   std::string("The sides differ in ") + setting.What +
                                       ": the baseline has it " + Joined(setting.Baseline, "none", " and ") +
                                       ", the candidate " + Joined(setting.Candidate, "none", " and ") +
                                       ". The times may not mean the same on both sides.",
                                   {}});
  }
}

// What of the machine or the run settings `earlier` has otherwise than the two sides together.
std::vector<std::string> EarlierDiffersIn(const SideFacts& earlier, const SideFacts& a, const SideFacts& b) {
  std::vector<std::string> differs;
  auto check = [&](const char* what, auto field) {
    auto both = a.*field;
    both.insert((b.*field).begin(), (b.*field).end());
    if (earlier.*field != both) differs.emplace_back(what);
  };
  // A version-1 report records neither its processor's model nor its emulation layer: unknown is no
  // difference, or an older earlier series would always be warned of.
  const bool versionOneAmong = earlier.EmulationUnknown + a.EmulationUnknown + b.EmulationUnknown > 0;
  if (!versionOneAmong) check("processor model", &SideFacts::ProcessorModels);
  check("logical processors", &SideFacts::LogicalProcessors);
  check("Windows version", &SideFacts::WindowsVersions);
  if (!versionOneAmong) check("emulation layer", &SideFacts::EmulationLayers);
  check("detection mode (-det)", &SideFacts::DetectionMode);
  check("duration (-d)", &SideFacts::DurationMode);
  check("agent sampling (-tn)", &SideFacts::Sampling);
  check("low priority (-p)", &SideFacts::LowPriority);
  check("whether the volume could be read", &SideFacts::VolumeReadable);
  return differs;
}

// The compared runs came from more than one machine (processor, logical processors, Windows version,
// emulation layer), on either side or across them: a difference between the sides may then be one
// between machines. A version-1 report names neither processor nor emulation layer: unknown is no
// difference.
void WarnOfDifferentMachines(Comparison& comparison) {
  const SideFacts& a = comparison.Baseline;
  const SideFacts& b = comparison.Candidate;
  auto both = [&](auto field) {
    auto values = a.*field;
    values.insert((b.*field).begin(), (b.*field).end());
    return values;
  };
  std::set<std::string> processors = both(&SideFacts::ProcessorModels);
  processors.erase("");
  const std::set<std::int64_t> logical = both(&SideFacts::LogicalProcessors);
  const std::set<std::string> windows = both(&SideFacts::WindowsVersions);
  const std::set<std::string> layers = both(&SideFacts::EmulationLayers);
  ComparisonWarning warning{"machines-differ", "The runs came from different machines: ", {}};
  bool any = false;
  auto texts = [&](const char* what, const std::set<std::string>& values, const char* emptyValue) {
    if (values.size() <= 1) return;
    warning.Message += std::string(any ? "; " : "") + what + " ";
    bool first = true;
    for (const std::string& value : values) {
      if (!first) warning.Message += ", ";
      if (value.empty()) {
        warning.Message += emptyValue;
      } else {
        AppendQuoted(warning, value);
      }
      first = false;
    }
    any = true;
  };
  texts("processor", processors, "");
  if (logical.size() > 1) {
    warning.Message += std::string(any ? "; " : "") + "logical processors " + Joined(logical);
    any = true;
  }
  texts("Windows", windows, "");
  texts("emulation layer", layers, "none (Windows itself)");
  if (!any) return;
  warning.Message +=
      ". Times from different machines differ for reasons of their own: a difference between the sides may "
      "be one between machines, not the change.";
  comparison.Warnings.push_back(std::move(warning));
}

// The runs compared (not an earlier series, whose cycles only inform the spreads), only the metrics
// asked for.
void WarnOfOneIteration(const std::vector<const std::vector<RunRecord>*>& sides, Comparison& comparison) {
  std::vector<RunRecord> chosen;
  const std::set<std::string>& asked = comparison.Options.Metrics;
  for (const auto* side : sides) {
    for (const RunRecord& run : *side) {
      RunRecord names;  // each metric's name and iterations, all the warning reads
      for (const MetricRecord& metric : run.Metrics) {
        if (!asked.empty() && asked.count(metric.Name) == 0) continue;
        MetricRecord named;
        named.Name = metric.Name;
        named.IterationsPerCycle = metric.IterationsPerCycle;
        names.Metrics.push_back(std::move(named));
      }
      chosen.push_back(std::move(names));
    }
  }
  std::vector<const RunRecord*> runs;
  runs.reserve(chosen.size());
  for (const RunRecord& run : chosen) runs.push_back(&run);
  if (std::optional<ComparisonWarning> warning = OneIterationWarning(runs))
    comparison.Warnings.push_back(std::move(*warning));
}

void WarnOfEmulation(Comparison& comparison) {
  std::set<std::string> layers;
  for (const SideFacts* side : {&comparison.Baseline, &comparison.Candidate}) {
    for (const std::string& layer : side->EmulationLayers) {
      if (!layer.empty()) layers.insert(layer);
    }
  }
  if (layers.empty()) return;
  ComparisonWarning warning{"emulated", "Some runs ran under ", {}};
  for (const std::string& layer : layers) {
    if (!warning.Quoted.empty()) warning.Message += " and ";
    AppendQuoted(warning, layer);
  }
  warning.Message +=
      ", which shows every process the program's own processor times: their agent figures say nothing of "
      "other processes.";
  comparison.Warnings.push_back(std::move(warning));
}

void DiffAgents(Comparison& comparison) {
  const std::set<AgentKey>& before = comparison.Baseline.Agents;
  const std::set<AgentKey>& after = comparison.Candidate.Agents;
  for (const AgentKey& key : after) {
    if (before.count(key) == 0 && !key.Image.empty()) comparison.NewAgents.push_back(key);
  }
  for (const AgentKey& key : before) {
    if (after.count(key) == 0 && !key.Image.empty()) comparison.GoneAgents.push_back(key);
  }
  // An image on both sides whose versions differ.
  std::map<std::string, VersionChange> byImage;
  for (const bool baseline : {true, false}) {
    for (const AgentKey& key : baseline ? before : after) {
      if (key.Image.empty()) continue;
      VersionChange& change = byImage[key.Folded];
      if (change.Image.empty()) change.Image = key.Image;
      (baseline ? change.Baseline : change.Candidate).insert(key.Version);
    }
  }
  for (auto& [image, change] : byImage) {
    if (!change.Baseline.empty() && !change.Candidate.empty() && change.Baseline != change.Candidate)
      comparison.VersionChanges.push_back(change);
  }
  // A new version is not also a new agent, nor the old one gone.
  auto changed = [&comparison](const AgentKey& key) {
    return std::any_of(comparison.VersionChanges.begin(), comparison.VersionChanges.end(),
                       [&key](const VersionChange& change) { return Lower(change.Image) == key.Folded; });
  };
  comparison.NewAgents.erase(
      std::remove_if(comparison.NewAgents.begin(), comparison.NewAgents.end(), changed),
      comparison.NewAgents.end());
  comparison.GoneAgents.erase(
      std::remove_if(comparison.GoneAgents.begin(), comparison.GoneAgents.end(), changed),
      comparison.GoneAgents.end());
}

// The earlier series' spread is assumed to hold now: say so, and where the compared runs vary more
// between themselves than the earlier ones did, say that it does not.
void WarnOfSpreadFrom(Comparison& comparison) {
  const EarlierSeries& series = *comparison.SpreadFrom;
  ComparisonWarning earlier{"spread-from-earlier",
                            "The spread between runs was taken from " +
                                Plural(series.Sources.size(), "earlier report", "earlier reports") +
                                " (started ",
                            {}};
  AppendQuoted(earlier, series.FirstStart);
  earlier.Message += " to ";
  AppendQuoted(earlier, series.LastStart);
  earlier.Message +=
      ") and assumed to hold now. That is sound only if nothing changed on the endpoint since: where its "
      "load moved, an earlier spread understates today's, and false verdicts become more frequent than "
      "alpha says.";
  comparison.Warnings.push_back(std::move(earlier));
  if (!series.DiffersIn.empty()) {
    std::string list;
    for (const std::string& what : series.DiffersIn) list += (list.empty() ? "" : ", ") + what;
    comparison.Warnings.push_back(
        {"spread-from-differs",
         "The earlier series differs from the compared reports in " + list +
             ": it is not a series of the same endpoint run the same way, and its spread between runs need "
             "not be theirs.",
         {}});
  }
  ComparisonWarning larger{
      "spread-larger-now",
      "The compared reports vary more between themselves than the earlier series did in ",
      {}};
  for (const MetricComparison& metric : comparison.Metrics) {
    const SpreadComparison& check = metric.SpreadCheck;
    if (!check.Tested || !(check.P < kSpreadLargerP)) continue;
    char p[32];
    std::snprintf(p, sizeof(p), "%.2g", check.P);
    char f[32];
    std::snprintf(f, sizeof(f), "%.3g", check.F);
    if (!larger.Quoted.empty()) larger.Message += ", ";
    AppendQuoted(larger, metric.Name);
    larger.Message += std::string(" (F ") + f + ", p " + p + ")";
  }
  if (larger.Quoted.empty()) return;
  larger.Message +=
      " (one-sided F test): its spread understates today's there, so those verdicts are not to be trusted.";
  comparison.Warnings.push_back(std::move(larger));
}

void JudgeMetric(MetricComparison& metric, const CompareOptions& options, std::size_t comparisons) {
  const double threshold = options.Threshold;
  if (!metric.HasP) {
    metric.Outcome = Verdict::kUndecided;  // the fit says why (no run-to-run degrees of freedom, no spread)
    return;
  }
  metric.Outcome = JudgeChange(Rejects(metric.AdjustedP, options.Alpha), metric.Change, metric.ChangeLow,
                               metric.ChangeHigh, threshold);
  if (metric.Outcome == Verdict::kUndecided) {
    if (UsesMixedModel(options)) return;  // a t test can reach any p: its sizes are never the reason
    const double smallest =
        SmallestTwoSidedP(metric.Baseline.Samples.size(), metric.Candidate.Samples.size()) *
        static_cast<double>(comparisons);
    if (!Rejects(smallest, options.Alpha))
      metric.CountPerSideNeeded = CountPerSideToReach(options.Alpha, comparisons);
  }
}

// Whether each named agent's share of the metric's correlated cycles rose: one-sided Fisher tests, Holm
// over the agents tested. The cycles of one run share its conditions, so this guards against naming an
// agent on a cycle or two; it proves nothing about cause.
void TestShareRises(MetricComparison& metric) {
  std::vector<double> pValues;
  for (AgentChange& change : metric.Agents) {
    if (change.Key.Image.empty()) continue;
    change.RiseP = FisherExactGreaterP(
        change.Candidate.CorrelatedCycles, static_cast<std::int64_t>(metric.Candidate.Cycles),
        change.Baseline.CorrelatedCycles, static_cast<std::int64_t>(metric.Baseline.Cycles));
    pValues.push_back(*change.RiseP);
  }
  const std::vector<double> adjusted = HolmAdjust(pValues);
  std::size_t next = 0;
  for (AgentChange& change : metric.Agents) {
    if (change.RiseP) change.RiseAdjustedP = adjusted[next++];
  }
}

std::vector<AgentChange> AgentChanges(const MetricSide& baseline, const MetricSide& candidate) {
  std::map<AgentKey, AgentChange> changes;
  for (const auto& [key, share] : baseline.Agents) {
    changes[key].Key = key;
    changes[key].Baseline = share;
  }
  for (const auto& [key, share] : candidate.Agents) {
    changes[key].Key = key;
    changes[key].Candidate = share;
  }
  std::vector<AgentChange> list;
  list.reserve(changes.size());
  for (auto& entry : changes) list.push_back(entry.second);
  return list;
}

}  // namespace

void AppendQuoted(ComparisonWarning& warning, const std::string& text) {
  warning.Quoted.push_back({warning.Message.size(), text.size()});
  warning.Message += text;
}

Verdict JudgeChange(bool significant, double change, std::optional<double> low, std::optional<double> high,
                    double threshold) {
  if (significant && change > threshold) return Verdict::kSlower;
  if (significant && change < -threshold) return Verdict::kFaster;
  if (!low || !high) return Verdict::kUndecided;
  const double from = *low;
  const double to = *high;
  // An interval of one point is times on a grid too coarse for their spread: unresolved, not unchanged.
  if (from < to && from > -threshold && to < threshold) return Verdict::kUnchanged;
  return Verdict::kUndecided;
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSlower:
      return "slower";
    case Verdict::kFaster:
      return "faster";
    case Verdict::kUnchanged:
      return "unchanged";
    case Verdict::kUndecided:
      return "undecided";
    case Verdict::kNotCompared:
      return "not-compared";
  }
  return "not-compared";
}

AgentKey MakeAgentKey(const std::string& image, const std::string& version) {
  return AgentKey{image, version, Lower(image)};
}

AgentKey AgentKeyOf(const AgentRecord& agent) {
  return MakeAgentKey(agent.Image.value_or(""), agent.Image ? agent.FileVersion.value_or("") : "");
}

std::string AgentLabel(const AgentKey& key) {
  if (key.Image.empty()) return "unknown agent";
  return key.Version.empty() ? key.Image : key.Image + " " + key.Version;
}

bool Comparison::AnySlower() const {
  return std::any_of(Metrics.begin(), Metrics.end(),
                     [](const MetricComparison& metric) { return metric.Outcome == Verdict::kSlower; });
}

std::optional<ComparisonWarning> OneIterationWarning(const std::vector<const RunRecord*>& runs) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const RunRecord* run : runs) {
    for (const MetricRecord& metric : run->Metrics) {
      if (metric.IterationsPerCycle == 1 && seen.insert(metric.Name).second) names.push_back(metric.Name);
    }
  }
  if (names.empty()) return std::nullopt;
  ComparisonWarning warning{"one-iteration-per-cycle", "", {}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) warning.Message += ", ";
    AppendQuoted(warning, names[i]);
  }
  warning.Message +=
      " ran one iteration per cycle in some run: each cycle timed a single operation, so the timer's "
      "grain and one-off delays make most of its spread and a small change cannot be seen. Run "
      "with a larger -x (more iterations a cycle) or -det (each operation run many times).";
  return warning;
}

bool Comparison::DetectableGateFails() const {
  return std::any_of(Metrics.begin(), Metrics.end(),
                     [](const MetricComparison& metric) { return metric.Undetectable; });
}

Comparison Summarise(const std::vector<RunRecord>& runs, const CompareOptions& options) {
  Comparison summary;
  summary.Options = options;
  summary.Unit = ChooseUnit(options);
  summary.Baseline = FactsOf(runs);
  const std::vector<MetricsByName> index = IndexMetrics(runs);
  for (const std::string& name : MetricNames({&runs}, options.Metrics)) {
    MetricComparison metric;
    metric.Name = name;
    metric.Baseline = SideOf(runs, index, name, summary.Unit);
    metric.Agents = AgentChanges(metric.Baseline, MetricSide{});
    summary.Metrics.push_back(std::move(metric));
  }
  WarnOfDisagreeingReports(summary.Metrics, false, summary);
  WarnOfOneIteration({&runs}, summary);
  WarnOfEmulation(summary);
  return summary;
}

namespace {

std::vector<double> Logs(const std::vector<double>& values) {
  std::vector<double> logged(values.size());
  std::transform(values.begin(), values.end(), logged.begin(), [](double value) { return std::log(value); });
  return logged;
}

// Each report's cycles of one metric, in logs, as runs of a group of the mixed model.
void AddRuns(const std::vector<std::vector<double>>& cyclesByReport, RunGroup group,
             std::vector<GroupedRun>& runs) {
  for (const std::vector<double>& cycles : cyclesByReport) runs.push_back(GroupedRun{group, Logs(cycles)});
}

// The rank test's shift, interval and p, on the unit's samples.
void TestByRanks(MetricComparison& metric, const CompareOptions& options) {
  const std::vector<double> x = Logs(metric.Baseline.Samples);
  const std::vector<double> y = Logs(metric.Candidate.Samples);
  const MannWhitneyResult test = MannWhitney(x, y);
  const ShiftEstimate shift = HodgesLehmannShift(x, y, options.Confidence);
  // With ties the normal approximation can give a small sample a p below what any arrangement of
  // its values allows (3 against 3, each side one value: 0.047, where 0.1 is the least possible).
  metric.P = std::max(test.P, SmallestTwoSidedP(x.size(), y.size()));
  metric.HasP = true;
  // The label is the p's: with a tie across the sides the test is the normal approximation's even
  // where the interval (blind to ties across the sides) was found exactly. Its coverage is then stated
  // as asked, which the exact interval holds at least; an exact label with an approximate p, or an
  // exact coverage beside it, would say the p is what it is not.
  metric.Method = test.Method;
  metric.AchievedConfidence = test.Method == shift.Method ? shift.AchievedConfidence : options.Confidence;
  metric.Change = std::expm1(shift.Estimate);
  if (std::isfinite(shift.Low)) metric.ChangeLow = std::expm1(shift.Low);
  if (std::isfinite(shift.High)) metric.ChangeHigh = std::expm1(shift.High);
}

// The mixed model's fit of the reports' cycles (and of the earlier series' runs, which inform only the
// spreads): the shift and, where the runs allow a test, its t test and interval.
void TestByMixedModel(MetricComparison& metric, const CompareOptions& options, const MetricSide& earlier) {
  std::vector<GroupedRun> runs;
  AddRuns(metric.Baseline.CyclesByReport, RunGroup::kBaseline, runs);
  AddRuns(metric.Candidate.CyclesByReport, RunGroup::kCandidate, runs);
  AddRuns(earlier.CyclesByReport, RunGroup::kEarlierSeries, runs);
  metric.Fit = FitShift(runs, options.Confidence);
  if (!earlier.CyclesByReport.empty()) metric.SpreadCheck = CompareSpreadWithEarlier(runs);
  metric.AchievedConfidence = options.Confidence;
  if (std::isfinite(metric.Fit.Shift)) metric.Change = std::expm1(metric.Fit.Shift);
  metric.HasP = metric.Fit.Untested == ShiftUntested::kNone;
  if (!metric.HasP) return;
  metric.P = metric.Fit.P;
  metric.ChangeLow = std::expm1(metric.Fit.Low);
  metric.ChangeHigh = std::expm1(metric.Fit.High);
}

}  // namespace

bool UsesMixedModel(const CompareOptions& options) { return options.Unit == UnitChoice::kAuto; }

Comparison Compare(const std::vector<RunRecord>& baseline, const std::vector<RunRecord>& candidate,
                   const CompareOptions& options, const std::vector<RunRecord>& earlier) {
  Comparison comparison;
  comparison.TwoSides = true;
  comparison.Options = options;
  comparison.Unit = ChooseUnit(options);
  comparison.Baseline = FactsOf(baseline);
  comparison.Candidate = FactsOf(candidate);
  const bool mixed = UsesMixedModel(options);
  if (mixed && !earlier.empty()) {
    EarlierSeries series;
    for (const RunRecord& run : earlier) {
      series.Sources.push_back(run.Source);
      if (series.FirstStart.empty() || run.Start < series.FirstStart) series.FirstStart = run.Start;
      if (run.Start > series.LastStart) series.LastStart = run.Start;
    }
    series.DiffersIn = EarlierDiffersIn(FactsOf(earlier), comparison.Baseline, comparison.Candidate);
    comparison.SpreadFrom = series;
  }

  std::vector<double> pValues;
  const std::vector<MetricsByName> baselineIndex = IndexMetrics(baseline);
  const std::vector<MetricsByName> candidateIndex = IndexMetrics(candidate);
  const std::vector<MetricsByName> earlierIndex = IndexMetrics(earlier);
  for (const std::string& name : MetricNames({&baseline, &candidate}, options.Metrics)) {
    MetricComparison metric;
    metric.Name = name;
    metric.Baseline = SideOf(baseline, baselineIndex, name, comparison.Unit);
    metric.Candidate = SideOf(candidate, candidateIndex, name, comparison.Unit);
    metric.Agents = AgentChanges(metric.Baseline, metric.Candidate);
    TestShareRises(metric);
    metric.Compared = !metric.Baseline.Samples.empty() && !metric.Candidate.Samples.empty();
    if (metric.Compared) {
      if (mixed) {
        TestByMixedModel(metric, options, SideOf(earlier, earlierIndex, name, SampleUnit::kRuns));
      } else {
        TestByRanks(metric, options);
      }
      if (metric.HasP) pValues.push_back(metric.P);
    }
    comparison.Metrics.push_back(std::move(metric));
  }
  comparison.MetricsCompared = pValues.size();
  const std::vector<double> adjusted = HolmAdjust(pValues);
  std::size_t next = 0;
  const DetectionGoal goal{options.Alpha, std::max<std::size_t>(comparison.MetricsCompared, 1),
                           options.Power};
  for (MetricComparison& metric : comparison.Metrics) {
    if (!metric.Compared) {
      // A metric one side did not run could have shown no change at all.
      metric.Undetectable = options.RequireDetectable.has_value();
      continue;
    }
    if (metric.HasP) metric.AdjustedP = adjusted[next++];
    if (mixed) {
      metric.SmallestDetectableShift = SmallestDetectableShift(metric.Fit, goal);
      // Without a spread (no test, or every run's times the same) no number of reports is stated: any
      // count would detect any change at a spread of 0.
      const double variance = RunMeanVariance(metric.Fit);
      if (metric.HasP && std::isfinite(variance) && variance > 0)
        metric.ReportsPerSideNeeded = RunsPerSideToDetect(variance, std::log1p(options.Threshold), goal);
    }
    JudgeMetric(metric, options, comparison.MetricsCompared);
    // NaN (no test) fails too.
    metric.Undetectable = options.RequireDetectable &&
                          !(std::expm1(metric.SmallestDetectableShift) <= *options.RequireDetectable);
    if (metric.Outcome != Verdict::kSlower) continue;
    std::vector<AgentChange> rising;
    for (const AgentChange& change : metric.Agents) {
      if (change.ShareRise() > 0 && change.RiseAdjustedP && Rejects(*change.RiseAdjustedP, options.Alpha))
        rising.push_back(change);
    }
    std::stable_sort(rising.begin(), rising.end(), [](const AgentChange& a, const AgentChange& b) {
      return a.ShareRise() > b.ShareRise();
    });
    for (std::size_t i = 0; i < rising.size() && i < kSuspectsPerMetric; ++i)
      metric.Suspects.push_back(rising[i].Key);
  }
  DiffAgents(comparison);
  WarnOfDifferentSettings(comparison);
  WarnOfDifferentMachines(comparison);
  // The mixed model counts the spread between reports in its verdict; the rank test does not.
  if (!mixed) WarnOfDisagreeingReports(comparison.Metrics, true, comparison);
  if (comparison.SpreadFrom) WarnOfSpreadFrom(comparison);
  WarnOfOneIteration({&baseline, &candidate}, comparison);
  WarnOfEmulation(comparison);
  return comparison;
}
