/*
 * Runs each system metric count times, every iteration taking one resource and releasing it
 * through the unique-handle wrappers before the next: a temporary file created or truncated, a
 * named event, a committed and zeroed memory block, registry keys opened or written, a loaded
 * library. The system calls arrive as function pointers or a RegistryCalls whose defaults are the
 * real ones, so tests can record each request. CreateFileMetric lets PlanTemporaryFileOpen pick
 * the folder and the call from what the GetTempPath2W lookup found. The static_asserts keep the k
 * constants the plan uses equal to the system's values.
 */
#include "metrics/system_metrics_win32.h"

#include <cstring>

#include "common/system_function_win32.h"
#include "common/unique_handle_win32.h"
#include "metrics/temporary_file.h"

static_assert(kGenericRead == GENERIC_READ && kGenericWrite == GENERIC_WRITE);
static_assert(kCreateAlways == CREATE_ALWAYS);
static_assert(kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL);
static_assert(kFileFlagOpenReparsePoint == FILE_FLAG_OPEN_REPARSE_POINT);
static_assert(kSynchronize == SYNCHRONIZE && kFileReadAttributes == FILE_READ_ATTRIBUTES);
static_assert(kFileOverwriteIf == FILE_OVERWRITE_IF && kFileNonDirectoryFile == FILE_NON_DIRECTORY_FILE);
static_assert(kFileSynchronousIoNonalert == FILE_SYNCHRONOUS_IO_NONALERT);
static_assert(kFileOpenReparsePoint == FILE_OPEN_REPARSE_POINT &&
              kFileCompleteIfOplocked == FILE_COMPLETE_IF_OPLOCKED);

namespace {

constexpr DWORD kTempPathCharacters = 260;

// A folder name that came back whole: a call that fails returns 0, one whose buffer is too small the
// size it would need.
bool FolderFits(DWORD length) { return length != 0 && length <= kTempPathCharacters; }
constexpr wchar_t kValueData[] = L"xyzzy";
// The value data with its terminating zero: 12 bytes.
constexpr DWORD kValueDataBytes = sizeof(kValueData);

void SetAndDeleteTestValue(HKEY key, const RegistryCalls& calls) {
  calls.SetValue(key, kMetricTestValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kValueData),
                 kValueDataBytes);
  calls.DeleteValue(key, kMetricTestValueName);
}

UniqueRegistryKey OpenKey(HKEY parent, const wchar_t* subKey, const RegistryCalls& calls) {
  HKEY key = nullptr;
  if (calls.Open(parent, subKey, &key) != ERROR_SUCCESS) return UniqueRegistryKey();
  return UniqueRegistryKey(key);
}

}  // namespace

// The static local makes the export lookup happen on the first call only, even though
// CreateFileMetric's default argument calls this each time.
TempPathFunction SafeTempPathFunction() {
  static const auto function = SystemFunction<TempPathFunction>(L"kernel32.dll", "GetTempPath2W");
  return function;
}

