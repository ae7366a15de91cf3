#include "agents/image_version_win32.h"

#include <vector>

#include "common/system_function_win32.h"
#include "common/unique_handle_win32.h"

namespace {

// A success status: the open completed, and another program's oplock is being broken meanwhile.
constexpr LONG kOplockBreakInProgress = 0x00000108;

OpenedStep OpenStep(NtCreateFileFunction create, std::vector<UniqueFileHandle>& held,
                    const std::wstring& name, bool folder) {
  OpenedStep step;
  // The volume's root by its drive letter in the object namespace; every later step by its one name,
  // within the step held before it.
  const std::wstring objectName = held.empty() ? L"\\??\\" + name + L"\\" : name;
  constexpr std::size_t kLongestName = 0x7FFF;  // UNICODE_STRING counts bytes in 16 bits
  if (create == nullptr || objectName.size() > kLongestName) return step;
  UNICODE_STRING unicodeName{};
  unicodeName.Buffer =
      const_cast<PWSTR>(objectName.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
  unicodeName.Length = static_cast<USHORT>(objectName.size() * sizeof(wchar_t));
  unicodeName.MaximumLength = unicodeName.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE,
                             held.empty() ? nullptr : held.back().get(), nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const ACCESS_MASK access = SYNCHRONIZE | FILE_READ_ATTRIBUTES | (folder ? FILE_TRAVERSE : FILE_READ_DATA);
  const ULONG share = folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_COMPLETE_IF_OPLOCKED | FILE_SYNCHRONOUS_IO_NONALERT |
                        (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
  const LONG result =
      create(&handle, access, &attributes, &status, nullptr, 0, share, FILE_OPEN, options, nullptr, 0);
  UniqueFileHandle opened(result >= 0 ? handle : nullptr);
  if (result < 0 || !opened) return step;
  if (result == kOplockBreakInProgress) {
    step.Result = OpenedStep::Outcome::kWouldWait;
    return step;
  }
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(opened.get(), FileBasicInfo, &basic, sizeof(basic))) return step;
  step.Result = OpenedStep::Outcome::kOpened;
  step.Attributes = basic.FileAttributes;
  step.ChangeTime = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
  held.push_back(std::move(opened));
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

NtCreateFileFunction SystemNtCreateFile() {
  static const auto function = SystemFunction<NtCreateFileFunction>(L"ntdll.dll", "NtCreateFile");
  return function;
}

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
