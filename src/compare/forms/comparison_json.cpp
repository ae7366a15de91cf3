/*
 * Turns a finished Comparison, with two sides or a one-side summary, into one JSON document and
 * computes nothing beyond unit conversions. ComparisonJson writes the top-level members in a fixed
 * order, which ordered_json keeps. Helpers in the anonymous namespace supply the options, the
 * earlier series, each side's facts, one entry per metric with its model fit and agents, and the
 * agent arrivals, departures and version changes. A value that does not apply in the case at hand
 * is written as null rather than left out, so a summary, an uncompared metric or an untested model
 * still carries the same keys.
 */
#include "compare/forms/comparison_json.h"

#include <cmath>

namespace {

using json = ComparisonDocument;

// Copies one side's facts as they are; "reports" is the number of sources, and the warning codes
// become an object from each code to its count, empty when there were none.
json SideJson(const SideFacts& facts) {
  json warningCodes = json::object();
  for (const auto& [code, count] : facts.WarningCodes) warningCodes[code] = count;
  // Any iterable container becomes an array in that container's own iteration order, so the facts'
  // collection types need no separate overloads.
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

// An empty image or version is written as null, so an agent with no file version reads {"version":
// null}.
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
  // The fit works on log seconds, so the means go through exp to give centre times and the
  // variances go through sqrt to give SDs; a mean of ln(0.0002) becomes 0.0002 s. The standard
  // error is nulled whenever the fit names an untested reason, and any value that is not finite
  // becomes null.
  const ShiftFit& fit = metric.Fit;
  json model = {{"untested", fit.Untested == ShiftUntested::kNone ? json(nullptr)
                                                                  : json(ShiftUntestedName(fit.Untested))},
                {"shift", FiniteOrNull(fit.Shift)},
                {"centreSeconds",
                 {{"baseline", FiniteOrNull(std::exp(fit.BaselineMean))},
                  {"candidate", FiniteOrNull(std::exp(fit.CandidateMean))}}},
                {"standardError",
                 fit.Untested == ShiftUntested::kNone ? FiniteOrNull(fit.StandardError) : json(nullptr)},
                {"degreesOfFreedom", FiniteOrNull(fit.DegreesOfFreedom)},
                {"runToRunSD", FiniteOrNull(std::sqrt(fit.BetweenRunVariance))},
                {"cycleToCycleSD", FiniteOrNull(std::sqrt(fit.WithinRunVariance))},
                {"baselineRuns", fit.BaselineRuns},
                {"candidateRuns", fit.CandidateRuns},
                {"earlierRuns", fit.EarlierRuns}};
  // The detectable shift is a log ratio; expm1 turns it into relative changes each way. A shift of
  // 0.1 gives slower 0.10517 (+10.5 %) and faster -0.09516, and a non-finite shift gives null.
  const double shift = metric.SmallestDetectableShift;
  model["smallestDetectableChange"] =
      std::isfinite(shift) ? json{{"slower", std::expm1(shift)}, {"faster", std::expm1(-shift)}}
                           : json(nullptr);
  // With no count this is null; otherwise moreThan carries BeyondLimit beside the run count.
  model["reportsPerSideNeeded"] = metric.ReportsPerSideNeeded
                                      ? json{{"reports", metric.ReportsPerSideNeeded->Runs},
                                             {"moreThan", metric.ReportsPerSideNeeded->BeyondLimit}}
                                      : json(nullptr);
  // The spread check is null unless it was tested; only F is guarded against non-finite values.
  const SpreadComparison& check = metric.SpreadCheck;
  model["spreadCheck"] = check.Tested ? json{{"f", FiniteOrNull(check.F)},
                                             {"p", check.P},
                                             {"comparedDegrees", check.ComparedDegrees},
                                             {"earlierDegrees", check.EarlierDegrees}}
                                      : json(nullptr);
  return model;
}

// "samples" counts the samples of the unit in use, so ten cycles in two reports give 10 under
// cycles and 2 under reports, while "cycles" stays 10.
json MetricSideJson(const MetricSide& side) {
  json figures = {{"reports", side.Reports}, {"cycles", side.Cycles}, {"samples", side.Samples.size()}};
  // The median and quartiles are nulled when a side has no samples, since no figure exists then.
  const bool any = !side.Samples.empty();
  figures["medianSeconds"] = any ? json(side.Median) : json(nullptr);
  figures["lowerQuartileSeconds"] = any ? json(side.LowerQuartile) : json(nullptr);
  figures["upperQuartileSeconds"] = any ? json(side.UpperQuartile) : json(nullptr);
  figures["reportsDisagreeP"] = side.ReportsDisagreeP ? json(*side.ReportsDisagreeP) : json(nullptr);
  return figures;
}

// The options the comparison was made with.
json OptionsJson(const CompareOptions& options) {
  // Any unit choice other than auto or cycles is written as "reports"; an empty metric list and an
  // absent detectable requirement both become null.
  return {
      {"alpha", options.Alpha},
      {"threshold", options.Threshold},
      {"confidence", options.Confidence},
      {"unit", options.Unit == UnitChoice::kAuto     ? "auto"
               : options.Unit == UnitChoice::kCycles ? "cycles"
                                                     : "reports"},
      {"power", options.Power},
      {"metrics", options.Metrics.empty() ? json(nullptr) : json(options.Metrics)},
      {"requireDetectable", options.RequireDetectable ? json(*options.RequireDetectable) : json(nullptr)}};
}

// The earlier series the spread between runs was taken from, null for none.
json SpreadFromJson(const Comparison& comparison) {
  // A comparison that took no earlier series writes null for the whole member.
  if (!comparison.SpreadFrom) return nullptr;
  const EarlierSeries& series = *comparison.SpreadFrom;
  return {{"reports", series.Sources.size()},
          {"sources", series.Sources},
          {"firstStart", series.FirstStart},
          {"lastStart", series.LastStart}};
}

// One metric's entry: its sides, change, test, verdict and agents.
json MetricJson(const Comparison& comparison, const MetricComparison& metric) {
  // Each figure of the change is nulled for a metric that was not compared, and the optional
  // interval ends are nulled on their own when absent.
  const CompareOptions& options = comparison.Options;
  json entry = {
      {"name", metric.Name}, {"compared", metric.Compared}, {"baseline", MetricSideJson(metric.Baseline)}};
  entry["candidate"] = comparison.TwoSides ? MetricSideJson(metric.Candidate) : json(nullptr);
  const bool compared = metric.Compared;
  entry["change"] = compared ? json(metric.Change) : json(nullptr);
  entry["changeLow"] = compared && metric.ChangeLow ? json(*metric.ChangeLow) : json(nullptr);
  entry["changeHigh"] = compared && metric.ChangeHigh ? json(*metric.ChangeHigh) : json(nullptr);
  entry["achievedConfidence"] = compared ? json(metric.AchievedConfidence) : json(nullptr);
  // Under the runs unit the method is named only when a p-value exists. Under the other units it
  // is the rank test's name, unless the method is kUntested; the p-values follow the same
  // compared-and-has-p rule.
  const bool mixed = comparison.Unit == SampleUnit::kRuns;
  const bool tested = compared && metric.HasP;
  if (mixed) {
    entry["method"] = tested ? json("mixed-model-reml") : json(nullptr);
  } else {
    entry["method"] = compared && metric.Method != RankTestMethod::kUntested
                          ? json(RankTestMethodName(metric.Method))
                          : json(nullptr);
  }
  entry["p"] = tested ? json(metric.P) : json(nullptr);
  entry["adjustedP"] = tested ? json(metric.AdjustedP) : json(nullptr);
  // The model block exists only for compared metrics under the runs unit, the only case in which
  // it is filled in.
  entry["model"] = compared && mixed ? ModelJson(metric) : json(nullptr);
  // A summary has no verdict, so it is null there.
  entry["verdict"] = comparison.TwoSides ? json(VerdictName(metric.Outcome)) : json(nullptr);
  // A count of zero or below means none was worked out and is written as null.
  entry["countPerSideNeeded"] =
      metric.CountPerSideNeeded > 0 ? json(metric.CountPerSideNeeded) : json(nullptr);
  json agents = json::array();
  // Each agent's candidate share is null in a summary, and its rise p-values are null when absent.
  for (const AgentChange& change : metric.Agents) {
    json agent = KeyJson(change.Key);
    agent["baseline"] = ShareJson(change.Baseline);
    agent["candidate"] = comparison.TwoSides ? ShareJson(change.Candidate) : json(nullptr);
    agent["riseP"] = change.RiseP ? json(*change.RiseP) : json(nullptr);
    agent["riseAdjustedP"] = change.RiseAdjustedP ? json(*change.RiseAdjustedP) : json(nullptr);
    agents.push_back(agent);
  }
  entry["agents"] = agents;
  json suspects = json::array();
  for (const AgentKey& key : metric.Suspects) suspects.push_back(KeyJson(key));
  entry["suspects"] = suspects;
  // The flag is null unless a detectable requirement was set, which keeps "false" distinct from
  // "not asked".
  entry["undetectable"] = options.RequireDetectable ? json(metric.Undetectable) : json(nullptr);
  return entry;
}

// The agents that came, went or changed their versions.
json AgentChangesJson(const Comparison& comparison) {
  // All three arrays are present even when empty, so readers need no key checks.
  json agentChanges = {{"new", json::array()}, {"gone", json::array()}, {"versionChanged", json::array()}};
  for (const AgentKey& key : comparison.NewAgents) agentChanges["new"].push_back(KeyJson(key));
  for (const AgentKey& key : comparison.GoneAgents) agentChanges["gone"].push_back(KeyJson(key));
  for (const VersionChange& change : comparison.VersionChanges) {
    json baseline = json::array();
    json candidate = json::array();
    // Empty version strings become null here as in KeyJson, one per recorded version on each side.
    for (const std::string& version : change.Baseline)
      baseline.push_back(version.empty() ? json(nullptr) : json(version));
    for (const std::string& version : change.Candidate)
      candidate.push_back(version.empty() ? json(nullptr) : json(version));
    agentChanges["versionChanged"].push_back(
        {{"image", change.Image}, {"baseline", baseline}, {"candidate", candidate}});
  }
  return agentChanges;
}

}  // namespace

