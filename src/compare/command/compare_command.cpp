#include "compare/command/compare_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "common/listing.h"
#include "compare/command/history_command.h"
#include "compare/fleet/fleet_export.h"
#include "compare/fleet/pseudonym.h"
#include "compare/forms/comparison_json.h"
#include "compare/forms/comparison_text.h"
#include "compare/picture/comparison_html.h"
#include "compare/reading/report_files.h"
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

// How a form shows a text from a report: fit for a terminal, or for Markdown too.
using Shower = std::string (*)(std::string_view);

// A set of texts each made fit for a terminal.
std::set<std::string> ShownSet(const std::set<std::string>& texts, Shower show) {
  std::set<std::string> shown;
  for (const std::string& text : texts) shown.insert(show(text));
  return shown;
}

AgentKey ShownKey(const AgentKey& key, Shower show) {
  return AgentKey{show(key.Image), show(key.Version), show(key.Folded)};
}

std::vector<AgentKey> ShownKeys(const std::vector<AgentKey>& keys, Shower show) {
  std::vector<AgentKey> shown;
  shown.reserve(keys.size());
  for (const AgentKey& key : keys) shown.push_back(ShownKey(key, show));
  return shown;
}

SideFacts ShownFacts(SideFacts facts, Shower show) {
  for (std::string& source : facts.Sources) source = show(source);
  facts.ProgramVersions = ShownSet(facts.ProgramVersions, show);
  facts.WindowsVersions = ShownSet(facts.WindowsVersions, show);
  facts.ProcessorModels = ShownSet(facts.ProcessorModels, show);
  facts.EmulationLayers = ShownSet(facts.EmulationLayers, show);
  std::map<std::string, std::size_t> codes;
  for (const auto& [code, count] : facts.WarningCodes) codes[show(code)] += count;
  facts.WarningCodes = std::move(codes);
  std::set<AgentKey> agents;
  for (const AgentKey& key : facts.Agents) agents.insert(ShownKey(key, show));
  facts.Agents = std::move(agents);
  return facts;
}

std::map<AgentKey, AgentShare> ShownShares(const std::map<AgentKey, AgentShare>& shares, Shower show) {
  std::map<AgentKey, AgentShare> shown;
  for (const auto& [key, share] : shares) shown.emplace(ShownKey(key, show), share);
  return shown;
}

