#include "compare/command/compare_command.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "compare/forms/comparison_json.h"
#include "compare/forms/comparison_text.h"
#include "compare/picture/comparison_html.h"
#include "compare/fleet/fleet_export.h"
#include "compare/history/history_command.h"
#include "compare/reading/report_reader.h"
#include "compare/reading/shown_text.h"

namespace {

// A number in its whole: "0.05", not "0.05x"; none when it is not one.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A set of texts each made fit for a terminal.
std::set<std::string> ShownSet(const std::set<std::string>& texts) {
  std::set<std::string> shown;
  for (const std::string& text : texts) shown.insert(TerminalText(text));
  return shown;
}

AgentKey ShownKey(const AgentKey& key) {
  return AgentKey{TerminalText(key.Image), TerminalText(key.Version), TerminalText(key.Folded)};
}

std::vector<AgentKey> ShownKeys(const std::vector<AgentKey>& keys) {
  std::vector<AgentKey> shown;
  shown.reserve(keys.size());
  for (const AgentKey& key : keys) shown.push_back(ShownKey(key));
  return shown;
}

SideFacts ShownFacts(SideFacts facts) {
  for (std::string& source : facts.Sources) source = TerminalText(source);
  facts.ProgramVersions = ShownSet(facts.ProgramVersions);
  facts.WindowsVersions = ShownSet(facts.WindowsVersions);
  facts.ProcessorModels = ShownSet(facts.ProcessorModels);
  facts.EmulationLayers = ShownSet(facts.EmulationLayers);
  std::map<std::string, std::size_t> codes;
  for (const auto& [code, count] : facts.WarningCodes) codes[TerminalText(code)] += count;
  facts.WarningCodes = std::move(codes);
  std::set<AgentKey> agents;
  for (const AgentKey& key : facts.Agents) agents.insert(ShownKey(key));
  facts.Agents = std::move(agents);
  return facts;
}

std::map<AgentKey, AgentShare> ShownShares(const std::map<AgentKey, AgentShare>& shares) {
  std::map<AgentKey, AgentShare> shown;
  for (const auto& [key, share] : shares) shown.emplace(ShownKey(key), share);
  return shown;
}

// The comparison as the text form shows it on a terminal: every text it took from the reports or from
// their files' names through TerminalText, so that none can act on the terminal. The numbers are as
// they were; the JSON form is written from the comparison itself.
Comparison ShownOnATerminal(Comparison comparison) {
  comparison.Baseline = ShownFacts(std::move(comparison.Baseline));
  comparison.Candidate = ShownFacts(std::move(comparison.Candidate));
  for (MetricComparison& metric : comparison.Metrics) {
    metric.Name = TerminalText(metric.Name);
    metric.Baseline.Agents = ShownShares(metric.Baseline.Agents);
    metric.Candidate.Agents = ShownShares(metric.Candidate.Agents);
    for (AgentChange& change : metric.Agents) change.Key = ShownKey(change.Key);
    metric.Suspects = ShownKeys(metric.Suspects);
  }
  comparison.NewAgents = ShownKeys(comparison.NewAgents);
  comparison.GoneAgents = ShownKeys(comparison.GoneAgents);
  for (VersionChange& change : comparison.VersionChanges) {
    change.Image = TerminalText(change.Image);
    change.Baseline = ShownSet(change.Baseline);
    change.Candidate = ShownSet(change.Candidate);
  }
  for (ComparisonWarning& warning : comparison.Warnings) {
    warning.Code = TerminalText(warning.Code);
    warning.Message = TerminalText(warning.Message);
  }
  return comparison;
}

// The reports of one side, and a message when its inputs name none (and nothing else was wrong with
// them, which has its own message): "after/: no reports found for the candidate (no *.json below it)".
std::vector<RunRecord> ReadSide(const std::vector<std::string>& inputs, const char* side,
                                std::vector<std::string>& errors) {
  const std::size_t before = errors.size();
  std::vector<RunRecord> runs = ReadReports(inputs, errors);
  if (runs.empty() && errors.size() == before) {
    std::string named;
    for (const std::string& input : inputs) named += (named.empty() ? "" : ", ") + input;
    errors.push_back(named + ": no reports found" + side + " (no *.json below it)");
  }
  return runs;
}

}  // namespace