ComparisonDocument ComparisonJson(const Comparison& comparison, const std::string& programVersion) {
  json document;
  // The format name and version let a reader check the document against the schema before reading
  // the rest.
  document["format"] = {{"name", kComparisonFormat}, {"version", kComparisonVersion}};
  document["program"] = {{"name", "metrics-compare"}, {"version", programVersion}};
  // "kind" follows TwoSides, as do the null candidate side and null verdicts below.
  document["kind"] = comparison.TwoSides ? "comparison" : "summary";
  const CompareOptions& options = comparison.Options;
  document["options"] = OptionsJson(options);
  // The model name is taken from the options through UsesMixedModel, while "unit" is taken from
  // the unit the comparison actually used.
  document["model"] = UsesMixedModel(options) ? "mixed-model" : "rank-test";
  document["unit"] = comparison.Unit == SampleUnit::kRuns      ? "runs"
                     : comparison.Unit == SampleUnit::kReports ? "reports"
                                                               : "cycles";
  document["spreadFrom"] = SpreadFromJson(comparison);
  document["sides"] = {{"baseline", SideJson(comparison.Baseline)},
                       {"candidate", comparison.TwoSides ? SideJson(comparison.Candidate) : json(nullptr)}};
  document["metricsCompared"] = comparison.MetricsCompared;
  json metrics = json::array();
  for (const MetricComparison& metric : comparison.Metrics) {
    metrics.push_back(MetricJson(comparison, metric));
  }
  document["metrics"] = metrics;
  document["agents"] = AgentChangesJson(comparison);
  json warnings = json::array();
  for (const ComparisonWarning& warning : comparison.Warnings)
    warnings.push_back({{"code", warning.Code}, {"message", warning.Message}});
  document["warnings"] = warnings;
  // Both summary flags come from the Comparison's own methods, so the document carries the same
  // answers the comparison gives.
  document["anySlower"] = comparison.AnySlower();
  document["anyUndetectable"] = comparison.DetectableGateFails();
  return document;
}
