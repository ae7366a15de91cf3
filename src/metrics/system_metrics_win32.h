#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates (truncating) and closes "tmpTpmFile.txt" in the temporary directory.
void CreateFileMetric(std::int32_t count);
// Creates and closes the event "TestEvent".
void OpenHandleMetric(std::int32_t count);
// How the Memory metric writes its block: zeros over all of it, or in tests a writer that also looks.
using BlockWrite = void (*)(void* block, std::size_t bytes);
void WriteZeros(void* block, std::size_t bytes);

// Commits 1 MiB, writes zeros over all of it, releases it.
void MemoryMetric(std::int32_t count, BlockWrite write = WriteZeros);
// Opens and closes HKEY_LOCAL_MACHINE "SOFTWARE".
void RegReadHklmMetric(std::int32_t count);
// Opens HKEY_CURRENT_USER "Environment", sets and deletes "_MetricTest_", closes it.
void RegWriteHkcuMetric(std::int32_t count);
// Sets and deletes "_MetricTest_" under HKEY_LOCAL_MACHINE "SOFTWARE\\Olvern", creating the key if needed.
void RegWriteHklmMetric(std::int32_t count);
// Loads and frees the library at `gdiplusPath`; stops at the first failed load.
void LoadDllMetric(std::int32_t count, const std::wstring& gdiplusPath);

inline constexpr std::size_t kMemoryBlockBytes = 1048576;
inline constexpr wchar_t kTemporaryFileName[] = L"tmpTpmFile.txt";
inline constexpr wchar_t kMetricTestValueName[] = L"_MetricTest_";
