/*
 * Keeps an export's tables in exclusively created temporary files beside their final names and
 * swaps them in as a set on Keep. The constructor creates one file per table and tries a fresh
 * suffix while a name is taken. Write adds rows, so every Write has to come before Keep. Keep
 * closes the files, checks that each final name is absent or a plain file, renames the present
 * tables aside, renames the new ones in, and only then removes the old ones. A failed rename makes
 * Undo reverse the steps already taken, and the destructor removes the temporary files unless Keep
 * succeeded.
 */
#include "compare/fleet/partial_tables.h"

#include <system_error>
#include <utility>

#include "compare/reading/report_files.h"

PartialTables::PartialTables(const std::filesystem::path& folder, std::string folderText,
                             const std::function<std::string()>& suffixes)
    : FolderText(std::move(folderText)) {
  for (std::size_t i = 0; i < Tables.size(); ++i) {
    Table& table = Tables.at(i);
    const std::string name = std::string(kFleetTables[i]) + std::string(kFleetTableSuffix);
    table.Final = folder / name;
    // Seeded with file_exists so the loop runs at least once. It retries, up to kAttempts times,
    // only while the chosen name already exists; any other error ends it at once.
    std::error_code error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < kAttempts && error == std::errc::file_exists; ++attempt) {
      const std::string suffix = suffixes();
      std::string stem = name;
      stem += '.';
      stem += suffix;
      table.Partial = folder / (stem + std::string(kFleetPartialSuffix));
      table.Aside = folder / (stem + ".previous");
      table.File = ExclusiveFile::Create(table.Partial, error);
    }
    // The first table that cannot be created leaves the later ones unmade. The destructor removes
    // only those with Created set.
    if (!table.File.IsOpen()) {
      CreationError = Utf8FromPath(table.Partial) + ": cannot be created (" + error.message() + ")";
      return;
    }
    table.Created = true;
  }
}

PartialTables::~PartialTables() {
  if (Kept) return;
  for (Table& table : Tables) {
    if (!table.Created) continue;
    table.File.Close();
    std::error_code ignored;
    std::filesystem::remove(table.Partial, ignored);
  }
}

bool PartialTables::Write(std::size_t table, std::string_view rows) {
  return Tables.at(table).File.Write(rows);
}

Status PartialTables::Keep() {
  bool closed = true;
  // Close comes before && so that every file is closed even after one fails; closed ends false if
  // any did.
  for (Table& table : Tables) closed = table.File.Close() && closed;
  if (!closed) return Failure{NoneReplaced()};
  // Only a file is replaced: a folder or link under a table's name was put there by someone, and a
  // rename would move it aside, or away, for good.
  for (Table& table : Tables) {
    std::error_code error;
    // symlink_status does not follow a link, so a link shows as a link and not as the file it
    // points to.
    const std::filesystem::file_status status = std::filesystem::symlink_status(table.Final, error);
    table.WasThere = std::filesystem::exists(status);
    if (table.WasThere && !std::filesystem::is_regular_file(status))
      return Failure{Utf8FromPath(table.Final) + ": not a file, so not replaced"};
  }
  // Every table there now aside, then every new one in place: the set changes as one.
  std::size_t aside = 0;
  for (; aside < Tables.size(); ++aside) {
    if (!Tables.at(aside).WasThere) continue;
    std::error_code error;
    std::filesystem::rename(Tables.at(aside).Final, Tables.at(aside).Aside, error);
    if (error) {
      const std::string undone = Undo(0, aside);
      return Failure{Utf8FromPath(Tables.at(aside).Final) + ": cannot be replaced (" + error.message() + ")" +
                     undone};
    }
  }
  for (std::size_t placed = 0; placed < Tables.size(); ++placed) {
    // With four tables, placed 0..3 gives i 3..0, so index 0 goes in last.
    const std::size_t i = Tables.size() - 1 - placed;  // the runs table last
    std::error_code error;
    std::filesystem::rename(Tables.at(i).Partial, Tables.at(i).Final, error);
    if (error) {
      // The failing rename was not done, so Undo reverses only the first `placed` renames, and it
      // returns every table that was moved aside.
      const std::string undone = Undo(placed, Tables.size());
      return Failure{Utf8FromPath(Tables.at(i).Final) + ": cannot be replaced (" + error.message() + ")" +
                     undone};
    }
  }
  for (std::size_t i = 0; i < Tables.size(); ++i) {
    // Together with Kept, this keeps the destructor from touching the placed tables.
    Tables.at(i).Created = false;  // its file is the table now
    std::error_code ignored;
    if (Tables.at(i).WasThere) std::filesystem::remove(Tables.at(i).Aside, ignored);
  }
  Kept = true;
  return {};
}

std::string PartialTables::Undo(std::size_t placed, std::size_t aside) {
  std::string failed;  // what could not be undone, each "; <where a table is now>"
  // Walks the same indices as Keep's placing loop: done 0 is the last table.
  for (std::size_t done = 0; done < placed; ++done) {
    const std::size_t i = Tables.size() - 1 - done;
    std::error_code error;
    std::filesystem::rename(Tables.at(i).Final, Tables.at(i).Partial, error);
    if (error) failed += "; " + Utf8FromPath(Tables.at(i).Final) + " is the new table";
  }
  for (std::size_t i = 0; i < aside; ++i) {
    if (!Tables.at(i).WasThere) continue;
    std::error_code error;
    std::filesystem::rename(Tables.at(i).Aside, Tables.at(i).Final, error);
    if (error) failed += "; the table there was is " + Utf8FromPath(Tables.at(i).Aside);
  }
  Unfinished = !failed.empty();
  return failed;
}

std::string PartialTables::NoneReplaced() const {
  return "the tables cannot be written in " + FolderText + ": none replaced";
}
