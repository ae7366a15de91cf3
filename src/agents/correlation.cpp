/*
 * Decides which processes' activity goes with each metric's timed region. Each AgentActivity holds
 * a previous and a latest sample of clock, user time, kernel time and I/O count, and the helpers
 * turn these into whole milliseconds of processor time, percent of the interval and operations per
 * second. AttributeAgents counts, per metric and id, the cycles where the id was busy during the
 * region and, unless reportAll, clearly above its readings before and after. AccountCorrelations
 * then adds those into per-metric counts and per-id weights, and PassesAgentThreshold compares a
 * count with the number of cycles.
 */
#include "agents/correlation.h"

#include <algorithm>

namespace {

// Busy means strictly more than 20 percent of one processor over the interval (user plus kernel),
// or strictly more than 100 I/O operations per second.
constexpr double kCpuPercentThreshold = 20.0;
constexpr double kIoRateThreshold = 100.0;
// The during reading must exceed 1.5 times both the before and the after reading: 40% during
// against 10% before and 30% after fails, since 40 is below 45.
constexpr double kStandOutFactor = 1.5;
// Processor times count in 100 ns units, 10,000 of them to the millisecond.
constexpr std::uint64_t kHundredNsPerMs = 10000;

std::uint64_t Growth(std::uint64_t latest, std::uint64_t previous) {
  // A counter lower than its previous reading counts as no growth rather than wrapping to a huge
  // unsigned value.
  return latest >= previous ? latest - previous : 0;
}

// Truncated to whole milliseconds before anything else: less than 1 ms of processor time counts as 0.
double WholeMilliseconds(std::uint64_t latest, std::uint64_t previous) {
  // Integer division: 19,999 units give 1 ms.
  const std::uint64_t wholeMs = Growth(latest, previous) / kHundredNsPerMs;
  return static_cast<double>(wholeMs);
}

double PercentOfInterval(double milliseconds, double elapsedSeconds) {
  const double intervalMs = elapsedSeconds * 1000.0;
  // A zero or negative interval gives 0 rather than a division by zero.
  return intervalMs > 0 ? milliseconds / intervalMs * 100.0 : 0.0;
}

}  // namespace

const AgentActivity& RecordOf(const ActivityMap& map, std::uint32_t processId) {
  // A missing id reads as this static default record, so callers treat absence as idle and the
  // returned reference stays valid.
  static const AgentActivity kIdle;
  auto found = map.find(processId);
  return found == map.end() ? kIdle : found->second;
}

double ElapsedSeconds(const AgentActivity& record) {
  // The sample clock's difference is divided by 1e9, so it is taken in nanoseconds.
  return static_cast<double>(Growth(record.SampleTime, record.PreviousSampleTime)) / 1e9;
}

double UserMilliseconds(const AgentActivity& record) {
  return WholeMilliseconds(record.UserTime, record.PreviousUserTime);
}

double KernelMilliseconds(const AgentActivity& record) {
  return WholeMilliseconds(record.KernelTime, record.PreviousKernelTime);
}

double CpuMilliseconds(const AgentActivity& record) {
  return UserMilliseconds(record) + KernelMilliseconds(record);
}

double CpuPercent(const AgentActivity& record) {
  const double elapsed = ElapsedSeconds(record);
  // User and kernel time are truncated separately: 1.5 ms of each over a 10 ms interval counts as
  // 1 + 1 ms, 20%, which is not busy.
  return PercentOfInterval(UserMilliseconds(record), elapsed) +
         PercentOfInterval(KernelMilliseconds(record), elapsed);
}

double IoOperationsPerSecond(const AgentActivity& record) {
  const double elapsed = ElapsedSeconds(record);
  // No interval: a record never sampled (an id missing from a map reads as all zeros) or two samples
  // on the same clock reading. Its rate is 0, not the NaN or infinity a division would give, which
  // would make every comparison of the test false or true regardless of the other intervals.
  if (elapsed <= 0) return 0.0;
  return static_cast<double>(Growth(record.IoOperations, record.PreviousIoOperations)) / elapsed;
}

