#include "compare/fleet/fleet_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#if defined(__linux__)
#include <sys/resource.h>

#include <csignal>
#endif

#include "compare/command/compare_command.h"
#include "compare/fleet/exclusive_file.h"
#include "compare/reading/report_files.h"
#include "report_fixtures.h"
#include "scratch_folder.h"

namespace {

// A path named on the command line as the tables and messages name it: "/" between its parts, on
// Windows too.
std::string Named(std::string_view path) {
  std::string named(path);
#if defined(_WIN32)
  std::replace(named.begin(), named.end(), '\\', '/');
#endif
  return named;
}

using json = nlohmann::ordered_json;  // members in the order the rows have them

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each table's columns as docs/fleet.md gives them to DuckDB's read_json: the schema the rows must have.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> DocumentedColumns() {
  const std::string page = ReadText(std::string(METRICS_DOCS_DIR) + "/fleet.md");
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> columns;
  for (const char* table : kFleetTables) {
    const std::size_t call = page.find("read_json('" + std::string(table) + ".ndjson'");
    const std::size_t open = page.find('{', call);
    const std::string list = page.substr(open, page.find('}', open) - open);
    const std::regex column("(\\w+): '([^']+)'");
    for (std::sregex_iterator it(list.begin(), list.end(), column), end; it != end; ++it)
      columns[table].emplace_back((*it)[1], (*it)[2]);
  }
  return columns;
}

std::vector<json> Lines(const std::string& text) {
  std::vector<json> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
  return rows;
}

struct Tables {
  std::vector<json> Runs, Cycles, Agents, RunMetrics;
};

Tables Parsed(const FleetRows& rows) {
  return {Lines(rows.Runs), Lines(rows.Cycles), Lines(rows.Agents), Lines(rows.RunMetrics)};
}

// A version-2 run of two metrics with a cycle that has no time, the program's own processor time, one
// agent the document names and one busy process it does not.
RunRecord VersionTwoRun() {
  RunRecord run = FixtureRun("x", {{"CreateFile", {0.001, 0.002, 0.0015}}, {"Memory", {0.5, 0.6, 0.55}}}, 4);
  run.Metrics[0].CycleSeconds[1].reset();
  run.Metrics[1].OwnUserSeconds = {0.01, 0.02, std::nullopt};
  run.Metrics[1].OwnKernelSeconds = {0.0, 0.03, 0.04};
  AddAgent(run, 1212, "C:\\Program Files\\Example\\agent.exe", "4.2.0.0", {{"CreateFile", 2}, {"Memory", 3}});
  run.Metrics[1].Agents.push_back({77, 1, 0, 0.0});
  run.EmulationLayer = "Wine 8.0";
  run.Warnings = {{"metric-varies", "..."}, {"emulated", "..."}};
  return run;
}

RunRecord VersionOneRun() {
  RunRecord run = VersionTwoRun();
  run.Agents[0].FileVersion.reset();  // what version 1 does not carry, as the reader leaves it
  run.Agents[0].OwnerKind.reset();
  run.Metrics[1].OwnUserSeconds.clear();
  run.Metrics[1].OwnKernelSeconds.clear();
  const ReadOutcome read = ReadReport(ReportJsonOf(run, 1).dump(), "old.json");
  EXPECT_TRUE(read.Ok()) << read.Error();
  return read.Ok() ? read.Value() : RunRecord{};
}

TEST(IsUtcTime, TheProgramsOwnFormOnADateThatExists) {
  const std::pair<const char*, bool> cases[] = {
      {"2026-12-13T03:53:48.594Z", true},
      {"2024-02-29T23:59:59.999Z", true},
      {"2000-02-29T00:00:00.000Z", true},
      {"2026-02-29T00:00:00.000Z", false},
      {"1900-02-29T00:00:00.000Z", false},
      {"2026-04-31T00:00:00.000Z", false},
      {"2026-13-01T00:00:00.000Z", false},
      {"2026-00-01T00:00:00.000Z", false},
      {"2026-12-00T00:00:00.000Z", false},
      {"2026-12-13T24:00:00.000Z", false},
      {"2026-12-13T03:60:48.594Z", false},
      {"2026-12-13T03:53:60.594Z", false},
      {"2026-12-13T03:53:48.594", false},
      {"2026-12-13T03:53:48Z", false},
      {"2026-12-13 03:53:48.594Z", false},
      {"2026-12-13T03:53:48.59Z", false},
      {"2026-12-13T03:53:48.5944Z", false},
      {"2026-1a-13T03:53:48.594Z", false},
      {"0000-01-01T00:00:00.000Z", false},
      {"", false},
      {"yesterday", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsUtcTime(text), valid) << text;
}

// Every row has the documented columns, in their order, each null or of its column's JSON type.
TEST(FleetRowsOf, RowsHaveTheDocumentedColumnsInOrderAndTypes) {
  const auto columns = DocumentedColumns();
  ASSERT_EQ(columns.size(), 4U);
  auto ofType = [](const json& value, const std::string& type) {
    if (value.is_null()) return true;
    if (type == "VARCHAR") return value.is_string();
    if (type == "DATE") return value.is_string() && value.get<std::string>().size() == 10;
    if (type == "TIMESTAMP") return value.is_string() && IsUtcTime(value.get<std::string>());
    if (type == "DOUBLE") return value.is_number();
    if (type == "BIGINT") return value.is_number_integer();
    if (type == "BOOLEAN") return value.is_boolean();
    if (type == "VARCHAR[]") {
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const json& item) { return item.is_string(); });
    }
    return false;
  };
  for (const RunRecord& run : {VersionTwoRun(), VersionOneRun()}) {
    const Tables tables = Parsed(FleetRowsOf(run, "endpoint-1/2026-12-13.json").Value());
    const std::pair<const char*, const std::vector<json>*> all[] = {{"runs", &tables.Runs},
                                                                    {"cycles", &tables.Cycles},
                                                                    {"agents", &tables.Agents},
                                                                    {"run_metrics", &tables.RunMetrics}};
    for (const auto& [table, rows] : all) {
      ASSERT_FALSE(rows->empty()) << table;
      for (const json& row : *rows) {
        std::vector<std::string> names;
        for (const auto& member : row.items()) names.push_back(member.key());
        const auto& documented = columns.at(table);
        ASSERT_EQ(names.size(), documented.size()) << table << ": " << row.dump();
        for (std::size_t i = 0; i < names.size(); ++i) {
          EXPECT_EQ(names[i], documented[i].first) << table;
          EXPECT_TRUE(ofType(row[names[i]], documented[i].second))
              << table << "." << names[i] << " = " << row[names[i]].dump();
        }
      }
    }
  }
}

