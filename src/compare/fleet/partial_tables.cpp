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
    std::error_code error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < kAttempts && error == std::errc::file_exists; ++attempt) {
      table.Partial = folder / (name + "." + suffixes() + std::string(kFleetPartialSuffix));
      table.File = ExclusiveFile::Create(table.Partial, error);
    }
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

bool PartialTables::Append(const FleetRows& rows) {
  return Tables[0].File.Write(rows.Runs) && Tables[1].File.Write(rows.Cycles) &&
         Tables[2].File.Write(rows.Agents) && Tables[3].File.Write(rows.RunMetrics);
}

std::string PartialTables::Keep() {
  bool closed = true;
  for (Table& table : Tables) closed = table.File.Close() && closed;
  if (!closed) return NoneReplaced();
  for (std::size_t i = Tables.size(); i-- > 0;) {
    std::error_code error;
    std::filesystem::rename(Tables.at(i).Partial, Tables.at(i).Final, error);
    if (error) return Utf8FromPath(Tables.at(i).Final) + ": cannot be replaced (" + error.message() + ")";
    Tables.at(i).Created = false;  // its file is the table now
  }
  Kept = true;
  return "";
}

std::string PartialTables::NoneReplaced() const {
  return "the tables cannot be written in " + FolderText + ": none replaced";
}
