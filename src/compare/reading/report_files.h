#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compare/reading/report_reader.h"

// Finding and opening report files: a folder's walk, a file read whole into memory, and the names
// the forms and tables give them. What a file holds is read by ReadReport.

// One file to read: where it is, and how it is named. The names are UTF-8 whatever the file's name is
// (NameText: a byte that is not UTF-8 as "\xff"), as every form and table carries them.
struct ReportFile {
  std::filesystem::path Path;
  std::string Source;    // in messages: the path as given, or the folder given joined with the rest
  std::string Relative;  // as given for a file; relative to the folder given, for a file found in one
  bool Named = false;    // named on the command line as itself, not found in a folder
};

// Reads a report file whole (at most 64 MiB) and then as ReadReport does. It is opened without waiting
// (a FIFO put in a report's place is refused, not waited on) and read only when the opened file itself
// is a regular file. A link is read only when `followLink`: a file named on the command line is read
// as the user named it, a link met in a folder never (it may name any file the reader can read).
ReadOutcome ReadReportFile(const std::filesystem::path& path, const std::string& source,
                           bool followLink = false);
ReadOutcome ReadReportFile(const ReportFile& file);

// The files that inputs name: a file as itself, a folder as every "*.json" file below it (no link, no
// FIFO or device), recursively, in
// the order of their names. An input that does not exist, or a folder that cannot be read, adds a
// message to `errors`.
std::vector<ReportFile> ListReportFiles(const std::vector<std::string>& inputs,
                                        std::vector<std::string>& errors);

// The same files in the same order, each handed to `visit` as it is found (until `visit` returns false),
// and the same messages to `problem`. A folder's names are held only while it is walked, so a fleet's
// history of many files is visited in memory that does not grow with it.
void ForEachReportFile(const std::vector<std::string>& inputs,
                       const std::function<bool(const ReportFile&)>& visit,
                       const std::function<void(const std::string&)>& problem);

// Every report the inputs name, in that order; a file that is not a report adds its message to `errors`.
std::vector<RunRecord> ReadReports(const std::vector<std::string>& inputs, std::vector<std::string>& errors);

// A path given on the command line (UTF-8) as a path of the system's.
std::filesystem::path PathFromUtf8(const std::string& text);
// A path as the forms, tables and messages name it: UTF-8 with "/" between its parts; a name that is
// not well-formed Unicode has each byte that is not UTF-8 as "\xff" (Linux) and each unpaired surrogate
// as "\udc80" (Windows), so it cannot be handed back to PathFromUtf8 to be opened.
std::string Utf8FromPath(const std::filesystem::path& path);
