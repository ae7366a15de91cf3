#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "compare/run_record.h"

// Detailed reports made to order, for the tests of the programs that read them.

// The document a run record was read from: format version 2 (or 1 with `version`), with every member
// the reader checks.
nlohmann::ordered_json ReportJsonOf(const RunRecord& run, int version = 2);

// A run of `metrics` (name, iterations per cycle, each cycle's seconds) on a default machine.
RunRecord FixtureRun(const std::string& source,
                     std::initializer_list<std::pair<std::string, std::vector<double>>> metrics,
                     std::int64_t iterations = 1);

// Adds an agent to the run, correlated with each named metric in `correlatedCycles` cycles.
void AddAgent(RunRecord& run, std::uint32_t processId, const std::string& image, const std::string& version,
              std::initializer_list<std::pair<std::string, std::int32_t>> correlatedCycles);
