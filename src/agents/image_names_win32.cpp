/*
 * Gets a process's image path by opening it for query. Where QueryFullProcessImageNameW exists it
 * reads the drive-letter path directly. Otherwise it reads the device-form path and maps it to a
 * drive letter by pairing GetLogicalDriveStringsW with QueryDosDeviceW through
 * TranslateDevicePath. Every failure gives an empty string.
 */
#include "agents/image_names_win32.h"

#include <cwchar>
#include <vector>

#include "agents/device_path.h"
#include "agents/process_snapshot_win32.h"
#include "common/system_function_win32.h"

namespace {

constexpr DWORD kDriveStringCharacters = 8192;

using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// Looked up once: older systems lack the call and take the device-path route instead.
QueryFullProcessImageNameFn FullImageNameFunction() {
  // The static is initialised on the first call only, in a thread-safe way; a null pointer selects
  // the fallback in GetImageNameFromHandle.
  static const auto function =
      SystemFunction<QueryFullProcessImageNameFn>(L"Kernel32.dll", "QueryFullProcessImageNameW");
  return function;
}

}  // namespace

std::wstring GetProcessImageName(std::uint32_t processId) {
  const UniqueHandle process = OpenProcessForQuery(processId);
  if (!process) return {};
  return GetImageNameFromHandle(process.get());
}

std::wstring GetImageNameFromHandle(HANDLE process) {
  std::vector<wchar_t> buffer(kPathBufferCharacters, L'\0');
  if (const QueryFullProcessImageNameFn queryFullName = FullImageNameFunction()) {
    // The size goes in as the buffer's capacity; wcsnlen below bounds the copy to the buffer
    // either way.
    DWORD size = kPathBufferCharacters;
    if (!queryFullName(process, 0, buffer.data(), &size)) return {};
    return std::wstring(buffer.data(), ::wcsnlen(buffer.data(), kPathBufferCharacters));
  }
  if (::GetProcessImageFileNameW(process, buffer.data(), kPathBufferCharacters) == 0) return {};
  return DevicePathToDrivePath(std::wstring(buffer.data(), ::wcsnlen(buffer.data(), kPathBufferCharacters)));
}

std::wstring DevicePathToDrivePath(const std::wstring& devicePath) {
  if (devicePath.empty()) return {};
  std::vector<wchar_t> drives(kDriveStringCharacters, L'\0');
  // Passing one less than the buffer leaves room for a final zero. Zero is failure, and a result
  // at or above the size means the list did not fit.
  const DWORD length = ::GetLogicalDriveStringsW(kDriveStringCharacters - 1, drives.data());
  if (length == 0 || length >= kDriveStringCharacters) return {};
  const std::wstring driveStrings(drives.data(), length);
  return TranslateDevicePath(
      devicePath, driveStrings, [](const std::wstring& driveName) -> std::optional<std::wstring> {
        std::vector<wchar_t> device(kPathBufferCharacters, L'\0');
        if (::QueryDosDeviceW(driveName.c_str(), device.data(), kPathBufferCharacters) == 0)
          return std::nullopt;
        return std::wstring(device.data(), ::wcsnlen(device.data(), kPathBufferCharacters));
      });
}
