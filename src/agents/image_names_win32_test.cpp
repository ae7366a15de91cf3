/*
 * Runs the image-name calls against the live system: the test's own executable, an ended process,
 * id zero, and the real device name of drive C:.
 */
#include "agents/image_names_win32.h"

#include <gtest/gtest.h>

#include <cwctype>

#include "win_test_support.h"

namespace {

std::wstring Lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
  return text;
}

TEST(ImageNames, OwnProcessIsItsModuleFile) {
  // Both sides are lowered, so a difference in letter case alone does not fail the test.
  EXPECT_EQ(Lowered(GetProcessImageName(::GetCurrentProcessId())), Lowered(ThisExecutablePath()));
}

TEST(ImageNames, EndedProcessAndIdZeroHaveNoName) {
  const std::uint32_t endedId = IdOfEndedProcess();
  ASSERT_NE(endedId, 0U);
  EXPECT_EQ(GetProcessImageName(endedId), L"");
  EXPECT_EQ(GetProcessImageName(0), L"");
}

TEST(ImageNames, DevicePathOfARealDrive) {
  wchar_t device[4096] = {};
  ASSERT_NE(::QueryDosDeviceW(L"C:", device, 4096), 0U);
  EXPECT_EQ(DevicePathToDrivePath(std::wstring(device) + L"\\windows\\system32\\x.dll"),
            L"C:\\windows\\system32\\x.dll");
  // The bare device name has no backslash after it, so it translates to nothing.
  EXPECT_EQ(DevicePathToDrivePath(device), L"");
  EXPECT_EQ(DevicePathToDrivePath(L"\\Device\\NoSuchVolume\\a.exe"), L"");
  EXPECT_EQ(DevicePathToDrivePath(L""), L"");
}

}  // namespace
