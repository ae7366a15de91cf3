#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "common/outcome.h"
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

  // A piece of one table's rows (kFleetTables' index); false when the table could not take it all.
  bool Write(std::size_t table, std::string_view rows);

  // Closes every table and puts all four in place as one: the tables there now are first renamed aside
  // ("NAME.ndjson.<suffix>.previous"), then the new ones into place, the runs table last (the one a
  // reader looks at first is the last to appear), and the old ones removed only once every new one is
  // in place. When a step fails, what was done is undone: the new tables go back to their temporary
  // names and the old ones to theirs. A table's name held by anything but a file (a folder, a link) is
  // not replaced at all. Done when all are in place; else why not, the old tables then all where they
  // were (unless undoing failed too, which is named).
  Status Keep();

  // After a Keep that failed: false when undoing it failed too (its message says where the tables are).
  bool LeftAsTheyWere() const { return !Unfinished; }

  // What an export that could not write its tables says: the tables there were stay.
  std::string NoneReplaced() const;

 private:
  // Tries at names already taken before giving up: a clash of 64 random bits is a name planted on purpose.
  static constexpr int kAttempts = 16;
  struct Table {
    std::filesystem::path Final;
    std::filesystem::path Partial;
    std::filesystem::path Aside;  // where the table there was waits while the new one is put in place
    ExclusiveFile File;
    bool Created = false;
    bool WasThere = false;  // a table was there when Keep began
  };
  // Undoes Keep's first `placed` renames into place and `aside` renames aside; "" when all are undone.
  std::string Undo(std::size_t placed, std::size_t aside);
  std::array<Table, std::size(kFleetTables)> Tables;
  std::string FolderText;
  std::string CreationError;
  bool Kept = false;
  bool Unfinished = false;
};
