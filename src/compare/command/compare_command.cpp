/*
 * Turns metrics-compare's arguments into a CompareCommand and runs it. Lines that start with
 * history or export are handed to their own commands. Otherwise the options are read, one answer
 * form is chosen, options that cannot stand together are refused, and the positional inputs are
 * split into sides. RunCompare then reads each side and --spread-from, stopping with status 2 when
 * one of them yields no report or a --metric matches no run; it removes runs named twice, and
 * compares or summarises. The answer is written before the optional HTML picture, and the exit
 * status combines slower verdicts, skipped inputs, the detectability gate and a failed picture.
 */
#include "compare/command/compare_command.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "compare/command/answer_forms.h"
#include "compare/command/export_command.h"
#include "compare/command/history_command.h"
#include "compare/picture/comparison_html.h"
#include "compare/reading/report_files.h"
#include "compare/reading/shown_text.h"

namespace {

// The reports of one side, and a message when its inputs name none (and nothing else was wrong with
// them, which has its own message): "after/: no reports found for the candidate (no *.json below it)".
std::vector<RunRecord> ReadSide(const std::vector<std::string>& inputs, const char* side,
                                std::vector<std::string>& errors) {
  // Only errors added by this call count: a side whose files were all unreadable already has their
  // messages, so "no reports found" is added only when nothing went wrong and still no run was
  // read, as with an empty folder.
  const std::size_t before = errors.size();
  std::vector<RunRecord> runs = ReadReports(inputs, errors);
  if (runs.empty() && errors.size() == before) {
    std::string named;
    // The inputs are joined with ", " and side either starts with a space or is empty, giving e.g.
    // "a, b: no reports found for the candidate (no *.json below it)".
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
  // emplace leaves an existing entry alone, so on a repeat first points at the source that named
  // the run first, and the message names it.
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
  // This runs after OnceEach, so each baseline identity is here once; the message is all that
  // happens, and neither side loses the run.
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
  // The candidate is entered with emplace and the baseline then with [], so a run on both sides is
  // named as the baseline's.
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
  // The note is given only when --spread-from read something and all of it was also compared; an
  // empty series says nothing here.
  if (kept.empty() && !earlier.empty())
    WriteMessage(err,
                 "--spread-from: no earlier report is left, so the spread between runs is not taken from "
                 "an earlier series");
  return kept;
}

}  // namespace

void WriteCompareUsage(std::ostream& out) {
  // The --form line is built from FormNames, so the usage lists the same forms that FormNamed
  // accepts.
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
         "  --form "
      << FormNames("|", "|")
      << "\n"
         "                       the answer on standard output in that form: --json and --markdown as "
         "above,\n"
         "                       text the table (the default), html the picture as --html writes it\n"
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

namespace {

// The comparison's options, each read into `command`; --vs takes the inputs so far as the baseline's
// (from `positional`), and the forms chosen go to `forms`.
std::vector<CommandOption> ComparisonOptions(CompareCommand& command, std::vector<std::string>& positional,
                                             bool& versus, FormChoices& forms) {
  // Every returned option captures command, positional, versus and forms by reference, so the list
  // must be used while those still exist, as ParseCompareCommand does within one statement.
  CompareOptions& options = command.Options;
  // action builds the Take of -h, --help and --version, which only record the action; the reading
  // stops right after them.
  const auto action = [&command](CompareAction chosen) {
    return [&command, chosen](const std::string&) -> Status {
      command.Action = chosen;
      return {};
    };
  };
  // add appends each value, so repeated --spread-from paths are kept in the order given.
  const auto add = [](std::vector<std::string>& values) {
    return [&values](const std::string& value) -> Status {
      values.push_back(value);
      return {};
    };
  };
  return {
      {"-h", false, action(CompareAction::kShowUsage), true},
      {"--help", false, action(CompareAction::kShowUsage), true},
      {"--version", false, action(CompareAction::kShowVersion), true},
      FormFlag("--json", Form::kJson, forms),
      FormFlag("--markdown", Form::kMarkdown, forms),
      FormOption(forms),
      {"--vs", false,
       [&command, &positional, &versus](const std::string&) -> Status {
         // A second --vs is refused, so the inputs cannot be split into a third group.
         if (versus) return Failure{"--vs given twice"};
         versus = true;
         // Options read before --vs are not positional, so "a --json b --vs c" gives the baseline
         // {a, b}; emptying positional makes what follows gather as the candidate.
         command.Baseline = positional;
         positional.clear();
         return {};
       }},
      {"--html", true,
       [&command](const std::string& value) -> Status {
         command.HtmlFile = value;
         return {};
       }},
      {"--alpha", true,
       [&options](const std::string& value) { return Into(options.Alpha, ReadAlpha(value)); }},
      {"--threshold", true,
       [&options](const std::string& value) { return Into(options.Threshold, ReadThreshold(value)); }},
      {"--unit", true, [&options](const std::string& value) { return Into(options.Unit, ReadUnit(value)); }},
      {"--metric", true,
       [&options](const std::string& value) -> Status {
         // Each --metric adds a name; whether any report ran it is checked only in RunCompare,
         // once the reports are read.
         options.Metrics.insert(value);
         return {};
       }},
      {"--spread-from", true, add(command.SpreadFrom)},
      {"--require-detectable", true,
       [&options](const std::string& value) {
         return Into(options.RequireDetectable, ReadRequireDetectable(value));
       }},
  };
}

// Whether the options read can stand together, or why not.
Status OptionsTogether(const CompareCommand& command) {
  // These checks run before TakeSides, so their errors come first even when the inputs are also
  // wrong.
  if (!command.SpreadFrom.empty() && !UsesMixedModel(command.Options))
    return Failure{"--spread-from is for the mixed model, not the rank test of --unit " +
                   std::string(command.Options.Unit == UnitChoice::kCycles ? "cycles" : "reports")};
  if (command.Options.RequireDetectable && !UsesMixedModel(command.Options))
    return Failure{"--require-detectable is for the mixed model, whose smallest detectable change it reads"};
  return {};
}

// The sides from the inputs named: after --vs the candidate's, else one input summarised or two
// compared.
Status TakeSides(CompareCommand& command, std::vector<std::string> positional, bool versus) {
  // After --vs, positional holds only what followed it, so "a --vs" or "--vs b" leaves one side
  // empty and is refused.
  if (versus) {
    command.Candidate = std::move(positional);
    if (command.Baseline.empty() || command.Candidate.empty())
      return Failure{"--vs needs reports on both sides"};
    command.Action = CompareAction::kCompare;
  } else if (positional.size() == 1) {
    // A single input is a summary, which has no second side for --require-detectable or
    // --spread-from; the failure below discards the command, so setting the action first does no
    // harm.
    command.Baseline = positional;
    command.Action = CompareAction::kSummarise;
    if (command.Options.RequireDetectable) return Failure{"--require-detectable needs two sides to compare"};
    if (!command.SpreadFrom.empty()) return Failure{"--spread-from needs two sides to compare"};
  } else if (positional.size() == 2) {
    command.Baseline = {positional[0]};
    command.Candidate = {positional[1]};
    command.Action = CompareAction::kCompare;
  } else {
    return Failure{positional.empty()
                       ? "no reports given"
                       : "more than two inputs: separate the baseline's from the candidate's with --vs"};
  }
  return {};
}

}  // namespace

Outcome<CompareCommand> ParseCompareCommand(const std::vector<std::string>& arguments) {
  // An empty line is refused before "export" is looked for.
  if (arguments.empty()) return Failure{"no reports given"};
  // Only the first argument selects export; "export" anywhere else is a positional input.
  if (arguments.front() == "export")
    return ParseExportCommand(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  CompareCommand command;
  std::vector<std::string> positional;
  bool versus = false;
  FormChoices forms;
  const Outcome<CommandLine> line =
      ReadCommandLine(arguments, ComparisonOptions(command, positional, versus, forms), positional);
  if (!line) return Failure{line.Error()};
  // Help or version stopped the reading: the command is returned with only its action set, and
  // forms, option conflicts and sides are not checked, so "--help a b c" shows the usage.
  if (line.Value().Stopped) return command;
  // command.Written still holds its default (text) here, so that is the form when no option chose
  // one.
  const Outcome<Form> form = OneForm(forms, command.Written);
  if (!form) return Failure{form.Error()};
  command.Written = form.Value();
  if (const Status together = OptionsTogether(command); !together) return Failure{together.Error()};
  if (const Status sides = TakeSides(command, std::move(positional), versus); !sides)
    return Failure{sides.Error()};
  return command;
}

int RunCompare(const std::vector<std::string>& arguments, const std::string& version, std::ostream& out,
               std::ostream& err) {
  // history is caught before any parsing, so its options are read only by its own command.
  if (!arguments.empty() && arguments.front() == "history")
    return RunHistory(std::vector<std::string>(arguments.begin() + 1, arguments.end()), version, out, err);
  const Outcome<CompareCommand> parsed = ParseCompareCommand(arguments);
  if (!parsed) {
    WriteMessage(err, parsed.Error());
    WriteCompareUsage(err);
    return kCompareBadUsageOrInput;
  }
  const CompareCommand& command = parsed.Value();
  if (command.Action == CompareAction::kShowUsage) {
    WriteCompareUsage(out);
    return kCompareNothingSlower;
  }
  if (command.Action == CompareAction::kShowVersion) {
    out << "metrics-compare " << version << "\n";
    return kCompareNothingSlower;
  }
  if (command.Action == CompareAction::kExport) return RunExport(command, out, err);
  const bool twoSides = command.Action == CompareAction::kCompare;
  // A file that cannot be read is left out while its side has others (a store always holds some broken
  // uploads); a side with none leaves nothing to compare.
  std::vector<std::string> errors;
  std::vector<std::string> skipped;
  // Each side gets its own problems list: when it yields runs, its problems are only skipped
  // inputs; when it yields none, they become fatal errors.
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
  // The earlier series is read only when --spread-from was given, and a series with no report is
  // fatal like an empty side.
  const std::vector<RunRecord> earlier =
      command.SpreadFrom.empty() ? std::vector<RunRecord>{} : read(command.SpreadFrom, " for --spread-from");
  // A --metric name is an error only when neither side has a run of it; the earlier series is not
  // searched.
  for (const std::string& name : command.Options.Metrics) {
    if (!AnyRunHas(baseline, name) && !AnyRunHas(candidate, name))
      errors.push_back("--metric " + NameText(name) + ": no report given ran a metric of that name");
  }
  // All fatal errors are written, then the skipped inputs without SaySkipped's summary line, and
  // nothing is compared.
  if (!errors.empty()) {
    for (const std::string& error : errors) WriteMessage(err, error);
    for (const std::string& error : skipped) WriteMessage(err, error);
    return kCompareBadUsageOrInput;
  }
  SaySkipped(skipped, err);
  // Repeats are removed only after the skipped inputs are reported, each side on its own; in a
  // summary the candidate is empty, so its OnceEach and NoteBothSides say nothing.
  baseline = OnceEach(std::move(baseline), twoSides ? "the baseline" : "the runs", err);
  candidate = OnceEach(std::move(candidate), "the candidate", err);
  NoteBothSides(baseline, candidate, err);
  // The earlier series is first cleared of its own repeats, then of runs that are also compared;
  // only the two-sided comparison uses it.
  Comparison comparison =
      twoSides
          ? Compare(baseline, candidate, command.Options,
                    WithoutComparedRuns(OnceEach(earlier, "--spread-from", err), baseline, candidate, err))
          : Summarise(baseline, command.Options);
  // Skipped inputs become warnings after the comparison is built, so every form of the answer
  // carries them.
  WarnSkipped(skipped, comparison.Warnings);
  // A slower verdict outranks everything: it fails a pipeline and says the most. An unreadable input
  // outranks the gate, which speaks only of what was read.
  int status = AnswerStatus(comparison.AnySlower(), !skipped.empty());
  // The gate replaces only a 0: a slower verdict (1) or a skipped input (2) keeps its status.
  if (status == kCompareNothingSlower && comparison.DetectableGateFails()) status = kCompareNotDetectable;
  out << ComparisonInForm(command.Written, comparison, version);
  // The flush puts the answer on standard output before the picture is tried.
  out.flush();
  // The picture is written after the comparison is printed: a picture that cannot be written loses
  // neither the printed comparison nor a slower verdict's status; with nothing slower, its failure is
  // the status (2), not success.
  if (!command.HtmlFile.empty()) {
    const Status written = WriteComparisonHtml(comparison, version, command.HtmlFile);
    if (!written) {
      WriteMessage(err, written.Error());
      // Only a slower verdict survives a failed picture: 0 and 4 both become 2.
      return status == kCompareSomethingSlower ? status : kCompareBadUsageOrInput;
    }
  }
  return status;
}
