#include "agents/image_version_win32.h"

#include <optional>
#include <vector>

#include "common/unique_handle_win32.h"

namespace {

struct Created {
  LONG Status = -1;
  UniqueFileHandle Handle;
};

// One NtCreateFile of `objectName` within `parent` (none for the root): without waiting for an oplock,
// and, unless `throughReparsePoint`, opening a reparse point itself rather than what it leads to.
Created Create(NtCreateFileFunction create, HANDLE parent, const std::wstring& objectName, bool folder,
               bool throughReparsePoint) {
  Created created;
  UNICODE_STRING unicodeName = CountedName(objectName);
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const ACCESS_MASK access = SYNCHRONIZE | FILE_READ_ATTRIBUTES | (folder ? FILE_TRAVERSE : FILE_READ_DATA);
  const ULONG share = folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  const ULONG options = (throughReparsePoint ? 0 : FILE_OPEN_REPARSE_POINT) | FILE_COMPLETE_IF_OPLOCKED |
                        FILE_SYNCHRONOUS_IO_NONALERT |
                        (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
  created.Status =
      create(&handle, access, &attributes, &status, nullptr, 0, share, FILE_OPEN, options, nullptr, 0);
  created.Handle.reset(created.Status >= 0 ? handle : nullptr);
  return created;
}

// Whether two handles reached one file: its volume and its index there.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

OpenedStep OpenStep(NtCreateFileFunction create, std::vector<UniqueFileHandle>& held,
                    const std::wstring& name, bool folder) {
  OpenedStep step;
  // The volume's root by its drive letter in the object namespace; every later step by its one name,
  // within the step held before it.
  const std::wstring objectName = held.empty() ? L"\\??\\" + name + L"\\" : name;
  constexpr std::size_t kLongestName = 0x7FFF;  // UNICODE_STRING counts bytes in 16 bits
  if (create == nullptr || objectName.size() > kLongestName) return step;
  const HANDLE parent = held.empty() ? nullptr : held.back().get();
  Created opened = Create(create, parent, objectName, folder, false);
  if (opened.Status < 0 || !opened.Handle) return step;
  if (opened.Status == kStatusOplockBreakInProgress) {
    step.Result = OpenedStep::Outcome::kWouldWait;
    return step;
  }
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(opened.Handle.get(), FileBasicInfo, &basic, sizeof(basic))) return step;
  step.Result = OpenedStep::Outcome::kOpened;
  step.Attributes = basic.FileAttributes;
  step.ChangeTime = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
  if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    step.ReparseTag =
        ::GetFileInformationByHandleEx(opened.Handle.get(), FileAttributeTagInfo, &tag, sizeof(tag))
            ? tag.ReparseTag
            : kReparseTagUnknown;
  }
  // A file whose reparse point names no other file (compressed, deduplicated, a hydrated cloud file)
  // serves its data only when opened through it: opened again so, while the first handle, which
  // shares no delete, keeps the name on this file; reaching another file is taken as a link.
  const bool readThrough = !folder && !held.empty() &&
                           (step.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           StepRefusal(step.Attributes, step.ReparseTag).empty();
  held.push_back(std::move(opened.Handle));
  if (readThrough) {
    Created through = Create(create, parent, objectName, folder, true);
    if (through.Status == kStatusOplockBreakInProgress) {
      step.Result = OpenedStep::Outcome::kWouldWait;
    } else if (through.Status < 0 || !through.Handle) {
      step.Result = OpenedStep::Outcome::kFailed;
    } else if (!SameFile(held.back().get(), through.Handle.get())) {
      step.ReparseTag = kReparseTagUnknown;
    } else {
      held.push_back(std::move(through.Handle));
    }
  }
  return step;
}

std::optional<std::vector<unsigned char>> ReadAt(HANDLE file, std::uint64_t offset, std::uint32_t size) {
  std::vector<unsigned char> bytes(size);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!::ReadFile(file, bytes.data(), size, &read, &at)) {
    if (::GetLastError() != ERROR_HANDLE_EOF) return std::nullopt;
    read = 0;
  }
  bytes.resize(read);
  return bytes;
}

}  // namespace

ImageFileVersion ReadImageFileVersionFromDisk(const std::wstring& imagePath, NtCreateFileFunction create) {
  std::vector<UniqueFileHandle> held;
  ImageFileCalls calls;
  calls.DriveType = [](wchar_t drive) {
    const wchar_t root[] = {drive, L':', L'\\', L'\0'};
    return static_cast<std::uint32_t>(::GetDriveTypeW(root));
  };
  calls.OpenStep = [&](const std::wstring& name, bool folder) {
    return OpenStep(create, held, name, folder);
  };
  calls.Read = [&](std::uint64_t offset, std::uint32_t size) -> std::optional<std::vector<unsigned char>> {
    if (held.empty()) return std::nullopt;
    return ReadAt(held.back().get(), offset, size);
  };
  return ReadImageFileVersion(imagePath, calls);
}
