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
  // `arguments` are passed on ("--threads 4"). `program` is the agent's file when not the one beside this
  // test ("planted_<role>.exe"): a copy elsewhere keeps its role by keeping its file name.
  PlantedAgent(const std::wstring& role, const std::wstring& arguments = L"",
               const std::wstring& program = L"");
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
