#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win_test_support.h"

// A planted agent (planted_agent.cpp) started for a test and ended with it. It is ready, watching what
// it watches, once its constructor returns; without a process id it could not be started or never got
// ready.
class PlantedAgent {
 public:
  // `role`: scanner, process_watcher, registry_watcher, steady_burner, random_burster or idle;
  // `arguments` are passed on ("--threads 4").
  PlantedAgent(const std::wstring& role, const std::wstring& arguments = L"");
  ~PlantedAgent();
  PlantedAgent(const PlantedAgent&) = delete;
  PlantedAgent& operator=(const PlantedAgent&) = delete;

  const std::wstring& Role() const { return role_; }
  std::uint32_t ProcessId() const { return processId_; }

 private:
  std::wstring role_;
  ScopedTemporaryFile ready_;
  StartedProcess process_;
  std::uint32_t processId_ = 0;
};
