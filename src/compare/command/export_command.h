#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "compare/command/compare_command.h"

// metrics-compare export [--pseudonym-key FILE] OUT_DIR INPUT...: a fleet's reports as tables.

// `arguments` after the word "export": the command, or its usage error.
Outcome<CompareCommand> ParseExportCommand(const std::vector<std::string>& arguments);

// Exports the inputs `command` names into its folder (the endpoints' pseudonyms by its key file, when
// it names one); the exit status is ExportStatus's, 2 when the key cannot be read.
int RunExport(const CompareCommand& command, std::ostream& out, std::ostream& err);
