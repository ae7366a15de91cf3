#include <algorithm>

#include "common/metric_plan.h"
#include "common/numeric.h"
#include "run/run_driver.h"

namespace {
constexpr double kSettleWaitPerFactorMs = 25.0;
constexpr std::int32_t kMinimumSettleWaitMs = 10;
}  // namespace

std::int32_t SettleWaitMs(const RunSettings& settings) {
  if (!settings.CollectAgentActivity) return 0;
  return std::max(SaturatingTruncate(settings.ScaleFactor * kSettleWaitPerFactorMs), kMinimumSettleWaitMs);
}

void WritePlan(OutputStream& out, const MetricPlan& plan, bool jsonOutput) {
  if (jsonOutput) out << "{" << EndLine;
  bool first = true;
  for (const auto& [name, count] : plan) {
    if (!first) out << ",";
    first = false;
    if (jsonOutput) out << "   \"" << name << "\":";
    out << count;
    if (jsonOutput) out << EndLine;
  }
  if (jsonOutput) out << "}";
  out << EndLine;
}
