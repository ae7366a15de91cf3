#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/nt_create_file_win32.h"
#include "common/win32.h"

// GetTempPath2W's type: the headers this builds with do not declare it, and older kernel32 lacks it.
using TempPathFunction = DWORD(WINAPI*)(DWORD bufferCharacters, LPWSTR buffer);
// GetTempPath2W where kernel32 has it, else null; looked up once per process.
TempPathFunction SafeTempPathFunction();
// How each iteration opens the file: CreateFileW, or in tests an open that also records its arguments.
using FileOpenFunction = decltype(&::CreateFileW);

// Creates (truncating) and closes "tmpTpmFile.txt" in the folder GetTempPath2W names, with `open`;
// where kernel32 has no GetTempPath2W, in the folder GetTempPathW names, with `ntCreate`, without
// following a link planted at the name and without waiting for an oplock another program holds on it.
void CreateFileMetric(std::int32_t count, TempPathFunction getTempPath2 = SafeTempPathFunction(),
                      FileOpenFunction open = ::CreateFileW,
                      NtCreateFileFunction ntCreate = SystemNtCreateFile());
// How OpenHandle creates its event: CreateEventW, or in tests a creator that also notes what it was asked.
using EventCreate = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name);
// Creates and closes the event "TestEvent".
void OpenHandleMetric(std::int32_t count, EventCreate create = ::CreateEventW);
// How the Memory metric writes its block: zeros over all of it, or in tests a writer that also looks.
using BlockWrite = void (*)(void* block, std::size_t bytes);
void WriteZeros(void* block, std::size_t bytes);

// Commits 1 MiB, writes zeros over all of it, releases it.
void MemoryMetric(std::int32_t count, BlockWrite write = WriteZeros);
// The system's registry calls, each made through the import table when it is called. advapi32 is
// delay-loaded: its import slots hold the loader's resolving stub until each function's first call, so
// a copy of ::RegOpenKeyW taken before then would send every iteration through the resolver.
LSTATUS WINAPI SystemRegOpenKey(HKEY parent, LPCWSTR subKey, PHKEY key);
LSTATUS WINAPI SystemRegCreateKey(HKEY parent, LPCWSTR subKey, PHKEY key);
LSTATUS WINAPI SystemRegSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                 DWORD bytes);
LSTATUS WINAPI SystemRegDeleteValue(HKEY key, LPCWSTR name);

// The registry calls the registry metrics make: the system's, or in tests ones that also note what
// they were asked (which hive and key, which value and its bytes).
struct RegistryCalls {
  LSTATUS(WINAPI* Open)(HKEY, LPCWSTR, PHKEY) = SystemRegOpenKey;
  LSTATUS(WINAPI* Create)(HKEY, LPCWSTR, PHKEY) = SystemRegCreateKey;
  LSTATUS(WINAPI* SetValue)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) = SystemRegSetValue;
  LSTATUS(WINAPI* DeleteValue)(HKEY, LPCWSTR) = SystemRegDeleteValue;
};

// Opens and closes HKEY_LOCAL_MACHINE "SOFTWARE".
void RegReadHklmMetric(std::int32_t count, const RegistryCalls& calls = {});
// Opens HKEY_CURRENT_USER "Environment", sets and deletes "_MetricTest_", closes it.
void RegWriteHkcuMetric(std::int32_t count, const RegistryCalls& calls = {});
// Sets and deletes "_MetricTest_" under HKEY_LOCAL_MACHINE "SOFTWARE\\Olvern", creating the key if needed.
void RegWriteHklmMetric(std::int32_t count, const RegistryCalls& calls = {});
// Loads and frees the library at `gdiplusPath`; stops at the first failed load.
void LoadDllMetric(std::int32_t count, const std::wstring& gdiplusPath);

inline constexpr std::size_t kMemoryBlockBytes = 1048576;
inline constexpr wchar_t kTemporaryFileName[] = L"tmpTpmFile.txt";
inline constexpr wchar_t kMetricTestValueName[] = L"_MetricTest_";
