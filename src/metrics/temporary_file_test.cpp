#include "metrics/temporary_file.h"

#include <gtest/gtest.h>

namespace {

TEST(PlanTemporaryFileOpen, FolderAndOpenArgumentsForEachLookup) {
  struct Case {
    const char* name;
    SafeTempPathLookup lookup;
    TemporaryFolder folder;
    TemporaryFileCall call;
    std::uint32_t desiredAccess;
    std::uint32_t creationDisposition;
    std::uint32_t flagsAndAttributes;
    std::uint32_t createOptions;
  };
  const Case cases[] = {
      // CreateFileW: GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL.
      {"found", SafeTempPathLookup::kFound, TemporaryFolder::kGetTempPath2W, TemporaryFileCall::kCreateFileW,
       0xC0000000, 2, 0x00000080, 0},
      // NtCreateFile as CreateFileW would call it with FILE_FLAG_OPEN_REPARSE_POINT (SYNCHRONIZE and
      // FILE_READ_ATTRIBUTES added, FILE_OVERWRITE_IF, a file, synchronous, FILE_OPEN_REPARSE_POINT),
      // and FILE_COMPLETE_IF_OPLOCKED: no oplock on the public folder's file can make it wait.
      {"missing", SafeTempPathLookup::kMissing, TemporaryFolder::kGetTempPathW,
       TemporaryFileCall::kNtCreateFile, 0xC0100080, 5, 0x00000080, 0x00200160},
  };
  for (const Case& c : cases) {
    const TemporaryFileOpen open = PlanTemporaryFileOpen(c.lookup);
    EXPECT_EQ(open.Folder, c.folder) << c.name;
    EXPECT_EQ(open.Call, c.call) << c.name;
    EXPECT_EQ(open.DesiredAccess, c.desiredAccess) << c.name;
    EXPECT_EQ(open.ShareMode, 0U) << c.name;
    EXPECT_EQ(open.CreationDisposition, c.creationDisposition) << c.name;
    EXPECT_EQ(open.FlagsAndAttributes, c.flagsAndAttributes) << c.name;
    EXPECT_EQ(open.CreateOptions, c.createOptions) << c.name;
  }
  EXPECT_EQ(PlanTemporaryFileOpen(SafeTempPathLookup::kFoundButFailed).Folder, TemporaryFolder::kNone);
}

// The folders GetTempPathW may name, in the object namespace's form; none that it would not take.
TEST(NtPathOfFile, EveryFormOfFolder) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\Windows\\Temp\\", L"\\??\\C:\\Windows\\Temp\\f.txt"},
      {L"C:\\Windows\\Temp", L"\\??\\C:\\Windows\\Temp\\f.txt"},
      {L"C:\\Windows\\Temp\\\\", L"\\??\\C:\\Windows\\Temp\\f.txt"},
      {L"d:\\", L"\\??\\d:\\f.txt"},
      {L"\\\\server\\share\\temp\\", L"\\??\\UNC\\server\\share\\temp\\f.txt"},
      {L"\\\\?\\C:\\Temp\\", L"\\??\\C:\\Temp\\f.txt"},
      {L"\\\\?\\UNC\\server\\share\\", L"\\??\\UNC\\server\\share\\f.txt"},
      {L"\\\\.\\C:\\Temp\\", L""},
      {L"Temp\\", L""},
      {L"C:Temp\\", L""},
      {L"", L""},
  };
  for (const auto& [folder, path] : cases) EXPECT_EQ(NtPathOfFile(folder, L"f.txt"), path) << folder.size();
}

}  // namespace