// The text below says how many reports a side needs for a report to be one sample.
static_assert(kReportsForReportUnit == 5, "the usage text says 5 reports");

void WriteCompareUsage(std::ostream& out) {
  out << "Usage: metrics-compare [options] REPORTS                     summary of one set of runs\n"
         "       metrics-compare [options] BASELINE CANDIDATE          did the candidate's runs get slower?\n"
         "       metrics-compare [options] BASELINE... --vs CANDIDATE...\n"
         "       metrics-compare export OUT_DIR INPUT...               a fleet's reports as tables\n"
         "       metrics-compare history [options] REPORTS...          one endpoint's changes over time\n"
         "                                                             (metrics-compare history --help)\n"
         "Each of REPORTS, BASELINE and CANDIDATE is a detailed report (metrics.exe -stats) or a folder of them\n"
         "(every *.json below it); with several on a side, separate the sides with --vs.\n"
         "Options:\n"
         "  --json               one JSON document (docs/comparison.schema.json) instead of the table\n"
         "  --html FILE          also write the picture of it to FILE, one HTML file that opens offline\n"
         "  --alpha A            significance level after Holm's correction over the metrics (default 0.05)\n"
         "  --threshold PERCENT  noise band: changes within +/-PERCENT are no verdict (default 5)\n"
         "  --unit auto|cycles|reports\n"
         "                       one sample per cycle (cycles pooled) or per report (its median); auto: per\n"
         "                       report with 5 or more reports on both sides, else per cycle\n"
         "  -h, --help           this text\n"
         "Exit status: 0 no metric slower, 1 some metric slower, 2 a usage error or input that is not a\n"
         "report (each named on standard error).\n"
         "Export writes OUT_DIR/runs.ndjson, cycles.ndjson and agents.ndjson (docs/fleet.md). Its exit status:\n"
         "0 every document exported, 2 some input skipped (each named on standard error; the tables hold the\n"
         "rest) or none exported (no table replaced), 3 the tables could not be written (none replaced).\n";
}

CompareCommand ParseCompareCommand(const std::vector<std::string>& arguments) {
  CompareCommand command;
  if (arguments.empty()) {
    command.Error = "no reports given";
    return command;
  }
    if (arguments.front() == "export") {
    command.Action = CompareAction::kExport;
    if (arguments.size() < 3) {
      command.Error = "export needs a folder for the tables and at least one input";
      return command;
    }
    command.ExportFolder = arguments[1];
    command.Baseline.assign(arguments.begin() + 2, arguments.end());
    return command;
  }
  std::vector<std::string> positional;
  bool versus = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "-h" || argument == "--help") {
      command.Action = CompareAction::kShowUsage;
      return command;
    }
    if (argument == "--json") {
      command.Json = true;
    } else if (argument == "--vs") {
      if (versus) {
        command.Error = "--vs given twice";
        return command;
      }
      versus = true;
      command.Baseline = positional;
      positional.clear();
    } else if (argument == "--html" || argument == "--alpha" || argument == "--threshold" || argument == "--unit") {
      if (!hasValue) {
        command.Error = argument + " needs a value";
        return command;
      }
      const std::string& value = arguments[++i];
      if (argument == "--html") {
        command.HtmlFile = value;
      } else if (argument == "--alpha") {
        const std::optional<double> alpha = Number(value);
        if (!alpha || !(*alpha > 0 && *alpha < 1)) {
          command.Error = "--alpha must be a number between 0 and 1, not \"" + value + "\"";
          return command;
        }
        command.Options.Alpha = *alpha;
      } else if (argument == "--threshold") {
        const std::optional<double> percent = Number(value);
        if (!percent || !(*percent >= 0 && *percent < 100)) {
          command.Error = "--threshold must be a percentage from 0 to below 100, not \"" + value + "\"";
          return command;
        }
        command.Options.Threshold = *percent / 100.0;
      } else if (value == "auto" || value == "cycles" || value == "reports") {
        command.Options.Unit = value == "auto" ? UnitChoice::kAuto : value == "cycles" ? UnitChoice::kCycles : UnitChoice::kReports;
      } else {
        command.Error = "--unit must be auto, cycles or reports, not \"" + value + "\"";
        return command;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      command.Error = "unknown option " + argument;
      return command;
    } else {
      positional.push_back(argument);
    }
  }
  if (versus) {
    command.Candidate = positional;
    if (command.Baseline.empty() || command.Candidate.empty()) {
      command.Error = "--vs needs reports on both sides";
      return command;
    }
    command.Action = CompareAction::kCompare;
  } else if (positional.size() == 1) {
    command.Baseline = positional;
    command.Action = CompareAction::kSummarise;
  } else if (positional.size() == 2) {
    command.Baseline = {positional[0]};
    command.Candidate = {positional[1]};
    command.Action = CompareAction::kCompare;
  } else {
    command.Error = positional.empty() ? "no reports given"
                                       : "more than two inputs: separate the baseline's from the candidate's with --vs";
  }
  return command;
}

