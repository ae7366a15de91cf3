#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "compare/reading/run_record.h"
#include "compare/reading/utc_time.h"  // the runs' starts, checked for the tables

// A fleet's detailed reports as four tables of newline-delimited JSON (one object a line), which
// DuckDB, Spark and warehouses read as they are; docs/fleet.md lists every column with its type:
//   runs    one row per document: its format and program versions, the run's settings, the machine;
//   cycles  one row per document, metric and cycle;
//   agents  one row per document, agent and metric the agent was busy in;
//   run_metrics  one row per document and metric with a time: the run's median time per iteration, with
//           the endpoint (the folder the document was found in, as the user named it) and the machine's
//           class.
// Every row starts with the document's source path and the day its run started (UTC). The path, as
// the platform lays documents out ("endpoint/date.json"), is what joins a row to its endpoint: the
// report itself names no machine. The day is what the tables are partitioned by.

// The tables, in the order their rows are written, and their files' names in the folder.
inline constexpr const char* kFleetTables[] = {"runs", "cycles", "agents", "run_metrics"};
inline constexpr std::string_view kFleetTableSuffix = ".ndjson";
// Each table is written under a longer name of its own, "NAME.ndjson.<16 hex digits>.partial", and
// renamed once every document has been read, so that an export cut short never leaves a table that
// looks complete, and two exports into one folder never write the same file.
inline constexpr std::string_view kFleetPartialSuffix = ".partial";

// One document's rows, each line ending in "\n".
struct FleetRows {
  std::string Runs;
  std::string Cycles;
  std::string Agents;
  std::string RunMetrics;
  std::size_t RunRows = 0;
  std::size_t CycleRows = 0;
  std::size_t AgentRows = 0;
  std::size_t RunMetricRows = 0;
};

// What one document's rows came to.
struct FleetRowCounts {
  std::size_t RunRows = 0;
  std::size_t CycleRows = 0;
  std::size_t AgentRows = 0;
  std::size_t RunMetricRows = 0;
  bool Stopped = false;  // the writer refused a piece: the rows are not all written
};

// Takes a piece of one table's rows (kFleetTables' index, whole lines); false when it cannot be written.
using FleetRowWriter = std::function<bool(std::size_t table, std::string_view rows)>;

// Makes one document's rows and hands them to `write` in pieces of about 64 KiB as they are made, table
// by table, so that memory does not grow with the document's cycles or agents. A document the tables
// cannot hold is found before any row is made, and none is handed on: the answer is then why,
// "<what> (at <JSON path>)".
Outcome<FleetRowCounts> WriteFleetRows(const RunRecord& run, const std::string& source,
                                       const std::string& endpoint, const FleetRowWriter& write);

// The rows of one document read by ReadReport, whole (for the tests and the fuzzer), or why the tables
// cannot hold it; `source` is its path in the tables, `endpoint` the folder it was found in as the user
// named it (never anything the document says).
Outcome<FleetRows> FleetRowsOf(const RunRecord& run, const std::string& source,
                               const std::string& endpoint = "");

// The folder a document was found in, as the user named it: its path as named less its file name
// ("fleet/endpoint-042" for "fleet/endpoint-042/2026-12-04.json"; "." for a file named alone).
std::string EndpointOf(const std::string& namedPath);

// The class of machine and settings a run's metric ran in, by which runs are judged against their
// peers: the processor's model, its logical processors, the Windows version, the emulation layer, the
// mode, the iterations a cycle (or the duration the counts were fitted to), and low priority or no
// sampling where so ("AMD EPYC / 2 logical processors / Windows 6.1.7601 / Wine 8.0 / normal mode /
// 1 iteration a cycle"); a version-1 document names no model ("processor not named") and no layer
// ("emulation not recorded").
std::string MachineClass(const RunRecord& run, const MetricRecord& metric);

// The random part of a temporary table's name: 16 hex digits (64 bits), drawn afresh for every name.
std::string FleetTemporarySuffix();

struct FleetExport {
  std::size_t Read = 0;  // documents read, every file the inputs name
  std::size_t Exported = 0;
  std::size_t Skipped = 0;     // each named on the error stream, none of its rows written
  std::size_t Again = 0;       // another document's run again: named, its rows written once
  bool InputMissing = false;   // an input that does not exist, names no report, or a folder not read whole
  bool TablesWritten = false;  // the four tables are in the folder under their own names
  bool TablesFailed = false;   // they could not be written: none replaced (unless a rename failed)
  std::size_t RunRows = 0;
  std::size_t CycleRows = 0;
  std::size_t AgentRows = 0;
  std::size_t RunMetricRows = 0;
};

// Reads the reports `inputs` name (files, or folders read recursively) one at a time and writes their
// rows into the tables in `folder`, made if missing; tables already there are replaced at the end. A
// document that is not a report, or whose figures the columns cannot hold, is named on `err` with what
// is wrong and left out whole. Ends with one line on `out` counting the documents and rows. An export
// that exported no document replaces nothing (says so on `err`). When the tables cannot be written,
// says so on `err` and removes its temporary files: the tables there were stay (all four, unless
// renaming one of the new ones in place failed, which is named). `temporarySuffixes` makes the random
// part of each temporary file's name (the tests choose it; by default 64 random bits). With a
// `pseudonymKey`, the rows carry the endpoints' and documents' pseudonyms (FleetNamesOf) instead of
// their names.
FleetExport ExportFleet(const std::string& folder, const std::vector<std::string>& inputs, std::ostream& out,
                        std::ostream& err, const std::function<std::string()>& temporarySuffixes = {},
                        const std::string& pseudonymKey = "");
