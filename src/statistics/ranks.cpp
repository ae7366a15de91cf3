/*
 * Ranks the values of several groups together: RankPooled tags each value with its group, sorts
 * the pairs and walks each run of equal values, crediting the run's midrank to each member's group
 * sum.
 */
#include "statistics/ranks.h"

#include <algorithm>
#include <utility>

#include "statistics/as_double.h"

bool HasTies(const std::vector<double>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

GroupRanks RankPooled(const std::vector<const std::vector<double>*>& groups) {
  std::vector<std::pair<double, std::size_t>> pooled;  // value, group
  for (std::size_t group = 0; group < groups.size(); ++group) {
    for (const double value : *groups[group]) pooled.emplace_back(value, group);
  }
  std::sort(pooled.begin(), pooled.end());
  GroupRanks ranks;
  ranks.RankSums.assign(groups.size(), 0.0);
  ranks.Total = pooled.size();
  for (std::size_t start = 0; start < pooled.size();) {
    std::size_t end = start + 1;
    while (end < pooled.size() && pooled[end].first == pooled[start].first) ++end;
    // Positions start+1 .. end share their mean rank.
    const double midrank = AsDouble(start + 1 + end) / 2.0;
    // A run at start 3 and end 6 spans positions 4 to 6, so each of its three values adds
    // (3+1+6)/2 = 5 to its group, and t = 3 adds 27 - 3 = 24 to TieTerm.
    for (std::size_t i = start; i < end; ++i) ranks.RankSums[pooled[i].second] += midrank;
    const double t = AsDouble(end - start);
    ranks.TieTerm += t * t * t - t;
    start = end;
  }
  return ranks;
}
