#pragma once

#include <cstddef>
#include <vector>

// Ranking shared by the rank statistics: the pooled values of several groups ranked together, each
// run of equal values given the mean of the ranks it spans (its midrank), and the tie groups' term
// that corrects a rank statistic's variance for them.

struct GroupRanks {
  std::vector<double> RankSums;  // per group, midranks of the pooled values
  double TieTerm = 0;            // of the pooled values: sum(t^3 - t) over the groups of t equal values
  std::size_t Total = 0;
};

GroupRanks RankPooled(const std::vector<const std::vector<double>*>& groups);

// Whether ascending `sorted` holds a value twice.
bool HasTies(const std::vector<double>& sorted);
