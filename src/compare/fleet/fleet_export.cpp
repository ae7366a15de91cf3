#include "compare/fleet/fleet_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/listing.h"
#include "compare/fleet/exclusive_file.h"
#include "compare/fleet/partial_tables.h"
#include "compare/fleet/pseudonym.h"
#include "compare/reading/report_files.h"
#include "compare/reading/run_level.h"
#include "compare/reading/shown_text.h"

namespace {

void AppendWhole(std::string& out, std::int64_t value) {
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), written.ptr);
}

// The shortest text that reads back as the same double, so that sums and medians in the engines are
// those of the documents' own numbers; null where there is none.
void AppendNumber(std::string& out, const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) {
    out += "null";
    return;
  }
  std::array<char, 32> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), *value);
  out.append(digits.data(), written.ptr);
}

// Appends one JSON object as one line. Texts are UTF-8 already (the JSON library rejects anything
// else when it reads a document), so only quotes, backslashes and control characters are escaped.
struct RowText {
  std::string& Out;
  bool First = true;

  void Begin(std::string_view prefix) {
    Out += prefix;  // "{" and the members every row of the document starts with
    First = prefix.size() <= 1;
  }
  void End() { Out += "}\n"; }

  void Key(std::string_view name) {
    Out += First ? "\"" : ",\"";
    First = false;
    Out += name;
    Out.append("\":", 2);
  }
  void Quoted(std::string_view text) {
    Out += '"';
    std::size_t plain = 0;  // the start of the run of characters that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      Out.append(text, plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '"':
          Out += "\\\"";
          break;
        case '\\':
          Out += "\\\\";
          break;
        case '\n':
          Out += "\\n";
          break;
        case '\r':
          Out += "\\r";
          break;
        case '\t':
          Out += "\\t";
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          Out += "\\u00";
          Out += kHex[c >> 4];
          Out += kHex[c & 0xF];
        }
      }
    }
    Out.append(text, plain, text.size() - plain);
    Out += '"';
  }
  void Text(std::string_view name, std::string_view text) {
    Key(name);
    Quoted(text);
  }
  void TextOrNull(std::string_view name, const std::optional<std::string>& text) {
    if (text) {
      Text(name, *text);
    } else {
      Null(name);
    }
  }
  void Null(std::string_view name) {
    Key(name);
    Out += "null";
  }
  void Boolean(std::string_view name, bool value) {
    Key(name);
    Out += value ? "true" : "false";
  }
  void Whole(std::string_view name, std::int64_t value) {
    Key(name);
    AppendWhole(Out, value);
  }
  void Number(std::string_view name, const std::optional<double>& value) {
    Key(name);
    AppendNumber(Out, value);
  }
  void TextList(std::string_view name, const std::vector<std::string>& texts) {
    Key(name);
    Out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) Out += ',';
      Quoted(texts[i]);
    }
    Out += ']';
  }
};

std::optional<double> Nth(const std::vector<std::optional<double>>& values, std::size_t index) {
  return index < values.size() ? values[index] : std::nullopt;
}

std::string TimeProblem(const std::string& path) {
  return "expected a time in UTC such as 2026-12-13T03:53:48.594Z (at " + path + ")";
}

void RunRow(const RunRecord& run, std::string_view prefix, std::string& out) {
  RowText row{out};
  row.Begin(prefix);
  row.Whole("format_version", run.FormatVersion);
  row.Text("program_version", run.ProgramVersion);
  row.TextList("arguments", run.Arguments);
  row.Text("start", run.Start);
  row.Number("wall_seconds", run.WallSeconds);
  row.Number("guard_wait_seconds", run.GuardWaitSeconds);
  row.Text("volume", run.Volume);
  row.Boolean("volume_readable", run.VolumeReadable);
  row.Whole("cycle_count", run.Cycles);
  row.Boolean("detection_mode", run.DetectionMode);
  row.Number("scale_factor", run.ScaleFactor);
  row.Whole("duration_seconds", run.DurationSeconds);
  row.Whole("settle_wait_ms", run.SettleWaitMs);
  row.Boolean("sampling", run.Sampling);
  row.Boolean("report_all_agents", run.ReportAllAgents);
  row.Boolean("low_priority", run.LowPriority);
  row.Text("windows_version", run.WindowsVersion);
  row.TextOrNull("processor_model", run.ProcessorModel);
  row.Whole("logical_processors", run.LogicalProcessors);
  row.TextOrNull("emulation_layer", run.EmulationLayer);
  // Version 1 does not say whether it ran under an emulation layer.
  if (run.FormatVersion >= 2) {
    row.Boolean("emulated", run.EmulationLayer.has_value());
  } else {
    row.Null("emulated");
  }
  row.Whole("metric_count", static_cast<std::int64_t>(run.Metrics.size()));
  std::vector<std::string> codes;
  codes.reserve(run.Warnings.size());
  for (const WarningRecord& warning : run.Warnings) codes.push_back(warning.Code);
  row.TextList("warning_codes", codes);
  row.End();
}

