#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "compare/forms/form.h"
#include "compare/history/history.h"

// metrics-compare history [--json | --form FORM] [--html FILE] [--alpha A] [--threshold PERCENT] REPORTS...

struct HistoryCommand {
  std::vector<std::string> Inputs;  // files or folders
  Form Written = Form::kText;       // the form of the answer on standard output
  std::string HtmlFile;             // "" for none
  HistoryOptions Options;
};

// `arguments` after the word "history": the command, or its usage error.
Outcome<HistoryCommand> ParseHistoryCommand(const std::vector<std::string>& arguments);

void WriteHistoryUsage(std::ostream& out);

// Runs the history command: the exit statuses are the comparison's (0 nothing slower at a change,
// 1 some metric slower at a change, 2 a usage error or input that is not a report).
int RunHistory(const std::vector<std::string>& arguments, const std::string& version, std::ostream& out,
               std::ostream& err);
