#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "compare/reading/run_record.h"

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

// The two sides the forms' tests share, two reports each of five cycles. Every run setting takes a set
// of values of its own on each side (some mixed within a side), and so do the machines; CreateProcess
// is some 7 % slower in the candidate (ten values against ten, none twice: the exact test), Memory the
// same on both sides (a change of exactly 0), CreateFile a little apart, and UDPSend run by the
// baseline only (not compared). Two baseline agents correlate with Memory, the smaller share first by
// image; a new agent without a file version correlates with the candidate's CreateProcess.
struct ReportPair {
  std::vector<RunRecord> Baseline;
  std::vector<RunRecord> Candidate;
};
ReportPair FormsPair();
