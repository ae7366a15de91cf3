#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/outcome.h"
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
// `Take` is given the value ("" for a flag) and answers done or the usage error; an option that `Stops`
// ends the reading (-h, --version: what follows it is not read).
struct CommandOption {
  const char* Name;
  bool TakesValue;
  std::function<Status(const std::string& value)> Take;
  bool Stops = false;
};

// What reading a sound command line came to: whether an option stopped it.
struct CommandLine {
  bool Stopped = false;
};

// Reads `arguments` in order: each option of `options` through its Take ("<name> needs a value" when an
// option's value is missing), any other argument that starts with '-' (but "-" alone) as "unknown
// option <argument>", every other argument appended to `positional`. Stops at the first usage error,
// which is the answer.
Outcome<CommandLine> ReadCommandLine(const std::vector<std::string>& arguments,
                                     const std::vector<CommandOption>& options,
                                     std::vector<std::string>& positional);

// An option's value read by `read` (one of the readers below) into `field`; the field is left as it was
// when the value is refused.
template <typename T, typename Field>
Status Into(Field& field, Outcome<T> read) {
  if (!read) return Failure{read.Error()};
  field = std::move(read).Value();
  return {};
}

// The options that chose a form, each as it was given ("--json", "--form html"), with the form.
using FormChoices = std::vector<std::pair<std::string, Form>>;
// --form FORM, each value added to `chosen` ("--form must be text, markdown, json or html, not ..."
// for a name not in the list).
CommandOption FormOption(FormChoices& chosen);
// A flag that chooses a form as --form does (--json, --markdown).
CommandOption FormFlag(const char* name, Form form, FormChoices& chosen);
// The form the choices agree on (`unchosen` when none chose one), or "<one> and <other>: choose one form".
Outcome<Form> OneForm(const FormChoices& chosen, Form unchosen);

// The options both the comparison and the history take, read from their values: the value, or the
// message that says what is wrong with it.
Outcome<double> ReadAlpha(const std::string& value);      // a level between 0 and 1
Outcome<double> ReadThreshold(const std::string& value);  // a percentage, kept as a fraction
// --unit's choice: auto, cycles or reports.
Outcome<UnitChoice> ReadUnit(const std::string& value);
// --require-detectable's percentage above 0, kept as a fraction.
Outcome<double> ReadRequireDetectable(const std::string& value);

// --- inputs skipped --------------------------------------------------------------------------------

// What the comparison and the history do with a file that could not be read while others could: each
// is named on `err` as it was found (its message, "<source>: <what is wrong>"), then one line says the
// answer is of the rest; and each becomes a warning "report-skipped" in the answer, so that the JSON
// carries it too.
void SaySkipped(const std::vector<std::string>& skipped, std::ostream& err);
void WarnSkipped(const std::vector<std::string>& skipped, std::vector<ComparisonWarning>& warnings);