// One table's rows of one document as they are made: handed on whenever a piece of about 64 KiB is
// ready, so that a document's rows never stand in memory whole (a run of millions of cycles makes
// gigabytes of rows).
struct TableOut {
  std::size_t Table = 0;
  const FleetRowWriter* Write = nullptr;
  std::string Text;
  bool Failed = false;

  static constexpr std::size_t kPiece = std::size_t{64} << 10;

  // After each row: hands the piece on once it is large enough.
  void RowEnded() {
    if (Text.size() >= kPiece) Flush();
  }
  void Flush() {
    if (!Failed && !Text.empty() && !(*Write)(Table, Text)) Failed = true;
    Text.clear();
  }
};

// A cycles table is most of the bytes: the members every row of a metric shares are made once, and a
// row is then a few appends.
std::size_t CycleRows(const MetricRecord& metric, std::string_view prefix, TableOut& table) {
  using namespace std::string_view_literals;
  std::string head;  // ...,"metric":"CreateFile","cycle_index":
  RowText start{head};
  start.Begin(prefix);
  start.Text("metric", metric.Name);
  start.Key("cycle_index");
  std::string iterations;  // ,"iterations":1,"seconds":
  RowText middle{iterations, false};
  middle.Whole("iterations", metric.IterationsPerCycle);
  middle.Key("seconds");
  std::string& out = table.Text;
  for (std::size_t cycle = 0; cycle < metric.CycleSeconds.size() && !table.Failed; ++cycle) {
    const std::optional<double> seconds = metric.CycleSeconds[cycle];
    out += head;
    AppendWhole(out, static_cast<std::int64_t>(cycle));
    out += iterations;
    const std::size_t secondsText = out.size();
    AppendNumber(out, seconds);
    const std::size_t secondsEnd = out.size();
    out += R"(,"seconds_per_iteration":)"sv;
    // As the comparison divides: the same doubles, so the same medians. Of one iteration, the text again.
    if (metric.IterationsPerCycle == 1) {
      out.append(out, secondsText, secondsEnd - secondsText);
    } else {
      AppendNumber(out, seconds && metric.IterationsPerCycle > 0
                            ? std::optional<double>(*seconds / static_cast<double>(metric.IterationsPerCycle))
                            : std::nullopt);
    }
    out += R"(,"own_user_seconds":)"sv;
    AppendNumber(out, Nth(metric.OwnUserSeconds, cycle));
    out += R"(,"own_kernel_seconds":)"sv;
    AppendNumber(out, Nth(metric.OwnKernelSeconds, cycle));
    out += "}\n"sv;
    table.RowEnded();
  }
  return metric.CycleSeconds.size();
}

// The members of an agent's rows that describe the agent, the same in every metric it was busy in:
// ,"start_time":...,"this_program":false
std::string AgentDescription(const AgentRecord* agent) {
  std::string text;
  RowText row{text, false};
  if (agent != nullptr) {
    row.TextOrNull("start_time", agent->StartTime);
    row.TextOrNull("image", agent->Image);
    row.TextOrNull("file_version", agent->FileVersion);
    row.Text("identity", agent->Identity);
    row.TextOrNull("owner_kind", agent->OwnerKind);
    row.Boolean("this_program", agent->ThisProgram);
  } else {  // a busy process the document's list of agents does not describe
    for (const char* name : {"start_time", "image", "file_version", "identity", "owner_kind", "this_program"})
      row.Null(name);
  }
  return text;
}

void AgentRow(std::string_view head, const MetricAgentRecord& busy, std::string_view description,
              std::string& out) {
  using namespace std::string_view_literals;
  out += head;
  AppendWhole(out, busy.ProcessId);
  out += description;
  out += R"(,"busy_cycles":)"sv;
  AppendWhole(out, busy.BusyCycles);
  out += R"(,"correlated_cycles":)"sv;
  AppendWhole(out, busy.CorrelatedCycles);
  out += R"(,"weight_seconds":)"sv;
  AppendNumber(out, busy.WeightSeconds);
  out += "}\n"sv;
}

