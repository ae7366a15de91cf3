#include "activity_builders.h"

namespace {
constexpr std::uint64_t kNsPerMs = 1000000;
constexpr std::uint64_t kHundredNsPerMs = 10000;
}  // namespace

AgentActivity Interval(double intervalMs, double cpuMs, std::uint64_t ioOps, double kernelMs) {
  AgentActivity record;
  record.PreviousSampleTime = 5 * kNsPerMs;
  record.SampleTime = record.PreviousSampleTime + static_cast<std::uint64_t>(intervalMs * kNsPerMs);
  record.PreviousUserTime = 1000 * kHundredNsPerMs;
  record.UserTime = record.PreviousUserTime + static_cast<std::uint64_t>(cpuMs * kHundredNsPerMs);
  record.PreviousKernelTime = 7;
  record.KernelTime = 7 + static_cast<std::uint64_t>(kernelMs * kHundredNsPerMs);
  record.PreviousIoOperations = 50;
  record.IoOperations = 50 + ioOps;
  return record;
}

AgentActivity Percent(double percent) { return Interval(100.0, percent); }

CycleResult Cycle(const std::vector<std::pair<std::wstring, double>>& times,
                  const std::vector<std::vector<AgentAt>>& activity) {
  CycleResult cycle;
  for (const auto& [name, seconds] : times) cycle.Times[name] = seconds;
  for (std::size_t i = 0; i < activity.size() && i < times.size(); ++i) {
    MetricActivity& around = cycle.Activity[times[i].first];
    for (const AgentAt& agent : activity[i]) {
      around.Before[agent.Id] = Percent(agent.Before);
      around.During[agent.Id] = Percent(agent.During);
      around.After[agent.Id] = Percent(agent.After);
    }
  }
  return cycle;
}
