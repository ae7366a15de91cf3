/*
 * Runs the history subcommand. It parses the options into a HistoryCommand, reads each report the
 * inputs name one at a time into a HistoryInput, analyses the runs, and writes the answer in the
 * chosen form, plus an HTML picture when asked. Inputs that cannot be read are collected as
 * messages and do not stop the run. Only when no report at all was read does it end with status 2
 * before any analysis. The exit status combines whether some metric got slower with whether
 * anything was skipped.
 */
#include "compare/command/history_command.h"

#include "compare/command/answer_forms.h"
#include "compare/command/command_options.h"
#include "compare/history/history_html.h"
#include "compare/reading/report_files.h"
#include "compare/reading/shown_text.h"

void WriteHistoryUsage(std::ostream& out) {
  out << "Usage: metrics-compare history [options] REPORTS...         one endpoint's history: since when, "
         "how much\n"
         "REPORTS are detailed reports (metrics.exe -stats) or folders of them (every *.json below it), in "
         "any\n"
         "order: the runs are ordered by their starts, and a document named twice is one run.\n"
         "Options:\n"
         "  --json               one JSON document (docs/history.schema.json) instead of the text\n"
         "  --form "
      << FormNames("|", "|")
      << "\n"
         "                       the answer on standard output in that form: text (the default), json as\n"
         "                       --json, html the picture as --html writes it (markdown is the "
         "comparison's)\n"
         "  --html FILE          also write the picture of it to FILE, one HTML file that opens offline\n"
         "  --alpha A            the chance of a false change in a history without one (default 0.05)\n"
         "  --threshold PERCENT  a step within +/-PERCENT is no gate (default 5)\n"
         "Exit status: 0 no metric slower at a change, 1 some metric slower at a change, 2 a usage error or\n"
         "input that is not a report (each named on standard error; the history of the rest is still\n"
         "printed, and a slower metric still exits 1).\n";
}

Outcome<HistoryCommand> ParseHistoryCommand(const std::vector<std::string>& arguments) {
  HistoryCommand command;
  FormChoices forms;
  const std::vector<CommandOption> options = {
      FormFlag("--json", Form::kJson, forms),
      FormOption(forms),
      {"--html", true,
       [&command](const std::string& value) -> Status {
         command.HtmlFile = value;
         return {};
       }},
      {"--alpha", true,
       [&command](const std::string& value) { return Into(command.Options.Alpha, ReadAlpha(value)); }},
      {"--threshold", true,
       [&command](const std::string& value) {
         return Into(command.Options.Threshold, ReadThreshold(value));
       }},
  };
  const Outcome<CommandLine> line = ReadCommandLine(arguments, options, command.Inputs);
  if (!line) return Failure{line.Error()};
  // OneForm reduces the choices that --json and --form collected to one form, with the default in
  // Written passed in; its failure becomes the usage error.
  const Outcome<Form> form = OneForm(forms, command.Written);
  if (!form) return Failure{form.Error()};
  command.Written = form.Value();
  // A history is no table to paste into a ticket: its text, JSON and picture are its forms.
  if (command.Written == Form::kMarkdown) {
    return Failure{"--form markdown: the history is written as text, json or html"};
  }
  if (command.Inputs.empty()) return Failure{"history needs reports"};
  return command;
}

int RunHistory(const std::vector<std::string>& arguments, const std::string& version, std::ostream& out,
               std::ostream& err) {
  // Help is looked for only in the first argument, ahead of parsing: the usage goes to standard
  // output with status 0.
  if (!arguments.empty() && (arguments.front() == "-h" || arguments.front() == "--help")) {
    WriteHistoryUsage(out);
    return kCompareNothingSlower;
  }
  const Outcome<HistoryCommand> parsed = ParseHistoryCommand(arguments);
  if (!parsed) {
    WriteMessage(err, parsed.Error());
    WriteHistoryUsage(err);
    return kCompareBadUsageOrInput;
  }
  const HistoryCommand& command = parsed.Value();
  std::vector<std::string> errors;
  // Each report is kept as the history needs it and its record let go, so that memory grows with the
  // runs by a small fraction of a report each.
  HistoryInput runs;
  ForEachReportFile(
      command.Inputs,
      [&runs, &errors](const ReportFile& file) {
        const ReadOutcome outcome = ReadReportFile(file);
        if (outcome) {
          AddHistoryRun(runs, outcome.Value());
        } else {
          errors.push_back(outcome.Error());
        }
        // True is returned whether or not the file was read, so a failed read is only recorded in
        // errors.
        return true;
      },
      [&errors](const std::string& message) { errors.push_back(message); });
  // This applies only when nothing was read and nothing failed, which means the inputs held no
  // *.json at all. The message names every input, e.g. "a/, b/: no reports found (no *.json below
  // it)".
  if (runs.Documents.empty() && errors.empty()) {
    std::string named;
    for (const std::string& input : command.Inputs) named += (named.empty() ? "" : ", ") + input;
    errors.push_back(named + ": no reports found (no *.json below it)");
  }
  // A file that cannot be read hides nothing else: the history is of the rest, and says what it left out.
  if (runs.Documents.empty()) {
    for (const std::string& error : errors) WriteMessage(err, error);
    return kCompareBadUsageOrInput;
  }
  // From here on at least one run was read, so the skipped inputs are reported and the history of
  // the rest goes on.
  SaySkipped(errors, err);
  History history = AnalyseHistory(std::move(runs), command.Options);
  WarnSkipped(errors, history.Warnings);
  // Each duplicate pairs the document dropped with the one kept. Each pair gets a line on standard
  // error, but duplicates are not added to errors and do not change the exit status.
  for (const auto& [dropped, kept] : history.Duplicates) {
    std::string message = dropped;
    message += ": the run of " + kept;
    message += " again (the same start, settings, times and agents), read once";
    WriteMessage(err, message);
  }
  // The HTML file is written before the answer on standard output; if writing it fails, status 2
  // is returned and nothing is printed to out.
  if (!command.HtmlFile.empty()) {
    const Status written = WriteHistoryHtml(history, version, command.HtmlFile);
    if (!written) {
      WriteMessage(err, written.Error());
      return kCompareBadUsageOrInput;
    }
  }
  // value_or("") prints nothing when HistoryInForm yields no text for the form.
  out << HistoryInForm(command.Written, history, version).value_or("");
  // Slower metrics and skipped inputs are both passed on; as the usage text says, a slower metric
  // still exits 1 when inputs were skipped.
  return AnswerStatus(history.AnySlower(), !errors.empty());
}
