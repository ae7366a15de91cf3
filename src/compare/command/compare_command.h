#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "compare/comparison/comparison.h"
#include "compare/fleet/fleet_export.h"

// The command line of metrics-compare, which reads detailed reports (metrics.exe -stats).

enum class CompareAction { kSummarise, kCompare, kShowUsage, kShowVersion, kExport };

struct CompareCommand {
  CompareAction Action = CompareAction::kShowUsage;
  std::vector<std::string> Baseline;  // files or folders; with one side, the runs summarised
  std::vector<std::string> Candidate;
  std::string ExportFolder;      // export: where the tables go
  std::string PseudonymKeyFile;  // export: the key of the endpoints' pseudonyms, "" for their names
  bool Json = false;
  bool Markdown = false;                // the text form's words, its tables in Markdown
  std::vector<std::string> SpreadFrom;  // an earlier series of the same endpoint (files or folders)
  std::string HtmlFile;                 // "" for none
  CompareOptions Options;
  std::string Error;  // a usage error, "" when the command line is sound
};

CompareCommand ParseCompareCommand(const std::vector<std::string>& arguments);

// The options both commands take, read from their values: "" and the value set, or the message that
// says what is wrong with it (the value left as it was).
std::string ReadAlpha(const std::string& value, double& alpha);          // a level between 0 and 1
std::string ReadThreshold(const std::string& value, double& threshold);  // a percentage, kept as a fraction
// --require-detectable's percentage above 0, kept as a fraction.
std::string ReadRequireDetectable(const std::string& value, std::optional<double>& slowdown);

// A report's text in Markdown: fit for a terminal (TerminalText), then every character that
// GitHub-flavoured Markdown or the HTML it allows could read as markup escaped with a backslash, so that
// a name cannot become a link, an image, a table's column or a tag in the ticket it is pasted into; and
// each '@' followed by an empty HTML comment, which renders as nothing but ends the text an e-mail
// autolink is looked for in (the autolink extension finds "user@host.example" after escapes are read).
std::string MarkdownText(std::string_view text);

// Exit statuses of metrics-compare.
inline constexpr int kCompareNothingSlower = 0;
inline constexpr int kCompareSomethingSlower = 1;
inline constexpr int kCompareBadUsageOrInput =
    2;  // export: some input skipped (the tables hold the rest), or none exported
inline constexpr int kCompareTablesNotWritten = 3;  // export: no table replaced
// --require-detectable: nothing slower, but some metric could not have shown a slowdown of that size
// (a status no other command uses, so that a gate tells it from every other outcome).
inline constexpr int kCompareNotDetectable = 4;

// What the comparison and the history do with a file that could not be read while others could: each
// is named on `err` as it was found (its message, "<source>: <what is wrong>"), then one line says the
// answer is of the rest; and each becomes a warning "report-skipped" in the answer, so that the JSON
// carries it too.
void SaySkipped(const std::vector<std::string>& skipped, std::ostream& err);
void WarnSkipped(const std::vector<std::string>& skipped, std::vector<ComparisonWarning>& warnings);

// The comparison's and the history's exit status: 1 when some metric is slower (whatever was skipped,
// so no slower verdict is lost), else 2 when some input was skipped (no gate is told "fine" about
// reports it never saw), else 0.
int AnswerStatus(bool anySlower, bool anySkipped);

// The export's exit status: 3 when the tables could not be written, 2 when some input was skipped or
// named no report (so also when nothing was exported and no table replaced), else 0.
int ExportStatus(const FleetExport& exported);

// Runs the program: reads the sides, writes the form asked for to `out`, messages to `err`; returns
// the exit status. `version` is the program's.
int RunCompare(const std::vector<std::string>& arguments, const std::string& version, std::ostream& out,
               std::ostream& err);

void WriteCompareUsage(std::ostream& out);
