#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "compare/command/command_options.h"
#include "compare/comparison/comparison.h"
#include "compare/forms/form.h"

// The command line of metrics-compare, which reads detailed reports (metrics.exe -stats).

enum class CompareAction { kSummarise, kCompare, kShowUsage, kShowVersion, kExport };

struct CompareCommand {
  CompareAction Action = CompareAction::kShowUsage;
  std::vector<std::string> Baseline;  // files or folders; with one side, the runs summarised
  std::vector<std::string> Candidate;
  std::string ExportFolder;             // export: where the tables go
  std::string PseudonymKeyFile;         // export: the key of the endpoints' pseudonyms, "" for their names
  Form Written = Form::kText;           // the form of the answer on standard output
  std::vector<std::string> SpreadFrom;  // an earlier series of the same endpoint (files or folders)
  std::string HtmlFile;                 // "" for none
  CompareOptions Options;
};

// The command, or the usage error of a command line that is not sound.
Outcome<CompareCommand> ParseCompareCommand(const std::vector<std::string>& arguments);

// Runs the program: reads the sides, writes the form asked for to `out`, messages to `err`; returns
// the exit status. `version` is the program's.
int RunCompare(const std::vector<std::string>& arguments, const std::string& version, std::ostream& out,
               std::ostream& err);

void WriteCompareUsage(std::ostream& out);
