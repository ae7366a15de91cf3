/*
 * Builds iteration plans from the catalogue. Each metric gets its normal or detection base count
 * times a factor, truncated and raised to at least 1, so a factor of 0 gives 1 everywhere.
 */
#include "planning/iteration_plan.h"

#include "common/metric_catalogue.h"
#include "common/numeric.h"

std::int32_t ScaleCount(std::int32_t baseCount, double factor) {
  const std::int32_t count = SaturatingTruncate(static_cast<double>(baseCount) * factor);
  return count <= 0 ? 1 : count;
}

MetricPlan BuildMetricPlan(bool detectionMode, double factor) {
  MetricPlan plan;
  for (const MetricDefinition& row : kMetricCatalogue) {
    plan.emplace(row.Name, ScaleCount(detectionMode ? row.DetectionCount : row.NormalCount, factor));
  }
  return plan;
}
