#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "compare/fleet/exclusive_file.h"
#include "compare/fleet/fleet_export.h"

// The tables of one export (kFleetTables) while it runs, each in a file created for it alone beside where it
// goes: "NAME.ndjson.<suffix>.partial", made exclusively (ExclusiveFile), under a new suffix while the
// name is taken. Keep() renames them into place once all are written, the runs table last; otherwise
// they are removed when the object goes. Only this object writes, renames or removes them.
// Its messages are whole, as every message of metrics-compare: "<what it concerns>: <what is wrong>".
class PartialTables {
 public:
  // `folderText` names the folder in messages, as it was given.
  PartialTables(const std::filesystem::path& folder, std::string folderText,
                const std::function<std::string()>& suffixes);
  PartialTables(const PartialTables&) = delete;
  PartialTables& operator=(const PartialTables&) = delete;
  ~PartialTables();

  // "" once all are created; else what stopped them.
  const std::string& Error() const { return CreationError; }

  // One document's rows; false when a table could not take them all.
  bool Append(const FleetRows& rows);

  // Closes every table and renames each into place, the runs table last (the one a reader looks at
  // first is the last to appear). "" when all are in place; else why not: a table that did not
  // close whole (none is then renamed; NoneReplaced()), or the rename that failed (those renamed before
  // it are new).
  std::string Keep();

  // What an export that could not write its tables says: the tables there were stay.
  std::string NoneReplaced() const;

 private:
  // Tries at names already taken before giving up: a clash of 64 random bits is a name planted on purpose.
  static constexpr int kAttempts = 16;
  struct Table {
    std::filesystem::path Final;
    std::filesystem::path Partial;
    ExclusiveFile File;
    bool Created = false;
  };
  std::array<Table, std::size(kFleetTables)> Tables;
  std::string FolderText;
  std::string CreationError;
  bool Kept = false;
};