// One row per metric with a time above zero: the run's median time per iteration (the sample the
// comparison takes per report) and the mean of its logarithms (the level the history searches).
std::size_t RunMetricRows(const RunRecord& run, std::string_view prefix, std::string& out) {
  std::size_t rows = 0;
  for (const MetricRecord& metric : run.Metrics) {
    const std::optional<RunLevel> level = LevelOf(metric);
    if (!level) continue;
    RowText row{out};
    row.Begin(prefix);
    row.Text("machine_class", MachineClass(run, metric));
    row.Text("metric", metric.Name);
    row.Whole("cycles", static_cast<std::int64_t>(level->Times.size()));
    row.Number("mean_log_seconds_per_iteration", level->MeanLog);
    row.Number("median_seconds_per_iteration", level->MedianSeconds);
    row.End();
    ++rows;
  }
  return rows;
}

}  // namespace

std::string EndpointOf(const std::string& namedPath) {
  // Names have "/" between their parts on Windows too (NamedText, Utf8FromPath): a backslash there
  // begins the escape of an unpaired surrogate in a name, never a part.
  const std::size_t slash = namedPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : namedPath.substr(0, slash);
}

std::string MachineClass(const RunRecord& run, const MetricRecord& metric) {
  const std::string model = !run.ProcessorModel           ? "processor not named"
                            : run.ProcessorModel->empty() ? "processor without a name"
                                                          : *run.ProcessorModel;
  std::string machineClass = model + " / " + std::to_string(run.LogicalProcessors) +
                             " logical processors / Windows " + run.WindowsVersion;
  // Under an emulation layer every call is another program's: its times are not native ones.
  machineClass += run.FormatVersion < 2         ? " / emulation not recorded"
                  : !run.EmulationLayer         ? " / native"
                  : run.EmulationLayer->empty() ? " / an unnamed emulation layer"
                                                : " / " + *run.EmulationLayer;
  // The settings that change what one iteration's time is: the operations detection mode runs, and how
  // many iterations make a cycle (a count a duration fits to each machine is named by the duration).
  machineClass += run.DetectionMode ? " / detection mode" : " / normal mode";
  machineClass +=
      run.DurationSeconds > 0
          ? " / counts fitted to -d " + std::to_string(run.DurationSeconds)
          : " / " + Plural(static_cast<std::size_t>(metric.IterationsPerCycle), "iteration", "iterations") +
                " a cycle";
  if (run.LowPriority) machineClass += " / low priority";
  if (!run.Sampling) machineClass += " / no sampling";
  return machineClass;
}

// 64 random bits, so that no other export (nor anyone guessing) names the same file.
std::string FleetTemporarySuffix() {
  std::random_device source;
  std::string suffix;
  for (int word = 0; word < 2; ++word) {
    std::uint32_t bits = source();
    for (int digit = 0; digit < 8; ++digit, bits >>= 4) suffix += "0123456789abcdef"[bits & 0xF];
  }
  return suffix;
}

namespace {

// The document's agents by process id (positions in its list), to name each busy one.
std::vector<std::size_t> AgentsById(const RunRecord& run) {
  std::vector<std::size_t> byId(run.Agents.size());
  for (std::size_t i = 0; i < byId.size(); ++i) byId[i] = i;
  std::stable_sort(byId.begin(), byId.end(), [&run](std::size_t a, std::size_t b) {
    return run.Agents[a].ProcessId < run.Agents[b].ProcessId;
  });
  return byId;
}

// The agent a busy process is, by its id: its position in the document's list, or none.
std::optional<std::size_t> AgentOf(const RunRecord& run, const std::vector<std::size_t>& byId,
                                   std::uint32_t id) {
  const auto found = std::lower_bound(
      byId.begin(), byId.end(), id,
      [&run](std::size_t agent, std::uint32_t key) { return run.Agents[agent].ProcessId < key; });
  if (found == byId.end() || run.Agents[*found].ProcessId != id) return std::nullopt;
  return *found;
}

// Whether the tables can hold the document, found before any of its rows is made, or why not.
Status Writable(const RunRecord& run, const std::vector<std::size_t>& byId) {
  // One type a column: a time either engine could not read would fail the load of the whole table.
  if (!IsUtcTime(run.Start)) return Failure{TimeProblem("/run/start")};
  for (const MetricRecord& metric : run.Metrics) {
    for (const MetricAgentRecord& busy : metric.Agents) {
      const std::optional<std::size_t> agent = AgentOf(run, byId, busy.ProcessId);
      if (agent && run.Agents[*agent].StartTime && !IsUtcTime(*run.Agents[*agent].StartTime))
        return Failure{TimeProblem("/agents/" + std::to_string(*agent) + "/startTime")};
    }
  }
  return {};
}

}  // namespace

