// Runs the rank statistics on cases read as JSON lines from standard input and writes one JSON line
// of results per case, for rank_statistics_match_scipy.py to compare with scipy and statsmodels.
//   {"x": [...], "y": [...], "confidence": 0.95}  ->  {"mannWhitney": {...}, "shift": {...}}
//   {"groups": [[...], ...]}                       ->  {"kruskalWallis": {...}}
//   {"holm": [...]}                                ->  {"holm": [...]}
//   {"smallestTwoSidedP": [n, m]}                  ->  {"smallestTwoSidedP": p}
//   {"countPerSideToReach": [alpha, comparisons]}  ->  {"countPerSideToReach": n}
//   {"fisherGreater": [after, afterTotal, before, beforeTotal]}  ->  {"fisherGreater": p}
// Infinite interval ends are written as the strings "-inf" and "inf" (JSON has no infinity).
#include <cmath>
#include <cstddef>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "statistics/distributions.h"
#include "statistics/fisher_exact.h"
#include "statistics/hodges_lehmann.h"
#include "statistics/holm.h"
#include "statistics/kruskal_wallis.h"
#include "statistics/mann_whitney.h"

namespace {

using nlohmann::json;

json Number(double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return value;
}

json Answer(const json& question) {
  json answer = json::object();
  if (question.contains("x")) {
    const auto x = question.at("x").get<std::vector<double>>();
    const auto y = question.at("y").get<std::vector<double>>();
    const double confidence = question.value("confidence", 0.95);
    const MannWhitneyResult test = MannWhitney(x, y);
    answer["mannWhitney"] = {{"u", test.U}, {"p", test.P}, {"method", RankTestMethodName(test.Method)}};
    const ShiftEstimate shift = HodgesLehmannShift(x, y, confidence);
    answer["shift"] = {{"estimate", shift.Estimate},
                       {"low", Number(shift.Low)},
                       {"high", Number(shift.High)},
                       {"achievedConfidence", shift.AchievedConfidence},
                       {"method", RankTestMethodName(shift.Method)}};
  }
  if (question.contains("groups")) {
    const KruskalWallisResult result =
        KruskalWallis(question.at("groups").get<std::vector<std::vector<double>>>());
    answer["kruskalWallis"] = {{"h", result.H}, {"p", result.P}, {"groups", result.Groups}};
  }
  if (question.contains("holm")) answer["holm"] = HolmAdjust(question.at("holm").get<std::vector<double>>());
  if (question.contains("smallestTwoSidedP")) {
    const json& sizes = question.at("smallestTwoSidedP");
    answer["smallestTwoSidedP"] =
        SmallestTwoSidedP(sizes.at(0).get<std::size_t>(), sizes.at(1).get<std::size_t>());
  }
  if (question.contains("countPerSideToReach")) {
    const json& goal = question.at("countPerSideToReach");
    answer["countPerSideToReach"] =
        CountPerSideToReach(goal.at(0).get<double>(), goal.at(1).get<std::size_t>());
  }
  if (question.contains("fisherGreater")) {
    const json& counts = question.at("fisherGreater");
    answer["fisherGreater"] =
        FisherExactGreaterP(counts.at(0).get<std::int64_t>(), counts.at(1).get<std::int64_t>(),
                            counts.at(2).get<std::int64_t>(), counts.at(3).get<std::int64_t>());
  }
  return answer;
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