void CreateFileMetric(std::int32_t count, TempPathFunction getTempPath2, FileOpenFunction open,
                      NtCreateFileFunction ntCreate) {
  wchar_t directory[kTempPathCharacters];
  DWORD length = 0;
  // No function gives kMissing; a function that returns 0, or a length over the buffer, gives
  // kFoundButFailed, e.g. 300 for a 299-character folder.
  SafeTempPathLookup lookup = SafeTempPathLookup::kMissing;
  if (getTempPath2 != nullptr) {
    length = getTempPath2(kTempPathCharacters, directory);
    lookup = FolderFits(length) ? SafeTempPathLookup::kFound : SafeTempPathLookup::kFoundButFailed;
  }
  const TemporaryFileOpen plan = PlanTemporaryFileOpen(lookup);
  // kNone opens nothing anywhere; GetTempPathW's folder replaces the looked-up one only when the
  // plan names it.
  if (plan.Folder == TemporaryFolder::kNone) return;
  if (plan.Folder == TemporaryFolder::kGetTempPathW) {
    length = ::GetTempPathW(kTempPathCharacters, directory);
    if (!FolderFits(length)) return;
  }
  if (plan.Call == TemporaryFileCall::kNtCreateFile) {
    const std::wstring ntPath = NtPathOfFile(std::wstring(directory, length), kTemporaryFileName);
    constexpr std::size_t kLongestName = 0x7FFF;  // UNICODE_STRING counts bytes in 16 bits
    // 0x7FFF characters are 65534 bytes, the most a 16-bit byte count can hold in whole
    // characters.
    if (ntCreate == nullptr || ntPath.empty() || ntPath.size() > kLongestName) return;
    UNICODE_STRING name = CountedName(ntPath);
    OBJECT_ATTRIBUTES attributes{};
    // Built once and reused by every iteration; with no root directory, the name is resolved as an
    // absolute NT path.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    for (std::int32_t i = 0; i < count; ++i) {
      IO_STATUS_BLOCK status{};
      HANDLE handle = nullptr;
      // A success while another program's oplock is broken (STATUS_OPLOCK_BREAK_IN_PROGRESS) gives a
      // handle too: closed like any other.
      const LONG result =
          ntCreate(&handle, plan.DesiredAccess, &attributes, &status, nullptr, plan.FlagsAndAttributes,
                   plan.ShareMode, plan.CreationDisposition, plan.CreateOptions, nullptr, 0);
      // A negative status is a failure, whose handle is not taken; any success, warnings included,
      // is closed at the end of the iteration.
      const UniqueFileHandle file(result >= 0 ? handle : nullptr);
    }
    return;
  }
  // The directory already ends in a backslash; the doubled one is accepted by the system.
  const std::wstring path = std::wstring(directory, length) + L"\\" + kTemporaryFileName;
  // Each open uses the plan's disposition, so one that creates always truncates the file; the
  // handle closes before the next iteration.
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueFileHandle file(open(path.c_str(), plan.DesiredAccess, plan.ShareMode, nullptr,
                                     plan.CreationDisposition, plan.FlagsAndAttributes, nullptr));
  }
}

void OpenHandleMetric(std::int32_t count, EventCreate create) {
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueHandle event(create(nullptr, FALSE, FALSE, L"TestEvent"));
  }
}

void WriteZeros(void* block, std::size_t bytes) { std::memset(block, 0, bytes); }

void MemoryMetric(std::int32_t count, BlockWrite write) {
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueVirtualBlock block(
        ::VirtualAlloc(nullptr, kMemoryBlockBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!block) continue;
    write(block.get(), kMemoryBlockBytes);
  }
}

LSTATUS WINAPI SystemRegOpenKey(HKEY parent, LPCWSTR subKey, PHKEY key) {
  return ::RegOpenKeyW(parent, subKey, key);
}
LSTATUS WINAPI SystemRegCreateKey(HKEY parent, LPCWSTR subKey, PHKEY key) {
  return ::RegCreateKeyW(parent, subKey, key);
}
LSTATUS WINAPI SystemRegSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                 DWORD bytes) {
  return ::RegSetValueExW(key, name, reserved, type, data, bytes);
}
LSTATUS WINAPI SystemRegDeleteValue(HKEY key, LPCWSTR name) { return ::RegDeleteValueW(key, name); }

void RegReadHklmMetric(std::int32_t count, const RegistryCalls& calls) {
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueRegistryKey key = OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", calls);
  }
}

void RegWriteHkcuMetric(std::int32_t count, const RegistryCalls& calls) {
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueRegistryKey key = OpenKey(HKEY_CURRENT_USER, L"Environment", calls);
    // The key is opened anew each iteration; one that fails to open skips only that iteration.
    if (!key) continue;
    SetAndDeleteTestValue(key.get(), calls);
  }
}

void RegWriteHklmMetric(std::int32_t count, const RegistryCalls& calls) {
  // Both keys are opened once for the whole run, and the Olvern handle serves every iteration.
  const UniqueRegistryKey software = OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", calls);
  if (!software) return;
  UniqueRegistryKey olvern = OpenKey(software.get(), L"Olvern", calls);
  if (!olvern) {
    HKEY created = nullptr;
    // Create runs only when opening failed; reset gives the wrapper ownership of the new handle.
    if (calls.Create(software.get(), L"Olvern", &created) == ERROR_SUCCESS) olvern.reset(created);
  }
  if (!olvern) return;
  for (std::int32_t i = 0; i < count; ++i) SetAndDeleteTestValue(olvern.get(), calls);
}

void LoadDllMetric(std::int32_t count, const std::wstring& gdiplusPath) {
  if (gdiplusPath.empty()) return;
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueModule library(::LoadLibraryW(gdiplusPath.c_str()));
    // The wrapper frees the library at the end of each iteration; a failed load ends the loop,
    // skipping the remaining iterations.
    if (!library) return;
  }
}