// What a row says, for documents of both versions: where each figure comes from, and the nulls of
// what a document does not carry.
TEST(FleetRowsOf, EachFigureFromItsPlaceAndNullsWhereADocumentCarriesNothing) {
  const Tables two = Parsed(FleetRowsOf(VersionTwoRun(), "endpoint-1/2026-12-13.json").Value());
  const Tables one = Parsed(FleetRowsOf(VersionOneRun(), "legacy/old.json").Value());
  ASSERT_EQ(two.Runs.size(), 1U);
  ASSERT_EQ(two.Cycles.size(), 6U);  // 2 metrics x 3 cycles, the one without a time included
  ASSERT_EQ(two.Agents.size(), 3U);  // the agent in both metrics, the unnamed process in one
  ASSERT_EQ(one.Cycles.size(), 6U);
  ASSERT_EQ(one.Agents.size(), 3U);
  struct Case {
    const char* what;
    const json& row;
    const char* column;
    json expected;
  };
  const Case cases[] = {
      {"the source as given", two.Runs[0], "source", "endpoint-1/2026-12-13.json"},
      {"the run's day", two.Runs[0], "day", "2026-12-13"},
      {"the start", two.Runs[0], "start", "2026-12-13T04:00:00.000Z"},
      {"arguments as a list", two.Runs[0], "arguments", json::array({"C:", "-stats"})},
      {"cycles per metric", two.Runs[0], "cycle_count", 3},
      {"emulated with a layer", two.Runs[0], "emulated", true},
      {"the layer", two.Runs[0], "emulation_layer", "Wine 8.0"},
      {"warning codes", two.Runs[0], "warning_codes", json::array({"metric-varies", "emulated"})},
      {"metrics", two.Runs[0], "metric_count", 2},
      {"the processor", two.Runs[0], "processor_model", "Example CPU @ 3.00GHz"},
      {"the guard's wait", two.Runs[0], "guard_wait_seconds", 0},
      {"a cycle's seconds", two.Cycles[2], "seconds", 0.0015 * 4},
      {"its iterations", two.Cycles[2], "iterations", 4},
      {"its index", two.Cycles[2], "cycle_index", 2},
      {"seconds per iteration", two.Cycles[2], "seconds_per_iteration", 0.0015 * 4 / 4},
      {"a cycle without a time", two.Cycles[1], "seconds", nullptr},
      {"and without a time per iteration", two.Cycles[1], "seconds_per_iteration", nullptr},
      {"the second metric's cycles follow", two.Cycles[4], "metric", "Memory"},
      {"own user time", two.Cycles[4], "own_user_seconds", 0.02},
      {"own kernel time", two.Cycles[4], "own_kernel_seconds", 0.03},
      {"own time not a number", two.Cycles[5], "own_user_seconds", nullptr},
      {"no own time without sampling figures", two.Cycles[0], "own_user_seconds", nullptr},
      {"an agent's metric", two.Agents[0], "metric", "CreateFile"},
      {"its image", two.Agents[0], "image", "C:\\Program Files\\Example\\agent.exe"},
      {"its version", two.Agents[0], "file_version", "4.2.0.0"},
      {"its correlated cycles", two.Agents[1], "correlated_cycles", 3},
      {"its weight", two.Agents[1], "weight_seconds", 0.03},
      {"its start", two.Agents[1], "start_time", "2026-12-13T03:00:00.000Z"},
      {"its owner", two.Agents[1], "owner_kind", "system"},
      {"the process the document does not name", two.Agents[2], "process_id", 77},
      {"has no image", two.Agents[2], "image", nullptr},
      {"nor identity", two.Agents[2], "identity", nullptr},
      {"but its busy cycles", two.Agents[2], "busy_cycles", 1},
      {"version 1: its format", one.Runs[0], "format_version", 1},
      {"version 1: no guard wait", one.Runs[0], "guard_wait_seconds", nullptr},
      {"version 1: no processor", one.Runs[0], "processor_model", nullptr},
      {"version 1: no layer", one.Runs[0], "emulation_layer", nullptr},
      {"version 1: emulation unknown", one.Runs[0], "emulated", nullptr},
      {"version 1: times as well", one.Cycles[2], "seconds", 0.0015 * 4},
      {"version 1: no own time", one.Cycles[4], "own_user_seconds", nullptr},
      {"version 1: an agent's image", one.Agents[0], "image", "C:\\Program Files\\Example\\agent.exe"},
      {"version 1: no file version", one.Agents[0], "file_version", nullptr},
      {"version 1: no owner kind", one.Agents[0], "owner_kind", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.row[c.column], c.expected) << c.what << ": " << c.row.dump();
  RunRecord windows = VersionTwoRun();
  windows.EmulationLayer.reset();
  EXPECT_EQ(Parsed(FleetRowsOf(windows, "w.json").Value()).Runs[0]["emulated"], false);
}

// Texts are written as JSON strings that read back as they were: paths with backslashes and quotes,
// control characters, UTF-8.
TEST(FleetRowsOf, TextsReadBackAsTheyWere) {
  const std::string texts[] = {"plain",
                               "C:\\Users\\%USERPROFILE%\\a \"quoted\" name.exe",
                               "line\nbreak\ttab\r",
                               std::string("nul", 4) + "\x01" + "\x1f" + "\x7f",
                               "Zürich 東京 \xF0\x9F\x98\x80",
                               ""};
  for (const std::string& text : texts) {
    RunRecord run = VersionTwoRun();
    run.Agents[0].Image = text;
    run.Arguments = {text, text};
    const Tables tables = Parsed(FleetRowsOf(run, text).Value());
    EXPECT_EQ(tables.Runs[0]["source"], text);
    EXPECT_EQ(tables.Runs[0]["arguments"][1], text);
    EXPECT_EQ(tables.Agents[0]["image"], text);
    EXPECT_EQ(tables.Cycles[5]["source"], text);
  }
}

// A time the columns cannot hold makes the document bad, with where it is.
TEST(FleetRowsOf, ATimeThatIsNoTimeMakesTheDocumentBad) {
  RunRecord start = VersionTwoRun();
  start.Start = "2026-12-13 04:00";
  EXPECT_EQ(FleetRowsOf(start, "a.json").Error(),
            "expected a time in UTC such as 2026-12-13T03:53:48.594Z (at /run/start)");
  RunRecord agent = VersionTwoRun();
  AddAgent(agent, 9, "C:\\x.exe", "1.0", {{"Memory", 1}});
  agent.Agents[1].StartTime = "yesterday";
  EXPECT_EQ(FleetRowsOf(agent, "a.json").Error(),
            "expected a time in UTC such as 2026-12-13T03:53:48.594Z (at /agents/1/startTime)");
  agent.Agents[1].StartTime.reset();  // no start time is a null, not a fault
  EXPECT_EQ(FleetRowsOf(agent, "a.json").Error(), "");
}

using ExportFolder = ScratchFolder;

struct Exported {
  int Status = -1;
  std::string Out;
  std::string Err;
};

Exported Export(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  Exported result;
  result.Status = RunCompare(arguments, "1.2.0", out, err);
  result.Out = out.str();
  result.Err = err.str();
  return result;
}

std::vector<std::string> SourcesIn(const std::filesystem::path& table) {
  std::vector<std::string> sources;
  for (const json& row : Lines(ReadText(table))) sources.push_back(row["source"].get<std::string>());
  return sources;
}

// The good documents exported, each bad one named with what is wrong and none of its rows written,
// one closing line, exit status 2; with every document good, 0.
TEST(ExportFleet, BadDocumentsAreNamedAndSkippedWholeAndTheRestExported) {
  const ExportFolder folder;
  const std::string good = ReportJsonOf(VersionTwoRun()).dump(2);
  folder.Write("fleet/endpoint-1/2026-12-13.json", good);
  folder.Write("fleet/endpoint-2/2026-12-13.json", ReportJsonOf(VersionOneRun(), 1).dump(2));
  folder.Write("fleet/endpoint-3/2026-12-13.json", good.substr(0, good.size() / 2));  // a truncated upload
  // Bad only at its last agent, which its second metric names: its run row and first rows come first.
  RunRecord late = VersionTwoRun();
  AddAgent(late, 9, "C:\\x.exe", "1.0", {{"Memory", 1}});
  late.Agents[1].StartTime = "2026-02-30T00:00:00.000Z";
  folder.Write("fleet/endpoint-4/2026-12-13.json", ReportJsonOf(late).dump(2));
  folder.Write("fleet/endpoint-4/notes.txt", "not a report, not read");
  const std::string out = folder.In("tables");

  const Exported run = Export({"export", out, folder.In("fleet")});
  EXPECT_EQ(run.Status, kCompareBadUsageOrInput);
  const std::string fleet = Utf8FromPath(folder.Path / "fleet");
  // The reader's own message for the truncated one, whatever the JSON library says of where it ends.
  const std::string truncated = "metrics-compare: " + fleet + "/endpoint-3/2026-12-13.json: not JSON (";
  ASSERT_EQ(run.Err.rfind(truncated, 0), 0U) << run.Err;
  const std::size_t second = run.Err.find('\n') + 1;
  EXPECT_NE(run.Err.rfind("): truncated, or not a detailed report\n", second), std::string::npos);
  EXPECT_EQ(run.Err.substr(second), "metrics-compare: " + fleet +
                                        "/endpoint-4/2026-12-13.json: expected a time in UTC such as "
                                        "2026-12-13T03:53:48.594Z (at /agents/1/startTime)\n");
  EXPECT_EQ(
      run.Out,
      "metrics-compare: export: 4 documents read, 2 exported, 2 skipped; rows written: 2 runs, 12 cycles, "
      "6 agents, 4 run metrics (in " +
          out + ")\n");
  const std::vector<std::string> exported = {"endpoint-1/2026-12-13.json", "endpoint-2/2026-12-13.json"};
  EXPECT_EQ(SourcesIn(folder.Path / "tables/runs.ndjson"), exported);
  for (const char* table : {"cycles.ndjson", "agents.ndjson"}) {
    std::vector<std::string> sources = SourcesIn(folder.Path / "tables" / table);
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    EXPECT_EQ(sources, exported) << table;
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path / "tables")) {
    // On Windows the export's lock is a file it leaves in the folder, by design.
    if (entry.path().filename() != ".metrics-export.lock") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"agents.ndjson", "cycles.ndjson", "run_metrics.ndjson",
                                             "runs.ndjson"}));

  const Exported clean =
      Export({"export", out, folder.In("fleet/endpoint-1"), folder.In("fleet/endpoint-2/2026-12-13.json")});
  EXPECT_EQ(clean.Status, kCompareNothingSlower) << clean.Err;
  EXPECT_EQ(clean.Err, "");
  // Tables replaced, not appended to; a file given as itself keeps the name it was given.
  EXPECT_EQ(
      SourcesIn(folder.Path / "tables/runs.ndjson"),
      (std::vector<std::string>{"2026-12-13.json", Named(folder.In("fleet/endpoint-2/2026-12-13.json"))}));

  // An input that names no report: the others exported, and the status says something was missed.
  std::filesystem::create_directories(folder.Path / "empty");
  const Exported missing =
      Export({"export", out, folder.In("fleet/endpoint-1"), folder.In("empty"), folder.In("none.json")});
  EXPECT_EQ(missing.Status, kCompareBadUsageOrInput);
  EXPECT_EQ(missing.Err, "metrics-compare: " + folder.In("empty") +
                             ": no reports found (no *.json below it)\n"
                             "metrics-compare: " +
                             folder.In("none.json") + ": no such file or folder\n");
  EXPECT_EQ(SourcesIn(folder.Path / "tables/runs.ndjson"), std::vector<std::string>{"2026-12-13.json"});
}

