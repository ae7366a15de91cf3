#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/activity.h"
#include "common/cycle_result.h"

// Per metric of the run, in run order: process id to the number of cycles in which the agent passed.
using CorrelationCounts = std::vector<std::unordered_map<std::uint32_t, std::int32_t>>;
// Process id to processor milliseconds of the intervals in which it passed.
using AgentWeights = std::unordered_map<std::uint32_t, double>;

// The agent's record in `map`, or an idle one (all zeros) where the map has none.
const AgentActivity& RecordOf(const ActivityMap& map, std::uint32_t processId);

// Measures of one record's interval. A counter that went down between the two readings (the
// process ended, became unreadable, or its id was reused) counts as no activity.
double ElapsedSeconds(const AgentActivity& record);
double UserMilliseconds(const AgentActivity& record);
double KernelMilliseconds(const AgentActivity& record);
double CpuMilliseconds(const AgentActivity& record);
double CpuPercent(const AgentActivity& record);
double IoOperationsPerSecond(const AgentActivity& record);

// Above 20 % of a processor or 100 I/O operations a second over the record's interval.
bool IsBusy(const AgentActivity& record);

// Busy during the metric and, unless `reportAll`, standing out from the quiet intervals.
bool IsCorrelated(const AgentActivity& before, const AgentActivity& during, const AgentActivity& after,
                  bool reportAll);

// Processor milliseconds an interval that passed adds to the agent's weight: the metric's own, or with
// `reportAll` the metric's and both quiet intervals'.
double PassingWeightMs(const AgentActivity& before, const AgentActivity& during, const AgentActivity& after,
                       bool reportAll);

// One agent at one metric, over the cycles.
struct AgentAttribution {
  std::int32_t BusyCycles = 0;        // busy during the metric
  std::int32_t CorrelatedCycles = 0;  // passed the correlation test
  double WeightMs = 0;                // processor milliseconds of the intervals that passed
};

// The agents busy during one metric in some cycle, by id.
struct MetricAttribution {
  std::wstring Metric;
  std::map<std::uint32_t, AgentAttribution> Agents;
};

struct AgentAttributions {
  // One per metric of the run, in run order, when the cycles were sampled; none when they were not.
  std::vector<MetricAttribution> Metrics;
  // False when some sampled cycle holds no activity for a metric of the run, or holds some for a metric
  // that did not run: every cycle runs the same metrics, so that is a broken result. What is there is
  // still attributed, and the detailed report says so.
  bool CyclesAgree = true;
};

// Every cycle's activity around each of `metrics` (the run's, in run order) tested once, by name; the
// accounting and the detailed report both read the result.
AgentAttributions AttributeAgents(const std::vector<CycleResult>& cycles,
                                  const std::vector<std::wstring>& metrics, bool reportAll);

// The accounting's tallies from the attributions: per metric the cycles each agent passed in (agents
// that never passed have no entry), and each agent's weight over all metrics.
void AccountCorrelations(const AgentAttributions& attributions, CorrelationCounts& counts,
                         AgentWeights& weights);

// An agent is listed beside the metrics when it passed at one metric position in at least three
// quarters of the cycles (3 of 4, 4 of 5, 6 of 8).
inline constexpr double kAgentThreshold = 0.75;
bool PassesAgentThreshold(std::int32_t passes, std::int32_t cycleCount);
