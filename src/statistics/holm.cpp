/*
 * Holm-adjusts p-values: indices sorted stably by p, the r-th smallest (from 0) times count - r,
 * capped at 1, with a running maximum so adjusted values never fall as p rises.
 */
#include "statistics/holm.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

#include "statistics/as_double.h"

std::vector<double> HolmAdjust(const std::vector<double>& p) {
  const std::size_t count = p.size();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  std::vector<double> adjusted(count);
  double running = 0.0;
  for (std::size_t rank = 0; rank < count; ++rank) {
    const std::size_t index = order[rank];
    running = std::max(running, std::min(1.0, AsDouble(count - rank) * p[index]));
    adjusted[index] = running;
  }
  return adjusted;
}
