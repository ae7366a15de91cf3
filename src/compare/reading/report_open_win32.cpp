#include "compare/reading/report_open_win32.h"

#include <string>

#include "common/unique_handle_win32.h"

bool NamesAnotherEntity(DWORD reparseTag) { return reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag); }

FolderEntryKind KindOfListedEntry(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && NamesAnotherEntity(reparseTag))
    return FolderEntryKind::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FolderEntryKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FolderEntryKind::kOther;
  return FolderEntryKind::kFile;
}

OpenedFileKind KindOfOpenedFile(DWORD fileType, DWORD attributes, DWORD reparseTag, bool atReparsePoint) {
  if (fileType != FILE_TYPE_DISK) return OpenedFileKind::kNotRegular;
  const bool pointItself = atReparsePoint && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (pointItself && NamesAnotherEntity(reparseTag)) return OpenedFileKind::kLink;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return OpenedFileKind::kNotRegular;
  // Opened at a filter's reparse point, the handle reads the point's own stream (a deduplicated file's
  // is empty), not the file the filter serves.
  return pointItself ? OpenedFileKind::kReopen : OpenedFileKind::kRegular;
}

namespace {

// Shared as the C runtime shares a file, so that a report being written or replaced meanwhile is read or
// refused, never held up.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the handle is, by the handle.
OpenedFileKind KindOf(HANDLE file, bool atReparsePoint) {
  const DWORD type = ::GetFileType(file);
  if (type != FILE_TYPE_DISK) return OpenedFileKind::kNotRegular;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag)) == FALSE)
    return OpenedFileKind::kNotRegular;
  return KindOfOpenedFile(type, tag.FileAttributes, tag.ReparseTag, atReparsePoint);
}

bool SameFile(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return ::GetFileInformationByHandle(first, &a) != FALSE &&
         ::GetFileInformationByHandle(second, &b) != FALSE &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

WholeFile Refused(WholeFileOutcome outcome) {
  WholeFile whole;
  whole.Outcome = outcome;
  return whole;
}

}  // namespace

WholeFile ReadWholeFile(const std::filesystem::path& path, bool followLink, std::int64_t largest) {
  // Not inherited (no security attributes); a link met in a folder is opened itself, never what it names.
  // SECURITY_IDENTIFICATION: a pipe named on the command line lets its server learn who reads, never
  // act as the reader.
  const DWORD flags =
      SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  UniqueFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file) {
    // A folder opens only with backup semantics, which are not asked for: it is named for what it is.
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool folder = error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return Refused(folder ? WholeFileOutcome::kNotRegular : WholeFileOutcome::kCannotOpen);
  }
  switch (KindOf(file.get(), !followLink)) {
    case OpenedFileKind::kRegular:
      break;
    case OpenedFileKind::kLink:
      return Refused(WholeFileOutcome::kLink);
    case OpenedFileKind::kNotRegular:
      return Refused(WholeFileOutcome::kNotRegular);
    case OpenedFileKind::kReopen: {
      // The same file opened again from its handle, not by its name (which may name another by now).
      UniqueFileHandle through(::ReOpenFile(file.get(), GENERIC_READ, kShareAll, 0));
      if (!through) return Refused(WholeFileOutcome::kCannotOpen);
      if (!SameFile(file.get(), through.get())) return Refused(WholeFileOutcome::kLink);
      if (KindOf(through.get(), false) != OpenedFileKind::kRegular)
        return Refused(WholeFileOutcome::kNotRegular);
      file = std::move(through);
      break;
    }
  }
  WholeFile whole;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) == FALSE) return Refused(WholeFileOutcome::kReadFailed);
  if (size.QuadPart > largest) {
    whole.Outcome = WholeFileOutcome::kTooLarge;
    whole.Size = size.QuadPart;
    return whole;
  }
  return ReadToEnd(
      [&file](char* buffer, std::size_t capacity) -> std::int64_t {
        DWORD read = 0;
        if (::ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &read, nullptr) == FALSE) return -1;
        return read;
      },
      largest, size.QuadPart);
}

bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                std::error_code& error) {
  // The listing gives each entry's attributes and, for a reparse point, its tag: what each is, without
  // opening it (the standard library's status follows a link here, and sees no junction).
  WIN32_FIND_DATAW found{};
  const UniqueFindHandle search(::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                                   FindExSearchNameMatch, nullptr,
                                                   FIND_FIRST_EX_LARGE_FETCH));
  if (!search) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;  // a drive's root with nothing in it (nor "." there)
    error.assign(static_cast<int>(code), std::system_category());
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const DWORD tag = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0;
    entries.push_back({std::filesystem::path(name), KindOfListedEntry(found.dwFileAttributes, tag)});
  } while (::FindNextFileW(search.get(), &found) != FALSE);
  const DWORD code = ::GetLastError();
  if (code == ERROR_NO_MORE_FILES) return true;
  error.assign(static_cast<int>(code), std::system_category());
  return false;
}