// Whatever the order of the inputs, one that names no report makes the status 2, and the good ones
// are exported with what their documents hold (the guard's wait of a version-2 document among it).
// A run stored twice (an upload repeated, a copy re-indented) is one run: its rows are written once,
// and the copy is named. It is no fault of the input: the status stays 0.
TEST(ExportFleet, ARunStoredTwiceIsExportedOnce) {
  const ExportFolder folder;
  const nlohmann::ordered_json report = ReportJsonOf(VersionTwoRun());
  folder.Write("fleet/endpoint-1/2026-12-13.json", report.dump(2));
  folder.Write("fleet/endpoint-1/2026-12-13-copy.json", report.dump() + "   \n");
  folder.Write("fleet/endpoint-2/2026-12-13.json", ReportJsonOf(VersionOneRun(), 1).dump(2));
  const std::string out = folder.In("tables");
  const Exported run = Export({"export", out, folder.In("fleet")});
  EXPECT_EQ(run.Status, kCompareNothingSlower);
  const std::string fleet = Utf8FromPath(folder.Path / "fleet");
  EXPECT_EQ(run.Err, "metrics-compare: " + fleet + "/endpoint-1/2026-12-13.json: the same run as " + fleet +
                         "/endpoint-1/2026-12-13-copy.json, exported once\n");
  EXPECT_EQ(run.Out,
            "metrics-compare: export: 3 documents read, 2 exported, 0 skipped, 1 the same run again; rows "
            "written: 2 runs, 12 cycles, 6 agents, 4 run metrics (in " +
                out + ")\n");
}