// The comparison as the text (or Markdown) form shows it: every text it took from the reports or from
// their files' names through `show` (TerminalText at least), so that none can act on the terminal. The
// numbers are as they were; the JSON form is written from the comparison itself.
Comparison ShownOnATerminal(Comparison comparison, Shower show) {
  comparison.Baseline = ShownFacts(std::move(comparison.Baseline), show);
  comparison.Candidate = ShownFacts(std::move(comparison.Candidate), show);
  for (MetricComparison& metric : comparison.Metrics) {
    metric.Name = show(metric.Name);
    metric.Baseline.Agents = ShownShares(metric.Baseline.Agents, show);
    metric.Candidate.Agents = ShownShares(metric.Candidate.Agents, show);
    for (AgentChange& change : metric.Agents) change.Key = ShownKey(change.Key, show);
    metric.Suspects = ShownKeys(metric.Suspects, show);
  }
  comparison.NewAgents = ShownKeys(comparison.NewAgents, show);
  comparison.GoneAgents = ShownKeys(comparison.GoneAgents, show);
  for (VersionChange& change : comparison.VersionChanges) {
    change.Image = show(change.Image);
    change.Baseline = ShownSet(change.Baseline, show);
    change.Candidate = ShownSet(change.Candidate, show);
  }
  for (ComparisonWarning& warning : comparison.Warnings) {
    warning.Code = show(warning.Code);
    warning.Message = show(warning.Message);
    warning.Quoted.clear();  // the shown message's spans differ; a terminal isolates nothing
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

bool AnyRunHas(const std::vector<RunRecord>& runs, const std::string& metric) {
  return std::any_of(runs.begin(), runs.end(), [&metric](const RunRecord& run) {
    return std::any_of(run.Metrics.begin(), run.Metrics.end(),
                       [&metric](const MetricRecord& record) { return record.Name == metric; });
  });
}

// A run is one run however often it is named (a file given twice, a folder and a file in it, a copy,
// one re-indented): the first naming counts, and each later one is said on standard error.
std::vector<RunRecord> OnceEach(std::vector<RunRecord> runs, const std::string& side, std::ostream& err) {
  std::vector<RunRecord> once;
  std::map<RunIdentity, std::string> seen;  // identity, source
  for (RunRecord& run : runs) {
    const auto [first, added] = seen.emplace(run.Identity, run.Source);
    if (added) {
      once.push_back(std::move(run));
      continue;
    }
    WriteMessage(err, run.Source + ": the same run as " + first->second + ", counted once for " + side);
  }
  return once;
}

// The same run on both sides is compared with itself: allowed, and said.
void NoteBothSides(const std::vector<RunRecord>& baseline, const std::vector<RunRecord>& candidate,
                   std::ostream& err) {
  std::map<RunIdentity, std::string> inBaseline;
  for (const RunRecord& run : baseline) inBaseline.emplace(run.Identity, run.Source);
  for (const RunRecord& run : candidate) {
    const auto found = inBaseline.find(run.Identity);
    if (found == inBaseline.end()) continue;
    WriteMessage(err, run.Source + ": the same run as the baseline's " + found->second +
                          " stands on both sides (one run compared with itself)");
  }
}

// An earlier series is earlier than the compared runs: a document also compared (a folder that holds
// a side's report) would be fitted twice, once in each group. It is left out, and said.
std::vector<RunRecord> WithoutComparedRuns(std::vector<RunRecord> earlier,
                                           const std::vector<RunRecord>& baseline,
                                           const std::vector<RunRecord>& candidate, std::ostream& err) {
  std::map<RunIdentity, std::string> compared;  // identity, what names it
  for (const RunRecord& run : candidate) compared.emplace(run.Identity, "the candidate's " + run.Source);
  for (const RunRecord& run : baseline) compared[run.Identity] = "the baseline's " + run.Source;
  std::vector<RunRecord> kept;
  for (RunRecord& run : earlier) {
    const auto found = compared.find(run.Identity);
    if (found == compared.end()) {
      kept.push_back(std::move(run));
      continue;
    }
    WriteMessage(err, run.Source + ": the same run as " + found->second + ", left out of --spread-from");
  }
  if (kept.empty() && !earlier.empty())
    WriteMessage(err,
                 "--spread-from: no earlier report is left, so the spread between runs is not taken from "
                 "an earlier series");
  return kept;
}

}  // namespace

void SaySkipped(const std::vector<std::string>& skipped, std::ostream& err) {
  if (skipped.empty()) return;
  for (const std::string& message : skipped) WriteMessage(err, message);
  WriteMessage(err, Plural(skipped.size(), "input", "inputs") +
                        " skipped: the answer is of the rest (exit status 2 unless some metric is slower)");
}

void WarnSkipped(const std::vector<std::string>& skipped, std::vector<ComparisonWarning>& warnings) {
  for (const std::string& message : skipped) {
    ComparisonWarning warning{"report-skipped", "Not read, so left out: ", {}};
    AppendQuoted(warning, message);
    warning.Message += ".";
    warnings.push_back(std::move(warning));
  }
}

int AnswerStatus(bool anySlower, bool anySkipped) {
  if (anySlower) return kCompareSomethingSlower;
  return anySkipped ? kCompareBadUsageOrInput : kCompareNothingSlower;
}

std::string MarkdownText(std::string_view text) {
  std::string escaped;
  for (const char c : TerminalText(text)) {
    // ':' and '@' start Markdown's extended autolinks (http:, mailto:, user@host) and '$' its math;
    // any ASCII punctuation may be escaped. An escaped ':' or '.' stops the links found while inlines
    // are read (http://, www.), but e-mail addresses are found afterwards in the text as read, escapes
    // gone: the comment after '@' splits that text. A renderer that finds mentions or emoji in the
    // page after Markdown (@name, :name:) may still find them: the escape keeps the table and the
    // links, no more.
    if (std::string_view("\\`*_{}[]()<>#+-.!|~&:@$").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
    if (c == '@') escaped += "<!-- -->";
  }
  return escaped;
}

std::string ReadAlpha(const std::string& value, double& alpha) {
  const std::optional<double> read = Number(value);
  if (!read || !(*read > 0 && *read < 1))
    return "--alpha must be a number between 0 and 1, not \"" + value + "\"";
  alpha = *read;
  return "";
}

std::string ReadThreshold(const std::string& value, double& threshold) {
  const std::optional<double> percent = Number(value);
  if (!percent || !(*percent >= 0 && *percent < 100))
    return "--threshold must be a percentage from 0 to below 100, not \"" + value + "\"";
  threshold = *percent / 100.0;
  return "";
}

std::string ReadRequireDetectable(const std::string& value, std::optional<double>& slowdown) {
  const std::optional<double> percent = Number(value);
  if (!percent || !(*percent > 0))
    return "--require-detectable must be a percentage above 0, not \"" + value + "\"";
  slowdown = *percent / 100.0;
  return "";
}

void WriteCompareUsage(std::ostream& out) {
  out << "Usage: metrics-compare [options] REPORTS                     summary of one set of runs\n"
         "       metrics-compare [options] BASELINE CANDIDATE          did the candidate's runs get slower?\n"
         "       metrics-compare [options] BASELINE... --vs CANDIDATE...\n"
         "       metrics-compare export [--pseudonym-key FILE] OUT_DIR INPUT...\n"
         "                                                             a fleet's reports as tables\n"
         "       metrics-compare history [options] REPORTS...          one endpoint's changes over time\n"
         "                                                             (metrics-compare history --help)\n"
         "Each of REPORTS, BASELINE and CANDIDATE is a detailed report (metrics.exe -stats) or a folder of "
         "them\n"
         "(every *.json below it); with several on a side, separate the sides with --vs.\n"
         "Options:\n"
         "  --json               one JSON document (docs/comparison.schema.json) instead of the table\n"
         "  --html FILE          also write the picture of it to FILE, one HTML file that opens offline\n"
         "  --alpha A            significance level after Holm's correction over the metrics (default 0.05)\n"
         "  --threshold PERCENT  noise band: changes within +/-PERCENT are no verdict (default 5)\n"
         "  --markdown           the table and its words in Markdown, to paste into a ticket\n"
         "  --metric NAME        compare only this metric (repeatable)\n"
         "  --spread-from PATH   an earlier series of the same endpoint (reports or a folder; repeatable) "
         "whose\n"
         "                       spread between runs is assumed to hold now: a verdict from one report a "
         "side\n"
         "                       (not calibrated where the endpoint's load has moved since)\n"
         "  --unit cycles|reports\n"
         "                       instead of the mixed model of runs, the rank test on every cycle pooled or "
         "on\n"
         "                       each report's median (auto, the default: the mixed model)\n"
         "  --require-detectable PERCENT\n"
         "                       exit 4 where nothing is slower but some metric could not have shown a\n"
         "                       slowdown of PERCENT (its smallest detectable slowdown is larger, or it has\n"
         "                       no test, as with one report a side)\n"
         "  --version            the program's version\n"
         "  -h, --help           this text\n"
         "Exit status: 0 no metric slower, 1 some metric slower, 2 a usage error or input that is not a\n"
         "report (each named on standard error; the rest are still compared, and a slower metric still\n"
         "exits 1), 4 none slower but some metric not detectable at --require-detectable's size.\n"
         "Export writes OUT_DIR/runs.ndjson, cycles.ndjson and agents.ndjson (docs/fleet.md). Its exit "
         "status:\n"
         "0 every document exported, 2 some input skipped (each named on standard error; the tables hold "
         "the\n"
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
    std::size_t first = 1;
    if (arguments.size() > 1 && arguments[1] == "--pseudonym-key") {
      if (arguments.size() < 3) {
        command.Error = "--pseudonym-key needs the file that holds the key";
        return command;
      }
      command.PseudonymKeyFile = arguments[2];
      first = 3;
    }
    if (arguments.size() < first + 2) {
      command.Error = "export needs a folder for the tables and at least one input";
      return command;
    }
    command.ExportFolder = arguments[first];
    command.Baseline.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first) + 1, arguments.end());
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
    if (argument == "--version") {
      command.Action = CompareAction::kShowVersion;
      return command;
    }
    if (argument == "--json") {
      command.Json = true;
    } else if (argument == "--markdown") {
      command.Markdown = true;
    } else if (argument == "--vs") {
      if (versus) {
        command.Error = "--vs given twice";
        return command;
      }
      versus = true;
      command.Baseline = positional;
      positional.clear();
    } else if (argument == "--html" || argument == "--alpha" || argument == "--threshold" ||
               argument == "--unit" || argument == "--metric" || argument == "--spread-from" ||
               argument == "--require-detectable") {
      if (!hasValue) {
        command.Error = argument + " needs a value";
        return command;
      }
      const std::string& value = arguments[++i];
      if (argument == "--html") {
        command.HtmlFile = value;
      } else if (argument == "--metric") {
        command.Options.Metrics.insert(value);
      } else if (argument == "--spread-from") {
        command.SpreadFrom.push_back(value);
      } else if (argument == "--alpha") {
        command.Error = ReadAlpha(value, command.Options.Alpha);
        if (!command.Error.empty()) return command;
      } else if (argument == "--threshold") {
        command.Error = ReadThreshold(value, command.Options.Threshold);
        if (!command.Error.empty()) return command;
      } else if (argument == "--require-detectable") {
        command.Error = ReadRequireDetectable(value, command.Options.RequireDetectable);
        if (!command.Error.empty()) return command;
      } else if (value == "auto" || value == "cycles" || value == "reports") {
        command.Options.Unit = value == "auto"     ? UnitChoice::kAuto
                               : value == "cycles" ? UnitChoice::kCycles
                                                   : UnitChoice::kReports;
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
  if (command.Json && command.Markdown) {
    command.Error = "--json and --markdown: choose one form";
    return command;
  }
  if (!command.SpreadFrom.empty() && !UsesMixedModel(command.Options)) {
    command.Error = "--spread-from is for the mixed model, not the rank test of --unit " +
                    std::string(command.Options.Unit == UnitChoice::kCycles ? "cycles" : "reports");
    return command;
  }
  if (command.Options.RequireDetectable && !UsesMixedModel(command.Options)) {
    command.Error = "--require-detectable is for the mixed model, whose smallest detectable change it reads";
    return command;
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
    if (!command.SpreadFrom.empty()) command.Error = "--spread-from needs two sides to compare";
    if (command.Options.RequireDetectable) command.Error = "--require-detectable needs two sides to compare";
  } else if (positional.size() == 2) {
    command.Baseline = {positional[0]};
    command.Candidate = {positional[1]};
    command.Action = CompareAction::kCompare;
  } else {
    command.Error = positional.empty()
                        ? "no reports given"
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
  if (command.Action == CompareAction::kShowVersion) {
    out << "metrics-compare " << version << "\n";
    return kCompareNothingSlower;
  }
  if (command.Action == CompareAction::kExport) {
    std::string key;
    if (!command.PseudonymKeyFile.empty()) {
      const std::string error = ReadPseudonymKey(command.PseudonymKeyFile, key);
      if (!error.empty()) {
        WriteMessage(err, error);
        return kCompareBadUsageOrInput;
      }
    }
    return ExportStatus(ExportFleet(command.ExportFolder, command.Baseline, out, err, {}, key));
  }
  const bool twoSides = command.Action == CompareAction::kCompare;
  // A file that cannot be read is left out while its side has others (a store always holds some broken
  // uploads); a side with none leaves nothing to compare.
  std::vector<std::string> errors;
  std::vector<std::string> skipped;
  auto read = [&errors, &skipped](const std::vector<std::string>& inputs, const char* side) {
    std::vector<std::string> problems;
    std::vector<RunRecord> runs = ReadSide(inputs, side, problems);
    std::vector<std::string>& into = runs.empty() ? errors : skipped;
    into.insert(into.end(), problems.begin(), problems.end());
    return runs;
  };
  std::vector<RunRecord> baseline = read(command.Baseline, twoSides ? " for the baseline" : "");
  std::vector<RunRecord> candidate =
      twoSides ? read(command.Candidate, " for the candidate") : std::vector<RunRecord>{};
  const std::vector<RunRecord> earlier =
      command.SpreadFrom.empty() ? std::vector<RunRecord>{} : read(command.SpreadFrom, " for --spread-from");
  for (const std::string& name : command.Options.Metrics) {
    if (!AnyRunHas(baseline, name) && !AnyRunHas(candidate, name))
      errors.push_back("--metric " + NameText(name) + ": no report given ran a metric of that name");
  }
  if (!errors.empty()) {
    for (const std::string& error : errors) WriteMessage(err, error);
    for (const std::string& error : skipped) WriteMessage(err, error);
    return kCompareBadUsageOrInput;
  }
  SaySkipped(skipped, err);
  baseline = OnceEach(std::move(baseline), twoSides ? "the baseline" : "the runs", err);
  candidate = OnceEach(std::move(candidate), "the candidate", err);
  NoteBothSides(baseline, candidate, err);
  Comparison comparison =
      twoSides
          ? Compare(baseline, candidate, command.Options,
                    WithoutComparedRuns(OnceEach(earlier, "--spread-from", err), baseline, candidate, err))
          : Summarise(baseline, command.Options);
  WarnSkipped(skipped, comparison.Warnings);
  // A slower verdict outranks everything: it fails a pipeline and says the most. An unreadable input
  // outranks the gate, which speaks only of what was read.
  int status = AnswerStatus(comparison.AnySlower(), !skipped.empty());
  if (status == kCompareNothingSlower && comparison.DetectableGateFails()) status = kCompareNotDetectable;
  if (command.Json) {
    // Every text is UTF-8 (the JSON library reads nothing else, file names are made so): the
    // replacement is only a guard, never a reason to stop.
    out << ComparisonJson(comparison, version)
               .dump(2, ' ', false, ComparisonDocument::error_handler_t::replace)
        << "\n";
  } else if (command.Markdown) {
    out << ComparisonMarkdown(ShownOnATerminal(comparison, MarkdownText));
  } else {
    out << ComparisonText(ShownOnATerminal(comparison, TerminalText));
  }
  out.flush();
  // The picture is written after the comparison is printed: a picture that cannot be written loses
  // neither the printed comparison nor a slower verdict's status; with nothing slower, its failure is
  // the status (2), not success.
  if (!command.HtmlFile.empty()) {
    const std::string error = WriteComparisonHtml(comparison, version, command.HtmlFile);
    if (!error.empty()) {
      WriteMessage(err, error);
      return status == kCompareSomethingSlower ? status : kCompareBadUsageOrInput;
    }
  }
  return status;
}
