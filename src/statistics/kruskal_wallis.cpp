#include "statistics/kruskal_wallis.h"

#include "statistics/as_double.h"
#include "statistics/distributions.h"
#include "statistics/ranks.h"

KruskalWallisResult KruskalWallis(const std::vector<std::vector<double>>& groups) {
  std::vector<const std::vector<double>*> compared;
  for (const auto& group : groups) {
    if (!group.empty()) compared.push_back(&group);
  }
  KruskalWallisResult result;
  result.Groups = compared.size();
  if (compared.size() < 2) return result;
  const GroupRanks ranks = RankPooled(compared);
  const double total = AsDouble(ranks.Total);
  const double tieCorrection = 1.0 - ranks.TieTerm / (total * total * total - total);
  if (!(tieCorrection > 0.0)) return result;  // every value tied
  // 12 / (N (N + 1)) sum n_g (mean rank_g - (N + 1) / 2)^2: the same H as the textbook's
  // 12 / (N (N + 1)) sum R_g^2 / n_g - 3 (N + 1), without its cancellation when H is small.
  double spread = 0.0;
  for (std::size_t g = 0; g < compared.size(); ++g) {
    const double size = AsDouble(compared[g]->size());
    const double offset = ranks.RankSums[g] / size - (total + 1.0) / 2.0;
    spread += size * offset * offset;
  }
  result.H = 12.0 / (total * (total + 1.0)) * spread / tieCorrection;
  result.P = ChiSquareSurvival(result.H, AsDouble(compared.size() - 1));
  return result;
}