TEST(ExportFleet, AnInputThatNamesNoReportMakesTheStatusTwoWhereverItStands) {
  const ExportFolder folder;
  RunRecord waited = VersionTwoRun();
  waited.GuardWaitSeconds = 2.5;
  const std::string report = folder.Write("fleet/a.json", ReportJsonOf(waited).dump());
  std::filesystem::create_directories(folder.Path / "empty");
  const std::string missing = folder.In("missing.json");
  const std::string empty = folder.In("empty");
  struct Case {
    std::vector<std::string> inputs;
    int status;
  };
  const Case cases[] = {
      {{missing, report}, kCompareBadUsageOrInput},
      {{report, missing}, kCompareBadUsageOrInput},
      {{empty, report}, kCompareBadUsageOrInput},
      {{report, empty}, kCompareBadUsageOrInput},
      {{report}, kCompareNothingSlower},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"export", folder.In("tables")};
    arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
    const Exported run = Export(arguments);
    SCOPED_TRACE(c.inputs.front() + " .. " + c.inputs.back());
    EXPECT_EQ(run.Status, c.status) << run.Err;
    const std::vector<json> runs = Lines(ReadText(folder.Path / "tables/runs.ndjson"));
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0]["source"], Named(report));
    EXPECT_EQ(runs[0]["guard_wait_seconds"], 2.5);
    std::filesystem::remove_all(folder.Path / "tables");
  }
}

// The files in a folder, by name (the lock file an export leaves there on Windows aside).
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != ".metrics-export.lock") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct SeamedExport {
  FleetExport Result;
  int Status = -1;
  std::string Out;
  std::string Err;
};

