#include "statistics/kruskal_wallis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Expected figures are worked by hand from the definitions in the header (the workings are in the
// comments); tests/oracle checks the same functions against scipy and statsmodels on many more cases.

namespace {

TEST(KruskalWallis, WorkedExamples) {
  // 1 3 5 7 9 against 2 4 6 8 10: rank sums 25 and 30, H = 12 / 110 (625 + 900) / 5 - 33 = 3 / 11;
  // one degree of freedom: p = erfc(sqrt(H / 2)).
  const KruskalWallisResult two = KruskalWallis({{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}});
  EXPECT_EQ(two.Groups, 2U);
  EXPECT_NEAR(two.H, 3.0 / 11.0, 1e-14);
  EXPECT_NEAR(two.P, std::erfc(std::sqrt(3.0 / 22.0)), 1e-14);

  // Pooled 1 2 2 2 3 3 3 4 5 (N = 9): midranks 1, 3, 6, 8, 9; rank sums 7, 9, 29 over sizes 3, 2, 4;
  // sum n (mean rank - 5)^2 = 64/3 + 1/2 + 81/4 = 42.0833...; times 12 / 90 is 5.6111...; ties 3 and 3
  // correct by 1 - 48 / 720, H = 6.0119...; two degrees of freedom: p = exp(-H / 2).
  const KruskalWallisResult tied = KruskalWallis({{1, 2, 2}, {2, 3}, {3, 3, 4, 5}});
  const double h = 12.0 / 90.0 * (64.0 / 3.0 + 0.5 + 81.0 / 4.0) / (1.0 - 48.0 / 720.0);
  EXPECT_EQ(tied.Groups, 3U);
  EXPECT_NEAR(tied.H, h, 1e-13);
  EXPECT_NEAR(tied.P, std::exp(-h / 2.0), 1e-14);
  EXPECT_NEAR(tied.P, 0.049491597021841596, 1e-13);
}

TEST(KruskalWallis, EmptyGroupsLeftOutAndNoEvidenceGivesOne) {
  const KruskalWallisResult withEmpty = KruskalWallis({{}, {1, 3, 5, 7, 9}, {}, {2, 4, 6, 8, 10}});
  EXPECT_EQ(withEmpty.Groups, 2U);
  EXPECT_NEAR(withEmpty.H, 3.0 / 11.0, 1e-14);

  const std::vector<std::vector<double>> noEvidence[] = {
      {}, {{1, 2, 3}}, {{1, 2, 3}, {}}, {{4, 4}, {4}, {4, 4, 4}}};
  for (const auto& groups : noEvidence) {
    const KruskalWallisResult result = KruskalWallis(groups);
    EXPECT_EQ(result.H, 0.0);
    EXPECT_EQ(result.P, 1.0);
  }
}

}  // namespace
