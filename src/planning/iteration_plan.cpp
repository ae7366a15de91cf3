#include "planning/iteration_plan.h"

#include <array>

#include "common/metric_names.h"
#include "common/numeric.h"

namespace {

struct BaseCount {
  const wchar_t* Name;
  std::int32_t Normal;
  std::int32_t Detection;
};

constexpr std::array<BaseCount, kCatalogueSize> kBaseCounts = {{
    {metric_names::kDiskSeq, 1, 25000},
    {metric_names::kDiskRand, 1, 25000},
    {metric_names::kLoadDll, 1, 2500},
    {metric_names::kCreateFile, 1, 25000},
    {metric_names::kOpenHandle, 100, 500000},
    {metric_names::kMemory, 1, 5000},
    {metric_names::kRegReadHklm, 100, 500000},
    {metric_names::kRegWriteHkcu, 100, 250000},
    {metric_names::kRegWriteHklm, 100, 250000},
    {metric_names::kUdpSend, 1, 250000},
    {metric_names::kCreateProcess, 1, 125},
    {metric_names::kCreateWindow, 1, 250},
    {metric_names::kMessageDispatch, 1, 250000},
    {metric_names::kCreateThread, 1, 20000},
}};

}  // namespace

std::int32_t ScaleCount(std::int32_t baseCount, double factor) {
  const std::int32_t count = SaturatingTruncate(static_cast<double>(baseCount) * factor);
  return count <= 0 ? 1 : count;
}

MetricPlan BuildMetricPlan(bool detectionMode, double factor) {
  MetricPlan plan;
  for (const BaseCount& row : kBaseCounts) {
    plan.emplace(row.Name, ScaleCount(detectionMode ? row.Detection : row.Normal, factor));
  }
  return plan;
}
