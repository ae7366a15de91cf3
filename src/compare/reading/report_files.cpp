#include "compare/reading/report_files.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#endif

#include "compare/reading/report_open.h"
#include "compare/reading/shown_text.h"

namespace {

// A detailed report is tens of kilobytes; a file far beyond any is not read into memory at all.
constexpr std::int64_t kLargestReportBytes = std::int64_t{64} << 20;

std::string TooLarge(const std::string& source, std::int64_t size) {
  return source + ": " + std::to_string(size >> 20) +
         " MiB, larger than any detailed report (at most 64 MiB read)";
}

}  // namespace

ReadOutcome ReadReportFile(const std::filesystem::path& path, const std::string& source, bool followLink) {
  WholeFile file = ReadWholeFile(path, followLink, kLargestReportBytes);
  switch (file.Outcome) {
    case WholeFileOutcome::kRead:
      break;
    case WholeFileOutcome::kCannotOpen:
      return Failure{source + ": cannot be read (no such file, or not allowed)"};
    case WholeFileOutcome::kLink:
      return Failure{source + ": a link, not read (reports in a folder are read where they are)"};
    case WholeFileOutcome::kNotRegular:
      return Failure{source + ": not a regular file, not read"};
    case WholeFileOutcome::kTooLarge:
      return Failure{TooLarge(source, file.Size)};
    case WholeFileOutcome::kReadFailed:
      return Failure{source + ": cannot be read"};
  }
  return ReadReport(file.Text, source);
}

#if !defined(_WIN32)
namespace {

// A descriptor, closed when dropped.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : Value(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (Value >= 0) ::close(Value);
  }
  int Get() const { return Value; }

 private:
  int Value;
};

}  // namespace

WholeFile ReadWholeFile(const std::filesystem::path& path, bool followLink, std::int64_t largest) {
  // Never through a link found in a folder (it would reach whatever it names), and never waiting: a
  // FIFO or a device put where a report was opens at once, and is then refused by what it is.
  const Descriptor file(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
  WholeFile whole;
  if (file.Get() < 0) {
    whole.Outcome = errno == ELOOP ? WholeFileOutcome::kLink : WholeFileOutcome::kCannotOpen;
    return whole;
  }
  // What the descriptor itself is, not what a name was a moment ago.
  struct stat status {};
  const bool known = ::fstat(file.Get(), &status) == 0;
  const bool regular = known && S_ISREG(status.st_mode);
  if (!regular) {
    whole.Outcome = WholeFileOutcome::kNotRegular;
    return whole;
  }
  if (status.st_size > largest) {
    whole.Outcome = WholeFileOutcome::kTooLarge;
    whole.Size = status.st_size;
    return whole;
  }
  return ReadToEnd(
      [&file](char* buffer, std::size_t capacity) -> std::int64_t {
        for (;;) {
          const ssize_t read = ::read(file.Get(), buffer, capacity);
          if (read >= 0 || errno != EINTR) return read;
        }
      },
      largest, status.st_size);
}

bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                std::error_code& error) {
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // What the entry is itself: a link is a link, whatever it names.
    const std::filesystem::file_status status = it->symlink_status(error);
    if (error) break;
    const FolderEntryKind kind = std::filesystem::is_directory(status)      ? FolderEntryKind::kFolder
                                 : std::filesystem::is_regular_file(status) ? FolderEntryKind::kFile
                                                                            : FolderEntryKind::kOther;
    entries.push_back({it->path().filename(), kind});
  }
  return !error;
}
#endif

ReadOutcome ReadReportFile(const ReportFile& file) {
  return ReadReportFile(file.Path, file.Source, file.Named);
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

// A path given on the command line as the forms, tables and messages name it: as given, with "/"
// between its parts, as Utf8FromPath writes a path found in a folder. On Windows a backslash the user typed
// is a separator (no name holds one), so that the same store is named alike, and its endpoints get the
// same pseudonyms, whichever system exported it; on Linux it is a byte of a name, kept.
std::string NamedText(const std::string& input) {
#if defined(_WIN32)
  std::string named = input;
  std::replace(named.begin(), named.end(), '\\', '/');
  return NameText(named);
#else
  return NameText(input);
#endif
}

// Visits the "*.json" files below `folder` in the order of their paths relative to the folder given:
// each folder's entries sorted by name, a subfolder's name as if followed by "/", so that the walk
// meets the files in the order of their whole relative paths. Links are skipped.
// False when `visit` asked to stop or a folder could not be read (`error` then says why).
bool VisitFolder(const std::filesystem::path& folder, const std::string& relativeFolder,
                 const std::function<bool(const ReportFile&)>& visit, std::error_code& error) {
  // Only the names, as they are held while the folder is walked: each as shown (with "/" after a
  // folder's), and as the system has it, to open it by (a shown name need not be the name itself).
  std::vector<std::pair<std::string, std::filesystem::path>> names;
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, entries, error)) return false;
  for (FolderEntry& entry : entries) {
    // A link is neither walked nor read: a link to a folder would read a report twice (or walk for ever),
    // and a link to a file would reach whatever file it names. Nor is what is not a file (a FIFO).
    const bool isFolder = entry.Kind == FolderEntryKind::kFolder;
    if (!isFolder && !(entry.Kind == FolderEntryKind::kFile && entry.Name.extension() == ".json")) continue;
    names.emplace_back(Utf8FromPath(entry.Name) + (isFolder ? "/" : ""), std::move(entry.Name));
  }
  std::sort(names.begin(), names.end());
  for (const auto& [name, native] : names) {
    const std::string relative = relativeFolder + name;
    if (name.back() == '/') {
      if (!VisitFolder(folder / native, relative, visit, error)) return false;
    } else if (!visit({folder / native, Utf8FromPath(folder / native), relative, false})) {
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
      const std::string named = NamedText(input);
      if (!visit({path, named, named, true})) return;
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
    ReadOutcome outcome = ReadReportFile(file);
    if (outcome) {
      runs.push_back(std::move(outcome).Value());
    } else {
      errors.push_back(outcome.Error());
    }
  }
  return runs;
}
