// Runs the pieces of src/statistics on cases read as JSON lines from standard input and writes one
// JSON line of results per case, for the scripts beside it to compare with R and scipy.
//   {"beta": [x, a, b]}                         ->  {"beta": I_x(a, b)}
//   {"t": [t, df]}                              ->  {"twoSidedP": p, "cdf": F(t)}
//   {"quantile": [upperTail, df]}               ->  {"quantile": t}
//   {"f": [f, d1, d2]}                          ->  {"survival": P(F > f)}
//   {"runs": [{"group": "baseline" | "candidate" | "earlier", "values": [...]}, ...],
//    "confidence": c, "alpha": a, "comparisons": m, "power": w, "shift": s}
//                                               ->  {"fit": {...}, "smallest": mdc, "runsNeeded": {...},
//                                                    "spread": {...}}
//   {"series": [...], "metrics": M, "minimumSegment": L, "confidence": c}
//                                               ->  {"scan": {...}, "changes": [...], "tooFewRuns": b}
// Figures that are not numbers (NaN, infinities) are written as null, "inf" or "-inf".
#include <cmath>
#include <cstddef>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "statistics/change_points.h"
#include "statistics/distributions.h"
#include "statistics/mixed_model.h"

namespace {

using nlohmann::json;

json Number(double value) {
  if (std::isnan(value)) return nullptr;
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return value;
}

RunGroup Group(const std::string& name) {
  if (name == "baseline") return RunGroup::kBaseline;
  if (name == "candidate") return RunGroup::kCandidate;
  return RunGroup::kEarlierSeries;
}

json FitAnswer(const json& question) {
  std::vector<GroupedRun> runs;
  for (const json& run : question.at("runs")) {
    runs.push_back({Group(run.at("group").get<std::string>()), run.at("values").get<std::vector<double>>()});
  }
  const ShiftFit fit = FitShift(runs, question.value("confidence", 0.95));
  const DetectionGoal goal{question.value("alpha", 0.05), question.value("comparisons", std::size_t{1}),
                           question.value("power", 0.8)};
  const RunsPerSide needed = RunsPerSideToDetect(RunMeanVariance(fit), question.value("shift", 0.1), goal);
  const SpreadComparison spread = CompareSpreadWithEarlier(runs);
  return {{"fit",
           {{"untested", ShiftUntestedName(fit.Untested)},
            {"baselineRuns", fit.BaselineRuns},
            {"candidateRuns", fit.CandidateRuns},
            {"earlierRuns", fit.EarlierRuns},
            {"meanValuesPerComparedRun", Number(fit.MeanValuesPerComparedRun)},
            {"gamma", Number(fit.Gamma)},
            {"withinRunVariance", Number(fit.WithinRunVariance)},
            {"betweenRunVariance", Number(fit.BetweenRunVariance)},
            {"shift", Number(fit.Shift)},
            {"baselineMean", Number(fit.BaselineMean)},
            {"candidateMean", Number(fit.CandidateMean)},
            {"standardError", Number(fit.StandardError)},
            {"df", Number(fit.DegreesOfFreedom)},
            {"t", Number(fit.T)},
            {"p", Number(fit.P)},
            {"low", Number(fit.Low)},
            {"high", Number(fit.High)}}},
          {"smallest", Number(SmallestDetectableShift(fit, goal))},
          {"runsNeeded", {{"runs", needed.Runs}, {"beyondLimit", needed.BeyondLimit}}},
          {"spread",
           {{"tested", spread.Tested},
            {"comparedMeanSquare", Number(spread.ComparedMeanSquare)},
            {"earlierMeanSquare", Number(spread.EarlierMeanSquare)},
            {"comparedDegrees", spread.ComparedDegrees},
            {"earlierDegrees", spread.EarlierDegrees},
            {"f", Number(spread.F)},
            {"p", Number(spread.P)}}}};
}

json CandidateAnswer(const std::optional<ScanCandidate>& candidate) {
  if (!candidate) return nullptr;
  return {{"start", candidate->Start},
          {"end", candidate->End},
          {"p", Number(candidate->P)},
          {"adjustedP", Number(candidate->AdjustedP)},
          {"jackknifeP", Number(candidate->JackknifeP)},
          {"jackknifeAdjustedP", Number(candidate->JackknifeAdjustedP)}};
}

json SeriesAnswer(const json& question) {
  const auto series = question.at("series").get<std::vector<double>>();
  ChangePointOptions options;
  options.MetricsSearched = question.value("metrics", std::size_t{1});
  options.MinimumSegment = question.value("minimumSegment", std::size_t{5});
  options.Confidence = question.value("confidence", 0.95);
  const SegmentScan scan = ScanSegment(series, options);
  const ChangePointSearch search = FindChangePoints(series, options);
  json changes = json::array();
  for (const ChangePoint& change : search.Changes) {
    changes.push_back({{"firstRunAfter", change.FirstRunAfter},
                       {"beforeStart", change.BeforeStart},
                       {"afterEnd", change.AfterEnd},
                       {"step", Number(change.Step)},
                       {"standardError", Number(change.StandardError)},
                       {"df", Number(change.DegreesOfFreedom)},
                       {"low", Number(change.Low)},
                       {"high", Number(change.High)},
                       {"adjustedP", Number(change.AdjustedP)},
                       {"jackknifeAdjustedP", Number(change.JackknifeAdjustedP)}});
  }
  return {{"scan",
           {{"oneChangeCandidates", scan.OneChangeCandidates},
            {"twoChangeCandidates", scan.TwoChangeCandidates},
            {"bestOneChange", CandidateAnswer(scan.BestOneChange)},
            {"bestTwoChanges", CandidateAnswer(scan.BestTwoChanges)}}},
          {"changes", changes},
          {"tooFewRuns", search.TooFewRuns}};
}

json Answer(const json& question) {
  if (question.contains("beta")) {
    const json& at = question.at("beta");
    return {{"beta", Number(RegularizedIncompleteBeta(at.at(0).get<double>(), at.at(1).get<double>(),
                                                      at.at(2).get<double>()))}};
  }
  if (question.contains("t")) {
    const double t = question.at("t").at(0).get<double>();
    const double df = question.at("t").at(1).get<double>();
    return {{"twoSidedP", Number(StudentTTwoSidedP(t, df))}, {"cdf", Number(StudentTCdf(t, df))}};
  }
  if (question.contains("quantile")) {
    const json& at = question.at("quantile");
    return {{"quantile", Number(StudentTUpperQuantile(at.at(0).get<double>(), at.at(1).get<double>()))}};
  }
  if (question.contains("f")) {
    const json& at = question.at("f");
    return {{"survival",
             Number(FSurvival(at.at(0).get<double>(), at.at(1).get<double>(), at.at(2).get<double>()))}};
  }
  if (question.contains("runs")) return FitAnswer(question);
  if (question.contains("series")) return SeriesAnswer(question);
  return json::object();
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << Answer(json::parse(line)).dump() << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
