#include "metrics/temporary_file.h"

#include <gtest/gtest.h>

namespace {

TEST(PlanTemporaryFileOpen, FolderAndOpenArgumentsForEachLookup) {
  struct Case {
    const char* name;
    SafeTempPathLookup lookup;
    TemporaryFolder folder;
    std::uint32_t flagsAndAttributes;
  };
  const Case cases[] = {
      {"found", SafeTempPathLookup::kFound, TemporaryFolder::kGetTempPath2W, 0x00000080},
      // FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT
      {"missing", SafeTempPathLookup::kMissing, TemporaryFolder::kGetTempPathW, 0x00200080},
  };
  for (const Case& c : cases) {
    const TemporaryFileOpen open = PlanTemporaryFileOpen(c.lookup);
    EXPECT_EQ(open.Folder, c.folder) << c.name;
    EXPECT_EQ(open.FlagsAndAttributes, c.flagsAndAttributes) << c.name;
    EXPECT_EQ(open.DesiredAccess, 0xC0000000U) << c.name;  // GENERIC_READ | GENERIC_WRITE
    EXPECT_EQ(open.ShareMode, 0U) << c.name;
    EXPECT_EQ(open.CreationDisposition, 2U) << c.name;  // CREATE_ALWAYS
  }
  EXPECT_EQ(PlanTemporaryFileOpen(SafeTempPathLookup::kFoundButFailed).Folder, TemporaryFolder::kNone);
}

}  // namespace
