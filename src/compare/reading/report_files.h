#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compare/reading/report_reader.h"

// Finding and opening report files: a folder's walk, a file read whole into memory, and the names
// the forms and tables give them. What a file holds is read by ReadReport.

ReadOutcome ReadReportFile(const std::filesystem::path& path, const std::string& source);

// One file to read: where it is, and how it is named. The names are UTF-8 whatever the file's name is
// (NameText: a byte that is not UTF-8 as "\xff"), as every form and table carries them.
struct ReportFile {
  std::filesystem::path Path;
  std::string Source;    // in messages: the path as given, or the folder given joined with the rest
  std::string Relative;  // as given for a file; relative to the folder given, for a file found in one
};

// The files that inputs name: a file as itself, a folder as every "*.json" below it, recursively, in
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
