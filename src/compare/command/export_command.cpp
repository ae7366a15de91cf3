/*
 * Parses the export subcommand's arguments into a CompareCommand and runs it: an optional leading
 * --pseudonym-key FILE, then the folder for the tables, then the inputs, which are kept in
 * Baseline. RunExport reads the key first when a file is named, and hands it to ExportFleet with
 * the folder and inputs.
 */
#include "compare/command/export_command.h"

#include "compare/fleet/fleet_export.h"
#include "compare/fleet/pseudonym.h"
#include "compare/reading/shown_text.h"

Outcome<CompareCommand> ParseExportCommand(const std::vector<std::string>& arguments) {
  CompareCommand command;
  command.Action = CompareAction::kExport;
  std::size_t first = 0;
  if (!arguments.empty() && arguments[0] == "--pseudonym-key") {
    if (arguments.size() < 2) return Failure{"--pseudonym-key needs the file that holds the key"};
    command.PseudonymKeyFile = arguments[1];
    first = 2;
  }
  // With the key option, first is 2, so at least four arguments are needed; without it, two are.
  if (arguments.size() < first + 2)
    return Failure{"export needs a folder for the tables and at least one input"};
  command.ExportFolder = arguments[first];
  command.Baseline.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first) + 1, arguments.end());
  return command;
}

int RunExport(const CompareCommand& command, std::ostream& out, std::ostream& err) {
  std::string key;
  if (!command.PseudonymKeyFile.empty()) {
    Outcome<std::string> read = ReadPseudonymKey(command.PseudonymKeyFile);
    if (!read) {
      WriteMessage(err, read.Error());
      return kCompareBadUsageOrInput;
    }
    key = std::move(read).Value();
  }
  return ExportStatus(ExportFleet(command.ExportFolder, command.Baseline, out, err, {}, key));
}
