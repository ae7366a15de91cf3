#include "compare/reading/report_files.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "compare/reading/shown_text.h"

ReadOutcome ReadReportFile(const std::filesystem::path& path, const std::string& source) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {std::nullopt, source + ": cannot be read (no such file, or not allowed)"};
  const std::streamoff size = file.tellg();
  // A detailed report is tens of kilobytes; a file far beyond any is not read into memory at all.
  constexpr std::streamoff kLargestReportBytes = 64 << 20;
  if (size > kLargestReportBytes)
    return {std::nullopt, source + ": " + std::to_string(size >> 20) +
                              " MiB, larger than any detailed report (at most 64 MiB read)"};
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  file.seekg(0);
  if (size < 0 || !file.read(text.data(), static_cast<std::streamsize>(text.size())))
    return {std::nullopt, source + ": cannot be read"};
  return ReadReport(text, source);
}

std::filesystem::path PathFromUtf8(const std::string& text) {
#if defined(__cpp_char8_t)
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::u8path(text);
#endif
}

std::string Utf8FromPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  // Converted by hand: the library's conversion throws on a name that is not well-formed UTF-16.
  const std::wstring text = path.generic_wstring();
  return NameTextOfUtf16(std::u16string(text.begin(), text.end()));
#else
  return NameText(path.generic_string());
#endif
}

namespace {

// Visits the "*.json" files below `folder` in the order of their paths relative to the folder given:
// each folder's entries sorted by name, a subfolder's name as if followed by "/", so that the walk
// meets the files in the order of their whole relative paths. Links to folders are not followed.
// False when `visit` asked to stop or a folder could not be read (`error` then says why).
bool VisitFolder(const std::filesystem::path& folder, const std::string& relativeFolder,
                 const std::function<bool(const ReportFile&)>& visit, std::error_code& error) {
  // Only the names, as they are held while the folder is walked: each as shown (with "/" after a
  // folder's), and as the system has it, to open it by (a shown name need not be the name itself).
  std::vector<std::pair<std::string, std::filesystem::path>> names;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const bool isFolder = std::filesystem::is_directory(it->symlink_status(error));
    if (error) break;
    if (!isFolder && !(it->is_regular_file(error) && it->path().extension() == ".json")) {
      if (error) break;
      continue;
    }
    names.emplace_back(Utf8FromPath(it->path().filename()) + (isFolder ? "/" : ""), it->path().filename());
  }
  if (error) return false;
  std::sort(names.begin(), names.end());
  for (const auto& [name, native] : names) {
    const std::string relative = relativeFolder + name;
    if (name.back() == '/') {
      if (!VisitFolder(folder / native, relative, visit, error)) return false;
    } else if (!visit({folder / native, Utf8FromPath(folder / native), relative})) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ForEachReportFile(const std::vector<std::string>& inputs,
                       const std::function<bool(const ReportFile&)>& visit,
                       const std::function<void(const std::string&)>& problem) {
  for (const std::string& input : inputs) {
    const std::filesystem::path path = PathFromUtf8(input);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
      problem(input + ": no such file or folder");
      continue;
    }
    if (!std::filesystem::is_directory(status)) {
      if (!visit({path, NameText(input), NameText(input)})) return;
      continue;
    }
    if (VisitFolder(path, "", visit, error)) continue;
    if (!error) return;  // the visitor asked to stop
    problem(input + ": the folder cannot be read whole (" + error.message() + ")");
  }
}

std::vector<ReportFile> ListReportFiles(const std::vector<std::string>& inputs,
                                        std::vector<std::string>& errors) {
  std::vector<ReportFile> files;
  ForEachReportFile(
      inputs,
      [&files](const ReportFile& file) {
        files.push_back(file);
        return true;
      },
      [&errors](const std::string& message) { errors.push_back(message); });
  return files;
}

std::vector<RunRecord> ReadReports(const std::vector<std::string>& inputs, std::vector<std::string>& errors) {
  std::vector<RunRecord> runs;
  for (const ReportFile& file : ListReportFiles(inputs, errors)) {
    ReadOutcome outcome = ReadReportFile(file.Path, file.Source);
    if (outcome.Run) {
      runs.push_back(std::move(*outcome.Run));
    } else {
      errors.push_back(std::move(outcome.Error));
    }
  }
  return runs;
}
