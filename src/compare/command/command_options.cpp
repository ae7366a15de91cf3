/*
 * Shared command-line plumbing for the comparison and history commands. ReadCommandLine walks the
 * arguments once and passes each known option's value to that option's Take callback, which writes
 * into state the callback captured by reference, such as a FormChoices list or a field set through
 * Into. The form options only record what was given, so OneForm must be called after reading to
 * reduce the list to one form or a conflict message. The Read* validators turn option text into
 * checked numbers or choices, and the status functions map outcomes to exit codes.
 */
#include "compare/command/command_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "common/listing.h"
#include "compare/reading/shown_text.h"

namespace {

// A number in its whole: "0.05", not "0.05x"; none when it is not one.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // errno is cleared first because strtod sets it only on a range error; a stale ERANGE left by
  // earlier code would otherwise refuse a good number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: for "0.05x" end stops at 'x' and the text is refused. An
  // overflowing "1e999" sets ERANGE, and "inf" or "nan", which strtod accepts, are refused by
  // isfinite.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

int AnswerStatus(bool anySlower, bool anySkipped) {
  if (anySlower) return kCompareSomethingSlower;
  return anySkipped ? kCompareBadUsageOrInput : kCompareNothingSlower;
}

int ExportStatus(const FleetExport& exported) {
  // The table failure is checked first, so it gives 3 even when inputs were also skipped.
  if (exported.TablesFailed) return kCompareTablesNotWritten;
  // An export of nothing has a reason among these: an input that named no report, or only bad ones.
  return exported.Skipped > 0 || exported.InputMissing ? kCompareBadUsageOrInput : kCompareNothingSlower;
}

Outcome<CommandLine> ReadCommandLine(const std::vector<std::string>& arguments,
                                     const std::vector<CommandOption>& options,
                                     std::vector<std::string>& positional) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const CommandOption* option = nullptr;
    // The loop keeps the last match, so if two entries share a name the later one wins.
    for (const CommandOption& known : options) {
      if (argument == known.Name) option = &known;
    }
    if (option == nullptr) {
      if (argument.size() > 1 && argument[0] == '-') return Failure{"unknown option " + argument};
      positional.push_back(argument);
      continue;
    }
    std::string value;
    if (option->TakesValue) {
      if (i + 1 >= arguments.size()) {
        return Failure{argument + " needs a value"};
      }
      // The next argument is consumed as the value whatever it looks like, so in "--html --json"
      // the file is named "--json", and "--alpha --json" reaches ReadAlpha, which refuses it.
      value = arguments[++i];
    }
    const Status taken = option->Take(value);
    if (!taken) return Failure{taken.Error()};
    // An option that stops (help, version) returns at once, so nothing after it is checked, not
    // even an unknown option.
    if (option->Stops) {
      return CommandLine{true};
    }
  }
  return CommandLine{false};
}

CommandOption FormOption(FormChoices& chosen) {
  // chosen is captured by reference, so the returned option must not be used after the caller's
  // FormChoices is gone.
  return {"--form", true, [&chosen](const std::string& value) -> Status {
            const std::optional<Form> form = FormNamed(value);
            if (!form)
              return Failure{"--form must be " + FormNames(", ", " or ") + ", not \"" + value + "\""};
            // The choice is stored with the text as given, e.g. "--form html", so that a conflict
            // message can quote it.
            chosen.emplace_back("--form " + value, *form);
            return {};
          }};
}

CommandOption FormFlag(const char* name, Form form, FormChoices& chosen) {
  return {name, false, [name, form, &chosen](const std::string&) -> Status {
            chosen.emplace_back(name, form);
            return {};
          }};
}

Outcome<Form> OneForm(const FormChoices& chosen, Form unchosen) {
  // given exists only to keep the fixed message for --json with --markdown: that check runs before
  // the loop, so "--markdown --json" still reads "--json and --markdown".
  const auto given = [&chosen](const char* option) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [option](const auto& choice) { return choice.first == option; });
  };
  // The two flags' message is the one they have always had, whichever came first.
  if (given("--json") && given("--markdown")) return Failure{"--json and --markdown: choose one form"};
  // Each choice is compared with the first. Repeating a form ("--json --form json") is accepted,
  // and the first different one names the conflict, e.g. "--form html and --markdown: choose one
  // form".
  for (const auto& [option, form] : chosen) {
    if (form != chosen.front().second)
      return Failure{chosen.front().first + " and " + option + ": choose one form"};
  }
  // After the loop all choices agree, so the first stands for them all; with none, the caller's
  // default is the answer.
  return chosen.empty() ? unchosen : chosen.front().second;
}

Outcome<double> ReadAlpha(const std::string& value) {
  const std::optional<double> read = Number(value);
  // The bounds are open: "0" and "1" are both refused, "0.05" passes.
  if (!read || !(*read > 0 && *read < 1))
    return Failure{"--alpha must be a number between 0 and 1, not \"" + value + "\""};
  return *read;
}

Outcome<double> ReadThreshold(const std::string& value) {
  const std::optional<double> percent = Number(value);
  // 0 is allowed but 100 is not, and "5" comes back as 0.05.
  if (!percent || !(*percent >= 0 && *percent < 100))
    return Failure{"--threshold must be a percentage from 0 to below 100, not \"" + value + "\""};
  return *percent / 100.0;
}

Outcome<UnitChoice> ReadUnit(const std::string& value) {
  if (value != "auto" && value != "cycles" && value != "reports")
    return Failure{"--unit must be auto, cycles or reports, not \"" + value + "\""};
  return value == "auto" ? UnitChoice::kAuto : value == "cycles" ? UnitChoice::kCycles : UnitChoice::kReports;
}

Outcome<double> ReadRequireDetectable(const std::string& value) {
  const std::optional<double> percent = Number(value);
  // Here there is no upper bound: "150" comes back as 1.5, and "0" is refused.
  if (!percent || !(*percent > 0))
    return Failure{"--require-detectable must be a percentage above 0, not \"" + value + "\""};
  return *percent / 100.0;
}

void SaySkipped(const std::vector<std::string>& skipped, std::ostream& err) {
  // With nothing skipped, not even the summary line is written.
  if (skipped.empty()) return;
  for (const std::string& message : skipped) WriteMessage(err, message);
  WriteMessage(err, Plural(skipped.size(), "input", "inputs") +
                        " skipped: the answer is of the rest (exit status 2 unless some metric is slower)");
}

void WarnSkipped(const std::vector<std::string>& skipped, std::vector<ComparisonWarning>& warnings) {
  for (const std::string& message : skipped) {
    // Each message becomes a warning of its own with the code "report-skipped": the fixed prefix,
    // then the message added by AppendQuoted, then a closing period.
    ComparisonWarning warning{"report-skipped", "Not read, so left out: ", {}};
    AppendQuoted(warning, message);
    warning.Message += ".";
    warnings.push_back(std::move(warning));
  }
}
