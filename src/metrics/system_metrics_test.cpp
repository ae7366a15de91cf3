/*
 * Checks that the system metrics leave the machine and the process as they found them: the file
 * metric leaves one empty file, even over stale content. The registry write metrics leave no test
 * value behind, and the Olvern key stays empty. The library metric unloads what it loads and
 * returns on an empty or missing path, and a mixed run leaves the process's handle count where it
 * was.
 */
#include "metrics/system_metrics.h"

#include <gtest/gtest.h>

#include "common/unique_handle.h"
#include "metrics/metric_runner.h"
#include "win_test_support.h"

namespace {

std::wstring TemporaryFilePath() { return TemporaryDirectory() + kTemporaryFileName; }

std::int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // Joins the two 32-bit halves, so high 1 and low 5 give 4294967301; a missing file gives -1 from
  // the line above, so 0 and -1 tell an empty file from none.
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST(CreateFileMetric, LeavesOneEmptyFileBehind) {
  const std::wstring path = TemporaryFilePath();
  ::DeleteFileW(path.c_str());
  CreateFileMetric(3);
  EXPECT_EQ(FileSize(path), 0);
  {
    const UniqueFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD written = 0;
    ::WriteFile(file.get(), "stale", 5, &written, nullptr);
  }
  // The five bytes written above must be gone afterwards, so each run truncates an existing file
  // rather than just opening it.
  CreateFileMetric(1);
  EXPECT_EQ(FileSize(path), 0);  // truncated again
}

bool ValueExists(HKEY root, const wchar_t* subKey) {
  return ::RegGetValueW(root, subKey, kMetricTestValueName, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

TEST(RegistryMetrics, LeaveNoTestValueBehind) {
  RegWriteHkcuMetric(5);
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, L"Environment"));
  RegReadHklmMetric(5);
}

// The key is deleted first, its result ignored, so that the first call below has to create it.
TEST(RegistryMetrics, RegWriteHklmCreatesOlvernOnceAndLeavesItEmpty) {
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern");
  RegWriteHklmMetric(3);
  HKEY raw = nullptr;
  ASSERT_EQ(::RegOpenKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern", &raw), ERROR_SUCCESS);
  const UniqueRegistryKey olvern(raw);
  DWORD values = 99;
  DWORD subKeys = 99;
  ASSERT_EQ(::RegQueryInfoKeyW(olvern.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 0U);
  EXPECT_EQ(subKeys, 0U);
  RegWriteHklmMetric(2);  // the key now exists and is reused
  EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern"));
}

TEST(LoadDllMetric, LoadsAndFreesTheLibrary) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring path = std::wstring(system) + L"\\gdiplus.dll";
  // Fails early if the library is already loaded, since then the check after the metric could not
  // show that it was freed.
  ASSERT_EQ(::GetModuleHandleW(L"gdiplus.dll"), nullptr);
  const DWORD handlesBefore = CountOpenHandles();
  LoadDllMetric(3, path);
  EXPECT_EQ(::GetModuleHandleW(L"gdiplus.dll"), nullptr);
  EXPECT_EQ(CountOpenHandles(), handlesBefore);
  LoadDllMetric(3, L"");
  LoadDllMetric(3, L"C:\\no\\such\\library.dll");
}

TEST(SystemMetrics, LeaveTheHandleCountAsTheyFoundIt) {
  OpenHandleMetric(1);
  MemoryMetric(1);
  const DWORD handlesBefore = CountOpenHandles();
  OpenHandleMetric(100);
  MemoryMetric(3);
  RegWriteHkcuMetric(10);
  RegWriteHklmMetric(10);
  RegReadHklmMetric(10);
  CreateFileMetric(3);
  EXPECT_EQ(CountOpenHandles(), handlesBefore);
}

}  // namespace