Outcome<FleetRowCounts> WriteFleetRows(const RunRecord& run, const std::string& source,
                                       const std::string& endpoint, const FleetRowWriter& write) {
  FleetRowCounts counts;
  const std::vector<std::size_t> byId = AgentsById(run);
  const Status writable = Writable(run, byId);
  if (!writable) return Failure{writable.Error()};
  std::string prefix = "{";
  RowText common{prefix};
  common.Text("source", source);
  common.Text("day", std::string_view(run.Start).substr(0, 10));

  // Nothing is reserved by what the document says it holds: each table's piece is handed on as it fills.
  std::array<TableOut, std::size(kFleetTables)> tables;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    tables.at(i).Table = i;
    tables.at(i).Write = &write;
  }
  TableOut& runs = tables[0];
  TableOut& cycles = tables[1];
  TableOut& agents = tables[2];
  TableOut& runMetrics = tables[3];

  RunRow(run, prefix, runs.Text);
  counts.RunRows = 1;
  {
    std::string head = "{";  // the run's members, then each metric's
    RowText members{head};
    members.Text("endpoint", endpoint);
    members.Text("source", source);
    members.Text("day", std::string_view(run.Start).substr(0, 10));
    members.Text("run_start", run.Start);
    counts.RunMetricRows = RunMetricRows(run, head, runMetrics.Text);
  }

  std::vector<std::string> descriptions(run.Agents.size());  // each made when the agent is first met
  const std::string unnamed = AgentDescription(nullptr);
  for (const MetricRecord& metric : run.Metrics) {
    counts.CycleRows += CycleRows(metric, prefix, cycles);
    if (metric.Agents.empty()) continue;
    std::string head;  // ...,"metric":"CreateFile","process_id":
    RowText start{head};
    start.Begin(prefix);
    start.Text("metric", metric.Name);
    start.Key("process_id");
    for (const MetricAgentRecord& busy : metric.Agents) {
      const std::optional<std::size_t> agent = AgentOf(run, byId, busy.ProcessId);
      if (!agent) {
        AgentRow(head, busy, unnamed, agents.Text);
      } else {
        if (descriptions[*agent].empty()) descriptions[*agent] = AgentDescription(&run.Agents[*agent]);
        AgentRow(head, busy, descriptions[*agent], agents.Text);
      }
      agents.RowEnded();
      ++counts.AgentRows;
    }
  }
  for (TableOut& table : tables) {
    table.Flush();
    counts.Stopped = counts.Stopped || table.Failed;
  }
  return counts;
}

Outcome<FleetRows> FleetRowsOf(const RunRecord& run, const std::string& source, const std::string& endpoint) {
  FleetRows rows;
  std::array<std::string*, std::size(kFleetTables)> texts{&rows.Runs, &rows.Cycles, &rows.Agents,
                                                          &rows.RunMetrics};
  const Outcome<FleetRowCounts> counts =
      WriteFleetRows(run, source, endpoint, [&texts](std::size_t table, std::string_view text) {
        texts.at(table)->append(text);
        return true;
      });
  if (!counts) return Failure{counts.Error()};
  rows.RunRows = counts.Value().RunRows;
  rows.CycleRows = counts.Value().CycleRows;
  rows.AgentRows = counts.Value().AgentRows;
  rows.RunMetricRows = counts.Value().RunMetricRows;
  return rows;
}

