#include "metrics/system_metrics_win32.h"

#include <cstring>

#include "common/unique_handle_win32.h"

namespace {

constexpr DWORD kTempPathCharacters = 260;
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

void CreateFileMetric(std::int32_t count) {
  wchar_t directory[kTempPathCharacters];
  const DWORD length = ::GetTempPathW(kTempPathCharacters, directory);
  if (length == 0 || length > kTempPathCharacters) return;
  // The directory already ends in a backslash; the doubled one is accepted by the system.
  const std::wstring path = std::wstring(directory, length) + L"\\" + kTemporaryFileName;
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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

void RegReadHklmMetric(std::int32_t count, const RegistryCalls& calls) {
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueRegistryKey key = OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", calls);
  }
}

void RegWriteHkcuMetric(std::int32_t count, const RegistryCalls& calls) {
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueRegistryKey key = OpenKey(HKEY_CURRENT_USER, L"Environment", calls);
    if (!key) continue;
    SetAndDeleteTestValue(key.get(), calls);
  }
}

void RegWriteHklmMetric(std::int32_t count, const RegistryCalls& calls) {
  const UniqueRegistryKey software = OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", calls);
  if (!software) return;
  UniqueRegistryKey olvern = OpenKey(software.get(), L"Olvern", calls);
  if (!olvern) {
    HKEY created = nullptr;
    if (calls.Create(software.get(), L"Olvern", &created) == ERROR_SUCCESS) olvern.reset(created);
  }
  if (!olvern) return;
  for (std::int32_t i = 0; i < count; ++i) SetAndDeleteTestValue(olvern.get(), calls);
}

void LoadDllMetric(std::int32_t count, const std::wstring& gdiplusPath) {
  if (gdiplusPath.empty()) return;
  for (std::int32_t i = 0; i < count; ++i) {
    const UniqueModule library(::LoadLibraryW(gdiplusPath.c_str()));
    if (!library) return;
  }
}
