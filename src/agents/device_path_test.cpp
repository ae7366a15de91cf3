/*
 * Checks the translation with drive names answered from a fixed table of three drives, covering
 * overlapping names, letter case, bare names, paths on no drive, and queries that fail or return
 * oversized names.
 */
#include "agents/device_path.h"

#include <gtest/gtest.h>

#include <map>

namespace {

std::wstring Drives(const std::wstring& letters) {
  std::wstring strings;
  for (wchar_t letter : letters) strings += std::wstring{letter, L':', L'\\', L'\0'};
  return strings;
}

TEST(TranslateDevicePath, Cases) {
  const std::map<std::wstring, std::wstring> devices = {
      {L"C:", L"\\Device\\HarddiskVolume1"},
      {L"D:", L"\\Device\\HarddiskVolume10"},
      {L"E:", L"\\DEVICE\\CdRom0"},
  };
  const DosDeviceQuery query = [&](const std::wstring& drive) -> std::optional<std::wstring> {
    auto found = devices.find(drive);
    if (found == devices.end()) return std::nullopt;
    return found->second;
  };
  struct Case {
    const wchar_t* devicePath;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"\\Device\\HarddiskVolume1\\Windows\\explorer.exe", L"C:\\Windows\\explorer.exe"},
      {L"\\Device\\HarddiskVolume10\\Tools\\a.exe", L"D:\\Tools\\a.exe"},  // not volume 1
      {L"\\device\\cdrom0\\setup.exe", L"E:\\setup.exe"},                  // case ignored
      {L"\\Device\\HarddiskVolume1", L""},                                 // nothing after the name
      {L"\\Device\\Mup\\server\\share\\x.exe", L""},                       // on no drive
      {L"", L""},
  };
  for (const Case& c : cases) {
    // Drives A and F have no table entry, so the query returns nothing and they are passed over;
    // E's upper-case device name still matches the lower-case path.
    EXPECT_EQ(TranslateDevicePath(c.devicePath, Drives(L"ACDEF"), query), c.expected) << c.devicePath;
  }
}

TEST(TranslateDevicePath, NoDrivesOrUnanswerableDrives) {
  const DosDeviceQuery none = [](const std::wstring&) -> std::optional<std::wstring> { return std::nullopt; };
  EXPECT_EQ(TranslateDevicePath(L"\\Device\\HarddiskVolume1\\x", L"", none), L"");
  EXPECT_EQ(TranslateDevicePath(L"\\Device\\HarddiskVolume1\\x", Drives(L"CD"), none), L"");
  // A device name too long for the buffer is passed over.
  const DosDeviceQuery huge = [](const std::wstring&) -> std::optional<std::wstring> {
    return std::wstring(5000, L'x');
  };
  // The path starts with the name and a backslash follows it, so only the size check against
  // kPathBufferCharacters (4096) keeps it from matching.
  EXPECT_EQ(TranslateDevicePath(std::wstring(5000, L'x') + L"\\a", Drives(L"C"), huge), L"");
}

}  // namespace