// ExportFleet with the random part of the temporary names chosen by the test, one after another.
SeamedExport ExportWithSuffixes(const std::string& folder, const std::vector<std::string>& inputs,
                                std::vector<std::string> suffixes) {
  std::ostringstream out, err;
  std::size_t next = 0;
  SeamedExport run;
  run.Result = ExportFleet(folder, inputs, out, err,
                           [&suffixes, &next] { return suffixes.at(std::min(next++, suffixes.size() - 1)); });
  run.Status = ExportStatus(run.Result);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

// A table that cannot be created: status 3, the tables there were left as they were, no temporary
// file of this export left behind. A name that is taken is tried again under another suffix: only
// when every try finds it taken does the export give up.
TEST(ExportFleet, TablesThatCannotBeWrittenReplaceNothing) {
  const ExportFolder folder;
  const std::string report = folder.Write("fleet/a.json", ReportJsonOf(VersionTwoRun()).dump());
  const std::string out = folder.In("tables");
  ASSERT_EQ(Export({"export", out, report}).Status, kCompareNothingSlower);
  const std::string before = ReadText(folder.Path / "tables/runs.ndjson");
  std::filesystem::create_directories(folder.Path /
                                      "tables/cycles.ndjson.taken.partial");  // cannot be made a file

  const SeamedExport blocked = ExportWithSuffixes(out, {report}, {"free", "taken"});
  EXPECT_EQ(blocked.Status, kCompareTablesNotWritten);
  EXPECT_TRUE(blocked.Result.TablesFailed);
  EXPECT_EQ(blocked.Out, "");
  EXPECT_EQ(blocked.Err,
            "metrics-compare: " + Utf8FromPath(folder.Path / "tables/cycles.ndjson.taken.partial") +
                ": cannot be created (" + std::make_error_code(std::errc::file_exists).message() + ")\n");
  EXPECT_EQ(ReadText(folder.Path / "tables/runs.ndjson"), before);
  EXPECT_EQ(FilesIn(folder.Path / "tables"),
            (std::vector<std::string>{"agents.ndjson", "cycles.ndjson", "cycles.ndjson.taken.partial",
                                      "run_metrics.ndjson", "runs.ndjson"}));

  // Taken once, then free: the export goes on under the next name.
  const SeamedExport retried = ExportWithSuffixes(out, {report}, {"taken", "free"});
  EXPECT_EQ(retried.Status, kCompareNothingSlower) << retried.Err;
  EXPECT_EQ(FilesIn(folder.Path / "tables"),
            (std::vector<std::string>{"agents.ndjson", "cycles.ndjson", "cycles.ndjson.taken.partial",
                                      "run_metrics.ndjson", "runs.ndjson"}));

  const Exported nowhere = Export({"export", folder.In("fleet/a.json/tables"), report});  // under a file
  EXPECT_EQ(nowhere.Status, kCompareTablesNotWritten);
  EXPECT_NE(nowhere.Err.find(": the folder for the tables cannot be made ("), std::string::npos)
      << nowhere.Err;
}

// A link planted where the export will write a table (a name it was made to guess) is not written
// through: the file it points to is untouched, the link stays, and the table is written under another
// name and renamed into place.
TEST(ExportFleet, ALinkPlantedAtATemporaryNameIsNotFollowed) {
  const ExportFolder folder;
  const std::string report = folder.Write("fleet/a.json", ReportJsonOf(VersionTwoRun()).dump());
  const std::string victim = folder.Write("victim.txt", "not to be touched\n");
  std::filesystem::create_directories(folder.Path / "tables");
  for (const char* table : {"runs", "cycles", "agents"}) {
    std::error_code error;
    std::filesystem::create_symlink(
        victim, folder.Path / "tables" / (std::string(table) + ".ndjson.guessed.partial"), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  }
  const SeamedExport run = ExportWithSuffixes(folder.In("tables"), {report}, {"guessed", "own"});
  EXPECT_EQ(run.Status, kCompareNothingSlower) << run.Err;
  EXPECT_EQ(ReadText(victim), "not to be touched\n");
  EXPECT_EQ(SourcesIn(folder.Path / "tables/runs.ndjson"), std::vector<std::string>{report});
  for (const char* table : {"runs", "cycles", "agents"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path / "tables" /
                                            (std::string(table) + ".ndjson.guessed.partial")));
    EXPECT_FALSE(
        std::filesystem::exists(folder.Path / "tables" / (std::string(table) + ".ndjson.own.partial")));
  }
}

// Two exports into one folder at once never mix their tables: a second export started while the first
// holds its temporary tables (from the first's choice of its second name) stops at once with status 3,
// and the first runs to its end. The tables are all the first's, and nothing else is left.
TEST(ExportFleet, TwoExportsIntoOneFolderAtOnceNeverMix) {
  const ExportFolder folder;
  const std::string first = folder.Write("fleet/first.json", ReportJsonOf(VersionTwoRun()).dump());
  const std::string second = folder.Write("fleet/second.json", ReportJsonOf(VersionTwoRun()).dump());
  const std::string out = folder.In("tables");
  int names = 0;
  int secondStatus = -1;
  std::ostringstream out1, err1, out2, err2;
  const FleetExport result = ExportFleet(out, {first}, out1, err1, [&] {
    if (++names == 2) secondStatus = ExportStatus(ExportFleet(out, {second}, out2, err2));
    return FleetTemporarySuffix();
  });
  EXPECT_EQ(secondStatus, kCompareTablesNotWritten) << err2.str();
  EXPECT_EQ(err2.str(),
            "metrics-compare: " + out + ": another export is writing its tables there: none replaced\n");
  EXPECT_EQ(ExportStatus(result), kCompareNothingSlower) << err1.str();
  EXPECT_EQ(SourcesIn(folder.Path / "tables/runs.ndjson"), std::vector<std::string>{Named(first)});
  EXPECT_EQ(FilesIn(folder.Path / "tables"), (std::vector<std::string>{"agents.ndjson", "cycles.ndjson",
                                                                       "run_metrics.ndjson", "runs.ndjson"}));

  const std::regex suffix("[0-9a-f]{16}");
  const std::string a = FleetTemporarySuffix();
  const std::string b = FleetTemporarySuffix();
  EXPECT_TRUE(std::regex_match(a, suffix)) << a;
  EXPECT_NE(a, b);
}

// An export that exports no document (a mistyped path, a share not mounted, only bad documents)
// replaces nothing: the last good tables stay, and the status says something is wrong.
TEST(ExportFleet, AnExportOfNothingReplacesNothing) {
  const ExportFolder folder;
  const std::string report = folder.Write("fleet/a.json", ReportJsonOf(VersionTwoRun()).dump());
  folder.Write("bad/b.json", "{");
  std::filesystem::create_directories(folder.Path / "empty");
  const std::string out = folder.In("tables");
  ASSERT_EQ(Export({"export", out, report}).Status, kCompareNothingSlower);
  const std::vector<std::string> good = {ReadText(folder.Path / "tables/runs.ndjson"),
                                         ReadText(folder.Path / "tables/cycles.ndjson"),
                                         ReadText(folder.Path / "tables/agents.ndjson")};
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    std::string message;  // the last line on the error stream
  };
  const Case cases[] = {
      {"a mistyped path", {folder.In("fleat")}, "0 documents read"},
      {"an empty folder", {folder.In("empty")}, "0 documents read"},
      {"only a bad document", {folder.In("bad")}, "1 document read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"export", out};
    arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
    const Exported nothing = Export(arguments);
    EXPECT_EQ(nothing.Status, kCompareBadUsageOrInput) << c.what;
    EXPECT_EQ(nothing.Out, "") << c.what;
    const std::string last = "metrics-compare: export: " + c.message + ", none exported: the tables in " +
                             out + " are left as they were\n";
    EXPECT_EQ(nothing.Err.substr(nothing.Err.size() - std::min(nothing.Err.size(), last.size())), last)
        << c.what;
    EXPECT_EQ((std::vector<std::string>{ReadText(folder.Path / "tables/runs.ndjson"),
                                        ReadText(folder.Path / "tables/cycles.ndjson"),
                                        ReadText(folder.Path / "tables/agents.ndjson")}),
              good)
        << c.what;
    EXPECT_EQ(
        FilesIn(folder.Path / "tables"),
        (std::vector<std::string>{"agents.ndjson", "cycles.ndjson", "run_metrics.ndjson", "runs.ndjson"}))
        << c.what;
  }
}

// A disk that fills up while the rows are written (here a limit on the size of any file this process
// writes): status 3, the tables there were left as they were, no temporary file left behind.
TEST(ExportFleet, AWriteThatFailsReplacesNothing) {
#if defined(__linux__)
  const ExportFolder folder;
  RunRecord small = FixtureRun("x", {{"Memory", {0.5, 0.6, 0.55}}});
  AddAgent(small, 7, "C:\\a.exe", "1.0", {{"Memory", 1}});
  const std::string report = folder.Write("fleet/a.json", ReportJsonOf(small).dump());
  const std::string out = folder.In("tables");
  ASSERT_EQ(Export({"export", out, report}).Status, kCompareNothingSlower);
  const std::string before = ReadText(folder.Path / "tables/cycles.ndjson");
  ASSERT_GT(before.size(), 200U);

  // A write past the limit fails (EFBIG) rather than raise a signal.
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const struct rlimit kept = limit;
  void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Exported full = Export({"export", out, report, report});
  ::setrlimit(RLIMIT_FSIZE, &kept);
  std::signal(SIGXFSZ, handler);

  EXPECT_EQ(full.Status, kCompareTablesNotWritten);
  EXPECT_EQ(full.Out, "");
  EXPECT_EQ(full.Err, "metrics-compare: the tables cannot be written in " + out + ": none replaced\n");
  EXPECT_EQ(ReadText(folder.Path / "tables/cycles.ndjson"), before);
  EXPECT_EQ(FilesIn(folder.Path / "tables"), (std::vector<std::string>{"agents.ndjson", "cycles.ndjson",
                                                                       "run_metrics.ndjson", "runs.ndjson"}));
#else
  GTEST_SKIP() << "no limit on a file's size to fill the disk with here";
#endif
}

// A document's rows reach the tables in pieces as they are made, never whole: a run of 200,000 cycles
// (about 40 MB of rows) is handed on in pieces of at most 64 KiB and a row, which together are the
// rows made whole. A document the tables cannot hold hands on nothing.
TEST(WriteFleetRows, RowsAreHandedOnInPiecesAndABadDocumentHandsOnNone) {
  RunRecord run = VersionTwoRun();
  run.Metrics[0].CycleSeconds.assign(200000, 0.004);
  run.Cycles = 200000;
  std::array<std::string, 4> joined;
  std::size_t largest = 0;
  std::size_t pieces = 0;
  const FleetRowCounts counts =
      WriteFleetRows(run, "e/a.json", "fleet/e", [&](std::size_t table, std::string_view rows) {
        EXPECT_EQ(rows.back(), '\n');
        joined.at(table).append(rows);
        largest = std::max(largest, rows.size());
        ++pieces;
        return true;
      }).Value();
  EXPECT_EQ(counts.CycleRows, 200003U);
  EXPECT_LE(largest, (std::size_t{64} << 10) + 400);
  EXPECT_GT(pieces, 100U);
  const FleetRows whole = FleetRowsOf(run, "e/a.json", "fleet/e").Value();
  EXPECT_EQ(joined[0], whole.Runs);
  EXPECT_EQ(joined[1], whole.Cycles);
  EXPECT_EQ(joined[2], whole.Agents);
  EXPECT_EQ(joined[3], whole.RunMetrics);

  // A writer that refuses stops the rows.
  std::size_t offered = 0;
  const FleetRowCounts stopped =
      WriteFleetRows(run, "e/a.json", "fleet/e", [&offered](std::size_t, std::string_view) {
        ++offered;
        return false;
      }).Value();
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_LE(offered, 4U);

  // An agent's start that is no time, found after many rows could have been made: none is handed on.
  run.Agents[0].StartTime = "yesterday";
  bool called = false;
  const Outcome<FleetRowCounts> bad =
      WriteFleetRows(run, "e/a.json", "fleet/e", [&called](std::size_t, std::string_view) {
        called = true;
        return true;
      });
  EXPECT_FALSE(called);
  EXPECT_NE(bad.Error().find("(at /agents/0/startTime)"), std::string::npos) << bad.Error();
}

// The four tables change as one: when one of them cannot be replaced, the export exits 3 and every
// table there was stays as it was, with nothing of the export left beside them.
TEST(ExportFleet, TheTablesChangeAsOneOrNotAtAll) {
  const ExportFolder folder;
  const std::string first = folder.Write("fleet/a.json", ReportJsonOf(VersionTwoRun()).dump());
  RunRecord other = VersionTwoRun();
  other.Start = "2026-12-14T04:00:00.000Z";
  const std::string second = folder.Write("fleet/b.json", ReportJsonOf(other).dump());
  const std::string out = folder.In("tables");
  const std::vector<std::string> names = {"agents.ndjson", "cycles.ndjson", "run_metrics.ndjson",
                                          "runs.ndjson"};
  auto tables = [&folder, &names] {
    std::vector<std::string> texts;
    for (const std::string& name : names) texts.push_back(ReadText(folder.Path / "tables" / name));
    return texts;
  };

  struct Case {
    const char* name;
    std::function<void()> plant;        // what stands in the way
    std::vector<std::string> leftOver;  // what it leaves in the folder beside the tables
    std::string message;                // the first line of standard error, after the folder
  };
  const Case cases[] = {
      // The runs table, the last to be renamed into place, made a folder.
      {"runs.ndjson a folder",
       [&folder] {
         std::filesystem::remove(folder.Path / "tables/runs.ndjson");
         std::filesystem::create_directories(folder.Path / "tables/runs.ndjson/inside");
       },
       {},
       "/runs.ndjson: not a file, so not replaced"},
      // The agents table cannot be put aside (its aside name is a folder that is not empty): the runs and
      // cycles tables, already aside, come back.
      {"an aside name taken",
       [&folder] {
         std::filesystem::create_directories(folder.Path / "tables/agents.ndjson.s.previous/inside");
       },
       {"agents.ndjson.s.previous"},
       "/agents.ndjson: cannot be replaced ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.Path / "tables");
    ASSERT_EQ(Export({"export", out, first}).Status, kCompareNothingSlower);
    c.plant();
    const std::vector<std::string> before = tables();
    std::vector<std::string> listed = FilesIn(folder.Path / "tables");

    const SeamedExport blocked = ExportWithSuffixes(out, {second}, {"s"});
    EXPECT_EQ(blocked.Status, kCompareTablesNotWritten);
    EXPECT_EQ(blocked.Out, "");
    EXPECT_EQ(blocked.Err.rfind("metrics-compare: " + Utf8FromPath(folder.Path / "tables") + c.message, 0),
              0U)
        << blocked.Err;
    EXPECT_NE(
        blocked.Err.find("metrics-compare: the tables cannot be written in " + out + ": none replaced\n"),
        std::string::npos)
        << blocked.Err;
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(FilesIn(folder.Path / "tables"), listed);
  }

  // Nothing in the way: all four are the new export's, and nothing is left aside.
  std::filesystem::remove_all(folder.Path / "tables");
  ASSERT_EQ(Export({"export", out, first}).Status, kCompareNothingSlower);
  const SeamedExport replaced = ExportWithSuffixes(out, {second}, {"s"});
  EXPECT_EQ(replaced.Status, kCompareNothingSlower) << replaced.Err;
  EXPECT_EQ(FilesIn(folder.Path / "tables"), names);
  EXPECT_NE(ReadText(folder.Path / "tables/runs.ndjson").find("b.json"), std::string::npos);
}

#if !defined(_WIN32)
// Two exports into one folder never mix their tables: while one holds the folder, another stops at
// once with status 3 and replaces nothing.
TEST(ExportFleet, ASecondExportIntoTheFolderStops) {
  const ExportFolder folder;
  const std::string report = folder.Write("fleet/a.json", ReportJsonOf(VersionTwoRun()).dump());
  const std::string out = folder.In("tables");
  ASSERT_EQ(Export({"export", out, report}).Status, kCompareNothingSlower);
  const std::string before = ReadText(folder.Path / "tables/runs.ndjson");
  {
    std::error_code error;
    const FolderLock first = FolderLock::Take(folder.Path / "tables", error);
    ASSERT_TRUE(first.IsHeld()) << error.message();
    const Exported second = Export({"export", out, report});
    EXPECT_EQ(second.Status, kCompareTablesNotWritten);
    EXPECT_EQ(second.Err,
              "metrics-compare: " + out + ": another export is writing its tables there: none replaced\n");
    EXPECT_EQ(ReadText(folder.Path / "tables/runs.ndjson"), before);
  }
  EXPECT_EQ(Export({"export", out, report}).Status, kCompareNothingSlower);  // released with its holder
}
#endif

}  // namespace

// One row per metric with a time: the median of its cycles' times per iteration (a cycle without a
// time, or of zero, left out), the mean of their logarithms, the endpoint as given and the class.
TEST(FleetRowsOf, RunMetricsHoldEachRunsMedianItsEndpointAndItsClass) {
  RunRecord run = VersionTwoRun();  // CreateFile: 0.001, none, 0.0015 (x4 iterations); Memory: 0.5, 0.6, 0.55
  run.Metrics.push_back(run.Metrics[0]);
  run.Metrics.back().Name = "OpenHandle";
  run.Metrics.back().CycleSeconds = {0.0, std::nullopt};  // nothing measurable: no row
  const Tables tables = Parsed(FleetRowsOf(run, "e1/2026-12-13.json", "fleet/e1").Value());
  ASSERT_EQ(tables.RunMetrics.size(), 2U);
  const json& createFile = tables.RunMetrics[0];
  EXPECT_EQ(createFile["endpoint"], "fleet/e1");
  EXPECT_EQ(createFile["source"], "e1/2026-12-13.json");
  EXPECT_EQ(createFile["day"], "2026-12-13");
  EXPECT_EQ(createFile["run_start"], run.Start);
  EXPECT_EQ(createFile["machine_class"],
            "Example CPU @ 3.00GHz / 8 logical processors / Windows 10.0.19045 / Wine 8.0 / normal mode / 4 "
            "iterations a cycle");
  EXPECT_EQ(createFile["metric"], "CreateFile");
  EXPECT_EQ(createFile["cycles"], 2);
  EXPECT_DOUBLE_EQ(createFile["median_seconds_per_iteration"].get<double>(), 0.00125);
  EXPECT_DOUBLE_EQ(createFile["mean_log_seconds_per_iteration"].get<double>(),
                   (std::log(0.001) + std::log(0.0015)) / 2);
  EXPECT_EQ(tables.RunMetrics[1]["metric"], "Memory");
  EXPECT_DOUBLE_EQ(tables.RunMetrics[1]["median_seconds_per_iteration"].get<double>(), 0.55);
}

// Runs are peers only where a time means the same: the same machine, the same emulation layer (or
// none), the same mode and iterations a cycle, the same priority and sampling. Each setting alone
// moves a run to a class of its own.
TEST(MachineClass, EachSettingThatChangesWhatATimeMeansIsAClassOfItsOwn) {
  const RunRecord base = VersionTwoRun();
  const std::string machine = "Example CPU @ 3.00GHz / 8 logical processors / Windows 10.0.19045";
  struct Case {
    const char* name;
    std::function<void(RunRecord&)> edit;
    std::string expected;
  };
  const Case cases[] = {
      {"as run", [](RunRecord&) {}, machine + " / Wine 8.0 / normal mode / 4 iterations a cycle"},
      {"natively", [](RunRecord& run) { run.EmulationLayer.reset(); },
       machine + " / native / normal mode / 4 iterations a cycle"},
      {"an unnamed layer", [](RunRecord& run) { run.EmulationLayer = ""; },
       machine + " / an unnamed emulation layer / normal mode / 4 iterations a cycle"},
      {"-det", [](RunRecord& run) { run.DetectionMode = true; },
       machine + " / Wine 8.0 / detection mode / 4 iterations a cycle"},
      {"-x", [](RunRecord& run) { run.Metrics[0].IterationsPerCycle = 1; },
       machine + " / Wine 8.0 / normal mode / 1 iteration a cycle"},
      {"-d", [](RunRecord& run) { run.DurationSeconds = 60; },
       machine + " / Wine 8.0 / normal mode / counts fitted to -d 60"},
      {"-p", [](RunRecord& run) { run.LowPriority = true; },
       machine + " / Wine 8.0 / normal mode / 4 iterations a cycle / low priority"},
      {"-tn", [](RunRecord& run) { run.Sampling = false; },
       machine + " / Wine 8.0 / normal mode / 4 iterations a cycle / no sampling"},
      {"version 1",
       [](RunRecord& run) {
         run.FormatVersion = 1;
         run.ProcessorModel.reset();
         run.EmulationLayer.reset();
       },
       "processor not named / 8 logical processors / Windows 10.0.19045 / emulation not recorded / normal "
       "mode / 4 iterations a cycle"},
  };
  for (const Case& c : cases) {
    RunRecord run = base;
    c.edit(run);
    EXPECT_EQ(MachineClass(run, run.Metrics[0]), c.expected) << c.name;
  }
  RunRecord old = VersionOneRun();
  EXPECT_EQ(
      MachineClass(old, old.Metrics[0])
          .rfind("processor not named / 8 logical processors / Windows 10.0.19045 / emulation not recorded",
                 0),
      0U);
}

TEST(EndpointOf, TheFolderAsNamed) {
  EXPECT_EQ(EndpointOf("fleet/endpoint-042/2026-12-04.json"), "fleet/endpoint-042");
  EXPECT_EQ(EndpointOf("/srv/fleet/e1/a.json"), "/srv/fleet/e1");
  EXPECT_EQ(EndpointOf("a.json"), ".");
  EXPECT_EQ(EndpointOf("/a.json"), "/");
  // A backslash in a name as the tables write it is a byte of a Linux name, or on Windows the escape of
  // an unpaired surrogate: never a separator, on either system.
  EXPECT_EQ(EndpointOf("fleet/e1/caf\\udc80.json"), "fleet/e1");
  EXPECT_EQ(EndpointOf("fleet/e1\\b/a.json"), "fleet/e1\\b");
}
