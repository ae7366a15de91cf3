#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/activity.h"
#include "common/cycle_result.h"

// Per metric position: process id to the number of cycles in which the agent passed.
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

// Tallies every cycle's metric positions into `counts` (sized to the first cycle's metric runs)
// and `weights`.
void AccountCorrelations(const std::vector<CycleResult>& cycles, bool reportAll, CorrelationCounts& counts,
                         AgentWeights& weights);