int ExportStatus(const FleetExport& exported) {
  if (exported.TablesFailed) return kCompareTablesNotWritten;
  // An export of nothing has a reason among these: an input that named no report, or only bad ones.
  return exported.Skipped > 0 || exported.InputMissing ? kCompareBadUsageOrInput : kCompareNothingSlower;
}

int RunCompare(const std::vector<std::string>& arguments, const std::string& version, std::ostream& out,
               std::ostream& err) {
  if (!arguments.empty() && arguments.front() == "history")
    return RunHistory(std::vector<std::string>(arguments.begin() + 1, arguments.end()), version, out, err);
  const CompareCommand command = ParseCompareCommand(arguments);
  if (!command.Error.empty()) {
    WriteMessage(err, command.Error);
    WriteCompareUsage(err);
    return kCompareBadUsageOrInput;
  }
  if (command.Action == CompareAction::kShowUsage) {
    WriteCompareUsage(out);
    return kCompareNothingSlower;
  }
  if (command.Action == CompareAction::kExport)
    return ExportStatus(ExportFleet(command.ExportFolder, command.Baseline, out, err));
  const bool twoSides = command.Action == CompareAction::kCompare;
  std::vector<std::string> errors;
  const std::vector<RunRecord> baseline = ReadSide(command.Baseline, twoSides ? " for the baseline" : "", errors);
  const std::vector<RunRecord> candidate =
      twoSides ? ReadSide(command.Candidate, " for the candidate", errors) : std::vector<RunRecord>{};
  if (!errors.empty()) {
    for (const std::string& error : errors) WriteMessage(err, error);
    return kCompareBadUsageOrInput;
  }
  const Comparison comparison =
      twoSides ? Compare(baseline, candidate, command.Options) : Summarise(baseline, command.Options);
  if (!command.HtmlFile.empty()) {
    const std::string error = WriteComparisonHtml(comparison, version, command.HtmlFile);
    if (!error.empty()) {
      WriteMessage(err, error);
      return kCompareBadUsageOrInput;
    }
  }
  if (command.Json) {
    // Every text is UTF-8 (the JSON library reads nothing else, file names are made so): the
    // replacement is only a guard, never a reason to stop.
    out << ComparisonJson(comparison, version).dump(2, ' ', false, ComparisonDocument::error_handler_t::replace) << "\n";
  } else {
    out << ComparisonText(ShownOnATerminal(comparison));
  }
  return comparison.AnySlower() ? kCompareSomethingSlower : kCompareNothingSlower;
}