bool IsBusy(const AgentActivity& record) {
  return CpuPercent(record) > kCpuPercentThreshold || IoOperationsPerSecond(record) > kIoRateThreshold;
}

double PassingWeightMs(const AgentActivity& before, const AgentActivity& during, const AgentActivity& after,
                       bool reportAll) {
  // With reportAll the weight spans all three windows; otherwise only the timed region counts.
  return reportAll ? CpuMilliseconds(before) + CpuMilliseconds(during) + CpuMilliseconds(after)
                   : CpuMilliseconds(during);
}

bool IsCorrelated(const AgentActivity& before, const AgentActivity& during, const AgentActivity& after,
                  bool reportAll) {
  const double cpuBefore = CpuPercent(before);
  const double cpuDuring = CpuPercent(during);
  const double cpuAfter = CpuPercent(after);
  const double ioBefore = IoOperationsPerSecond(before);
  const double ioDuring = IoOperationsPerSecond(during);
  const double ioAfter = IoOperationsPerSecond(after);

  const bool busy = IsBusy(during);
  // With reportAll, being busy during the region is enough, and the before and after readings are
  // not compared.
  if (reportAll) return busy;
  const bool cpuStandsOut = cpuDuring > kStandOutFactor * cpuBefore && cpuDuring > kStandOutFactor * cpuAfter;
  const bool ioStandsOut = ioDuring > kStandOutFactor * ioBefore && ioDuring > kStandOutFactor * ioAfter;
  // A before and after of zero lets any busy reading stand out on that measure.
  return busy && (cpuStandsOut || ioStandsOut);
}

AgentAttributions AttributeAgents(const std::vector<CycleResult>& cycles,
                                  const std::vector<std::wstring>& metrics, bool reportAll) {
  AgentAttributions attributions;
  const bool sampled = std::any_of(cycles.begin(), cycles.end(),
                                   [](const CycleResult& cycle) { return !cycle.Activity.empty(); });
  // When no cycle holds any activity, the result has no metric entries at all.
  if (!sampled) return attributions;
  // Entries follow the order of `metrics`, so each position in the counts matches a metric.
  for (const std::wstring& metric : metrics) attributions.Metrics.push_back({metric, {}});
  for (const CycleResult& cycle : cycles) {
    std::size_t held = 0;
    for (MetricAttribution& attributed : attributions.Metrics) {
      auto activity = cycle.Activity.find(attributed.Metric);
      if (activity == cycle.Activity.end()) continue;
      ++held;
      const MetricActivity& around = activity->second;
      for (const auto& [processId, during] : around.During) {
        if (!IsBusy(during)) continue;
        AgentAttribution& attribution = attributed.Agents[processId];
        ++attribution.BusyCycles;
        const AgentActivity& before = RecordOf(around.Before, processId);
        const AgentActivity& after = RecordOf(around.After, processId);
        if (!IsCorrelated(before, during, after, reportAll)) continue;
        ++attribution.CorrelatedCycles;
        attribution.WeightMs += PassingWeightMs(before, during, after, reportAll);
      }
    }
    // A cycle agrees only when it holds every listed metric and nothing else: one missing or one
    // extra metric clears CyclesAgree.
    if (held != metrics.size() || cycle.Activity.size() != held) attributions.CyclesAgree = false;
  }
  return attributions;
}

void AccountCorrelations(const AgentAttributions& attributions, CorrelationCounts& counts,
                         AgentWeights& weights) {
  // Adds to what counts and weights already hold; agents with no correlated cycle get no entry.
  counts.resize(attributions.Metrics.size());
  for (std::size_t position = 0; position < attributions.Metrics.size(); ++position) {
    for (const auto& [processId, attribution] : attributions.Metrics[position].Agents) {
      if (attribution.CorrelatedCycles == 0) continue;
      counts[position][processId] += attribution.CorrelatedCycles;
      weights[processId] += attribution.WeightMs;
    }
  }
}

bool PassesAgentThreshold(std::int32_t passes, std::int32_t cycleCount) {
  // The ratio is compared inclusively, so a fraction exactly equal to kAgentThreshold passes.
  return static_cast<double>(passes) / static_cast<double>(cycleCount) >= kAgentThreshold;
}
