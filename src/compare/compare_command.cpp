/*
 * Parses the top-level metrics-compare arguments into a CompareCommand and runs it.
 * ParseCompareCommand records the first usage error in Error instead of failing, so RunCompare
 * checks Error before Action. The action is then help, a fleet export, a summary of one side, or a
 * comparison of two. For a summary or comparison, every report is read first, and any unreadable
 * input stops the run with status 2 before any statistics are done. The HTML file is written
 * before the text or JSON answer, and the exit status is 1 only when some metric is judged slower.
 */
#include "compare/compare_command.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "compare/comparison_forms.h"
#include "compare/comparison_html.h"
#include "compare/fleet_export.h"
#include "compare/report_reader.h"

namespace {

// A number in its whole: "0.05", not "0.05x"; none when it is not one.
std::optional<double> Number(const std::string& text) {
  // An empty text would pass the end check below, because end and the text's end coincide, and it
  // would read as 0, so it is refused first.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // errno is cleared so that an ERANGE tested below can only come from this call.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Trailing text ("0.05x"), a value strtod reports out of range, and infinite or NaN spellings
  // all yield none.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// The text below says how many reports a side needs for a report to be one sample.
static_assert(kReportsForReportUnit == 5, "the usage text says 5 reports");

void WriteCompareUsage(std::ostream& out) {
  out << "Usage: metrics-compare [options] REPORTS                     summary of one set of runs\n"
         "       metrics-compare [options] BASELINE CANDIDATE          did the candidate's runs get slower?\n"
         "       metrics-compare [options] BASELINE... --vs CANDIDATE...\n"
         "       metrics-compare export OUT_DIR INPUT...               a fleet's reports as tables\n"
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
         "rest), 3 the tables could not be written (none replaced).\n";
}

CompareCommand ParseCompareCommand(const std::vector<std::string>& arguments) {
  CompareCommand command;
  if (arguments.empty()) {
    command.Error = "no reports given";
    return command;
  }
    // export is recognised only as the very first argument. Everything after the folder goes into
    // Baseline unparsed, so options there are taken as inputs.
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
    // hasValue is worked out before the ++i below, so an option given last reports that it needs a
    // value instead of reading past the arguments.
    const bool hasValue = i + 1 < arguments.size();
    // Help anywhere ends parsing at once with kShowUsage, but an error in an earlier argument has
    // already returned by then.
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
      // The arguments gathered before --vs become the baseline, and positional then gathers the
      // candidate's.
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
        // Both bounds are exclusive: 0 and 1 are refused.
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
        // The threshold is stored as a fraction, so 2.5 becomes 0.025; 100 itself was refused
        // above.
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
  // With --vs each side may hold any number of inputs but neither may be empty, so "a b --vs c"
  // gives the baseline a, b and the candidate c. Without --vs, one input is summarised and two are
  // compared.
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

int RunCompare(const std::vector<std::string>& arguments, const std::string& version, std::ostream& out,
               std::ostream& err) {
  const CompareCommand command = ParseCompareCommand(arguments);
  if (!command.Error.empty()) {
    err << "metrics-compare: " << command.Error << "\n";
    WriteCompareUsage(err);
    return kCompareBadUsageOrInput;
  }
  if (command.Action == CompareAction::kShowUsage) {
    WriteCompareUsage(out);
    return kCompareNothingSlower;
  }
  if (command.Action == CompareAction::kExport) {
    const FleetExport exported = ExportFleet(command.ExportFolder, command.Baseline, out, err);
    if (!exported.TablesWritten) return kCompareTablesNotWritten;
    // Export has its own statuses: 3 when the tables were not written, otherwise 2 when any input
    // was skipped or missing, otherwise 0.
    return exported.Skipped > 0 || exported.InputMissing ? kCompareBadUsageOrInput : kCompareNothingSlower;
  }
  std::vector<std::string> errors;
  const std::vector<RunRecord> baseline = ReadReports(command.Baseline, errors);
  const std::vector<RunRecord> candidate = ReadReports(command.Candidate, errors);
  // This check applies only when reading raised no error: an input that read cleanly but held no
  // reports is named by the first path of its side.
  if (errors.empty() && baseline.empty()) errors.push_back("no reports found in " + command.Baseline.front());
  if (errors.empty() && command.Action == CompareAction::kCompare && candidate.empty())
    errors.push_back("no reports found in " + command.Candidate.front());
  if (!errors.empty()) {
    for (const std::string& error : errors) err << "metrics-compare: " << error << "\n";
    return kCompareBadUsageOrInput;
  }
  // Summarise uses only the baseline; candidate is empty then.
  const Comparison comparison = command.Action == CompareAction::kCompare
                                    ? Compare(baseline, candidate, command.Options)
                                    : Summarise(baseline, command.Options);
  if (!command.HtmlFile.empty()) {
    std::string error;
    if (!WriteComparisonHtml(comparison, version, command.HtmlFile, error)) {
      err << "metrics-compare: " << error << "\n";
      return kCompareBadUsageOrInput;
    }
  }
  if (command.Json) {
    out << ComparisonJson(comparison, version).dump(2) << "\n";
  } else {
    out << ComparisonText(comparison);
  }
  return comparison.AnySlower() ? kCompareSomethingSlower : kCompareNothingSlower;
}
