#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "common/metric_catalogue.h"
#include "common/metric_plan.h"

// The fourteen metrics the fixed forms and the dry run have always listed: the catalogue's rows with a
// fixed-form key, in run order. Tests of recorded bytes and counts are written over these, so that a
// metric added to the catalogue leaves them as they are; where a new metric goes is checked apart.
inline std::vector<std::wstring> FixedFormMetrics() {
  std::vector<std::wstring> names;
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (row.FixedFormKey != 0) names.emplace_back(row.Name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The catalogue's metrics added after the fourteen (no fixed-form key), in run order.
inline std::vector<std::wstring> AddedMetrics() {
  std::vector<std::wstring> names;
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (row.FixedFormKey == 0) names.emplace_back(row.Name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `plan` without the metrics added after the fourteen.
inline MetricPlan FixedFormPlan(MetricPlan plan) {
  for (const std::wstring& name : AddedMetrics()) plan.erase(name);
  return plan;
}
