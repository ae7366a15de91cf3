#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compare/comparison/comparison.h"
#include "compare/fleet/fleet_export.h"
#include "compare/forms/form.h"

// What every command of metrics-compare shares: how its command line is read, the values its options
// take, what it says of the inputs it skipped, and its exit statuses.

// --- exit statuses ---------------------------------------------------------------------------------

inline constexpr int kCompareNothingSlower = 0;
inline constexpr int kCompareSomethingSlower = 1;
inline constexpr int kCompareBadUsageOrInput =
    2;  // export: some input skipped (the tables hold the rest), or none exported
inline constexpr int kCompareTablesNotWritten = 3;  // export: no table replaced
// --require-detectable: nothing slower, but some metric could not have shown a slowdown of that size
// (a status no other command uses, so that a gate tells it from every other outcome).
inline constexpr int kCompareNotDetectable = 4;

// The comparison's and the history's exit status: 1 when some metric is slower (whatever was skipped,
// so no slower verdict is lost), else 2 when some input was skipped (no gate is told "fine" about
// reports it never saw), else 0.
int AnswerStatus(bool anySlower, bool anySkipped);

// The export's exit status: 3 when the tables could not be written, 2 when some input was skipped or
// named no report (so also when nothing was exported and no table replaced), else 0.
int ExportStatus(const FleetExport& exported);

// --- the command line --------------------------------------------------------------------------------

// One option of a command line: a flag, or an option that takes the argument after it as its value.
// `Take` is given the value ("" for a flag) and answers "" or the usage error; an option that `Stops`
// ends the reading (-h, --version: what follows it is not read).
struct CommandOption {
  const char* Name;
  bool TakesValue;
  std::function<std::string(const std::string& value)> Take;
  bool Stops = false;
};

// What reading a command line came to: "" or its first usage error, and whether an option stopped it.
struct CommandLine {
  std::string Error;
  bool Stopped = false;
};

// Reads `arguments` in order: each option of `options` through its Take ("<name> needs a value" when an
// option's value is missing), any other argument that starts with '-' (but "-" alone) as "unknown
// option <argument>", every other argument appended to `positional`. Stops at the first error.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            const std::vector<CommandOption>& options, std::vector<std::string>& positional);

// The options that chose a form, each as it was given ("--json", "--form html"), with the form.
using FormChoices = std::vector<std::pair<std::string, Form>>;
// --form FORM, each value added to `chosen` ("--form must be text, markdown, json or html, not ..."
// for a name not in the list).
CommandOption FormOption(FormChoices& chosen);
// A flag that chooses a form as --form does (--json, --markdown).
CommandOption FormFlag(const char* name, Form form, FormChoices& chosen);
// The form the choices agree on, set in `written` (left as it is when none chose one): "" or "<one>
// and <other>: choose one form".
std::string OneForm(const FormChoices& chosen, Form& written);

// The options both the comparison and the history take, read from their values: "" and the value set,
// or the message that says what is wrong with it (the value left as it was).
std::string ReadAlpha(const std::string& value, double& alpha);          // a level between 0 and 1
std::string ReadThreshold(const std::string& value, double& threshold);  // a percentage, kept as a fraction
// --unit's choice: auto, cycles or reports.
std::string ReadUnit(const std::string& value, UnitChoice& unit);
// --require-detectable's percentage above 0, kept as a fraction.
std::string ReadRequireDetectable(const std::string& value, std::optional<double>& slowdown);

// --- inputs skipped --------------------------------------------------------------------------------

// What the comparison and the history do with a file that could not be read while others could: each
// is named on `err` as it was found (its message, "<source>: <what is wrong>"), then one line says the
// answer is of the rest; and each becomes a warning "report-skipped" in the answer, so that the JSON
// carries it too.
void SaySkipped(const std::vector<std::string>& skipped, std::ostream& err);
void WarnSkipped(const std::vector<std::string>& skipped, std::vector<ComparisonWarning>& warnings);
