#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/outcome.h"
#include "compare/reading/run_record.h"

// Reads detailed reports (format versions 1 and 2), from simdjson's DOM where it is built in, and checks
// each against what the reading programs rely on. A document that is not one gets one message naming its file
// and what is wrong, with the JSON path where it is ("before/a.json: metric CreateFile has no cycles (at
// /metrics/0/cycleSeconds)"); nothing of it is used.

// The run, when the document is a report this program reads; otherwise "<source>: <what is wrong>".
using ReadOutcome = Outcome<RunRecord>;

// `source` names the document in messages and in the record.
ReadOutcome ReadReport(std::string_view text, const std::string& source);
// The same, read where it is when the string has kTextSpare bytes allocated past its end (as a file
// read by ReadWholeFile has); copied first otherwise, as a string_view is.
ReadOutcome ReadReport(const std::string& text, const std::string& source);
// The same from the JSON library's tape alone (what the Windows build reads with): the tests hold the
// two together, record for record and message for message.
ReadOutcome ReadReportByLibrary(std::string_view text, const std::string& source);