namespace {

// The runs exported so far, each identity with the name it was first exported under.
using ExportedRuns = std::unordered_map<RunIdentity, std::string, RunIdentityHash>;

// One report file into the tables, counted in `result`; false when the tables can take no more.
bool ExportReport(const ReportFile& file, PartialTables& tables, ExportedRuns& exported,
                  const std::string& pseudonymKey, std::ostream& err, FleetExport& result) {
  ++result.Read;
  const ReadOutcome outcome = ReadReportFile(file);
  if (!outcome) {
    WriteMessage(err, outcome.Error());
    ++result.Skipped;
    return true;
  }
  // Checked before any row is written: the rows stream straight into the tables.
  const auto again = exported.find(outcome.Value().Identity);
  if (again != exported.end()) {
    WriteMessage(err, file.Source + ": the same run as " + again->second + ", exported once");
    ++result.Again;
    return true;
  }
  const FleetNames names = FleetNamesOf(file.Relative, EndpointOf(file.Source), pseudonymKey);
  const Outcome<FleetRowCounts> written = WriteFleetRows(
      outcome.Value(), names.Source, names.Endpoint,
      [&tables](std::size_t table, std::string_view text) { return tables.Write(table, text); });
  if (!written) {
    WriteMessage(err, file.Source + ": " + written.Error());
    ++result.Skipped;
    return true;
  }
  const FleetRowCounts& rows = written.Value();
  if (rows.Stopped) {
    result.TablesFailed = true;
    return false;
  }
  exported.emplace(outcome.Value().Identity, file.Source);
  ++result.Exported;
  result.RunRows += rows.RunRows;
  result.CycleRows += rows.CycleRows;
  result.AgentRows += rows.AgentRows;
  result.RunMetricRows += rows.RunMetricRows;
  return true;
}

// The closing line: what was read, exported, skipped and written, and where.
void SayExported(const FleetExport& result, const std::string& folder, std::ostream& out) {
  out << TerminalText("metrics-compare: export: " + Plural(result.Read, "document", "documents") + " read, " +
                      std::to_string(result.Exported) + " exported, " + std::to_string(result.Skipped) +
                      " skipped" +
                      (result.Again > 0 ? ", " + std::to_string(result.Again) + " the same run again" : "") +
                      "; rows written: " + Plural(result.RunRows, "run", "runs") + ", " +
                      Plural(result.CycleRows, "cycle", "cycles") + ", " +
                      Plural(result.AgentRows, "agent", "agents") + ", " +
                      Plural(result.RunMetricRows, "run metric", "run metrics") + " (in " + folder + ")")
      << "\n";
}

}  // namespace

FleetExport ExportFleet(const std::string& folder, const std::vector<std::string>& inputs, std::ostream& out,
                        std::ostream& err, const std::function<std::string()>& temporarySuffixes,
                        const std::string& pseudonymKey) {
  FleetExport result;
  const std::filesystem::path where = PathFromUtf8(folder);
  std::error_code error;
  std::filesystem::create_directories(where, error);
  if (error) {
    WriteMessage(err, folder + ": the folder for the tables cannot be made (" + error.message() + ")");
    result.TablesFailed = true;
    return result;
  }
  // One export at a time in a folder: two would each rename their tables into place, and a reader
  // could meet one export's runs beside the other's cycles.
  const FolderLock lock = FolderLock::Take(where, error);
  if (!lock.IsHeld()) {
    WriteMessage(err,
                 folder + (error == std::errc::resource_unavailable_try_again
                               ? ": another export is writing its tables there: none replaced"
                               : ": the folder for the tables cannot be claimed (" + error.message() + ")"));
    result.TablesFailed = true;
    return result;
  }
  PartialTables tables(
      where, folder,
      temporarySuffixes ? temporarySuffixes : std::function<std::string()>(FleetTemporarySuffix));
  if (!tables.Error().empty()) {
    WriteMessage(err, tables.Error());
    result.TablesFailed = true;
    return result;
  }

  // A run is exported once however often its document is stored (a copy, one re-indented): each run's
  // identity and first name are held, some 100 bytes a run.
  ExportedRuns exported;
  for (const std::string& input : inputs) {
    const std::size_t readBefore = result.Read;
    bool problem = false;
    ForEachReportFile(
        {input},
        [&](const ReportFile& file) {
          return ExportReport(file, tables, exported, pseudonymKey, err, result);
        },
        [&](const std::string& message) {
          WriteMessage(err, message);
          problem = true;
        });
    if (result.TablesFailed) break;
    if (!problem && result.Read == readBefore) {
      WriteMessage(err, input + ": no reports found (no *.json below it)");
      problem = true;
    }
    result.InputMissing = result.InputMissing || problem;
  }

  if (result.TablesFailed) {
    WriteMessage(err, tables.NoneReplaced());
    return result;
  }
  // Tables of nothing would replace the last good ones with empty ones (a mistyped path, a share not
  // mounted): they are left as they were.
  if (result.Exported == 0) {
    WriteMessage(err, "export: " + Plural(result.Read, "document", "documents") +
                          " read, none exported: the tables in " + folder + " are left as they were");
    return result;
  }
  const Status kept = tables.Keep();
  if (!kept) {
    result.TablesFailed = true;
    WriteMessage(err, kept.Error());
    if (tables.LeftAsTheyWere()) WriteMessage(err, tables.NoneReplaced());
    return result;
  }
  result.TablesWritten = true;
  SayExported(result, folder, out);
  return result;
}
