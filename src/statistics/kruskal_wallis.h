#pragma once

#include <cstddef>
#include <vector>

// Whether several samples come from one distribution, on their ranks. The comparison asks it of the
// cycles of each report on one side: reports that differ among themselves far more than their cycles
// do. Every sample holds finite values only.

struct KruskalWallisResult {
  double H = 0;  // corrected for ties
  double P = 1;
  std::size_t Groups = 0;  // the non-empty groups compared; degrees of freedom Groups - 1
};

// Kruskal-Wallis H test: H from the midranks of the pooled values, divided by 1 - sum(t^3 - t) /
// (N^3 - N) for the ties, and p = P(chi-square with Groups - 1 degrees of freedom >= H). Empty groups
// are left out; fewer than two groups left, or every value equal: H = 0, p = 1.
KruskalWallisResult KruskalWallis(const std::vector<std::vector<double>>& groups);
