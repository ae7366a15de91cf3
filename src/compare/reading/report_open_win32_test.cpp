#include "compare/reading/report_open_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/unique_handle_win32.h"
#include "scratch_folder.h"

namespace {

constexpr DWORD kLinuxLinkTag = 0xA000001D;     // IO_REPARSE_TAG_LX_SYMLINK: a link made by WSL
constexpr DWORD kSetReparsePoint = 0x000900A4;  // FSCTL_SET_REPARSE_POINT, of winioctl.h

// Wine 8 makes no reparse point (CreateSymbolicLinkW answers success and makes nothing; setting a
// junction's reparse point is not supported), and a Unix link at a file's name is followed even with
// FILE_FLAG_OPEN_REPARSE_POINT: the handle and the listing both show the file it names. What Windows
// reports of each kind of reparse point is therefore given here as the facts the calls return.
TEST(ReportOpen, ALinkIsToldByItsTagAndAFiltersFileIsReadThroughTheFilter) {
  const DWORD file = FILE_ATTRIBUTE_ARCHIVE;
  const DWORD point = FILE_ATTRIBUTE_REPARSE_POINT;
  const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
  struct Case {
    const char* What;
    DWORD Attributes;
    DWORD Tag;
    FolderEntryKind Listed;
    OpenedFileKind AtPoint;  // opened with FILE_FLAG_OPEN_REPARSE_POINT
  };
  const Case cases[] = {
      {"a file", file, 0, FolderEntryKind::kFile, OpenedFileKind::kRegular},
      {"a folder", folder, 0, FolderEntryKind::kFolder, OpenedFileKind::kNotRegular},
      {"a symbolic link to a file", file | point, IO_REPARSE_TAG_SYMLINK, FolderEntryKind::kOther,
       OpenedFileKind::kLink},
      {"a symbolic link to a folder", folder | point, IO_REPARSE_TAG_SYMLINK, FolderEntryKind::kOther,
       OpenedFileKind::kLink},
      {"a junction", folder | point, IO_REPARSE_TAG_MOUNT_POINT, FolderEntryKind::kOther,
       OpenedFileKind::kLink},
      {"a link made by WSL", file | point, kLinuxLinkTag, FolderEntryKind::kOther, OpenedFileKind::kLink},
      {"Wine's Unix link to a folder, without a tag", folder | point, 0, FolderEntryKind::kOther,
       OpenedFileKind::kLink},
      {"a deduplicated file", file | point, IO_REPARSE_TAG_DEDUP, FolderEntryKind::kFile,
       OpenedFileKind::kReopen},
      {"a file kept in the cloud", file | point | FILE_ATTRIBUTE_OFFLINE, IO_REPARSE_TAG_CLOUD_6,
       FolderEntryKind::kFile, OpenedFileKind::kReopen},
      {"a folder kept in the cloud", folder | point, IO_REPARSE_TAG_CLOUD, FolderEntryKind::kFolder,
       OpenedFileKind::kNotRegular},
      {"a device", FILE_ATTRIBUTE_DEVICE, 0, FolderEntryKind::kOther, OpenedFileKind::kNotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(KindOfListedEntry(c.Attributes, c.Tag), c.Listed);
    EXPECT_EQ(KindOfOpenedFile(FILE_TYPE_DISK, c.Attributes, c.Tag, true), c.AtPoint);
    // Opened through (a file named on the command line): whatever the handle reached is read if it is a
    // file, a filter's file through its filter.
    const bool isFile = (c.Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    EXPECT_EQ(KindOfOpenedFile(FILE_TYPE_DISK, c.Attributes, c.Tag, false),
              isFile ? OpenedFileKind::kRegular : OpenedFileKind::kNotRegular);
    // A handle that is not a disk file's (a console, a pipe) is never read, whatever it says.
    for (const DWORD type : {DWORD{FILE_TYPE_CHAR}, DWORD{FILE_TYPE_PIPE}, DWORD{FILE_TYPE_UNKNOWN}}) {
      EXPECT_EQ(KindOfOpenedFile(type, c.Attributes, c.Tag, true), OpenedFileKind::kNotRegular) << type;
    }
  }
}

// What Wine can show: files, folders and a device, listed and opened by the calls themselves.
TEST(ReportOpen, FilesAndFoldersAreListedAndOnlyAFileIsReadWhole) {
  const ScratchFolder folder;
  folder.Write("fleet/2026-12-01.json", "{\"report\": 1}");
  folder.Write("fleet/folder.json/inside.json", "{}");
  std::vector<FolderEntry> entries;
  std::error_code error;
  ASSERT_TRUE(ListFolder(folder.Path / "fleet", entries, error)) << error.message();
  ASSERT_EQ(entries.size(), 2U);  // neither "." nor ".."
  for (const FolderEntry& entry : entries) {
    EXPECT_EQ(entry.Kind, entry.Name == L"folder.json" ? FolderEntryKind::kFolder : FolderEntryKind::kFile)
        << entry.Name.string();
  }
  entries.clear();
  EXPECT_FALSE(ListFolder(folder.Path / "none", entries, error));
  EXPECT_TRUE(error);
  EXPECT_TRUE(entries.empty());

  for (const bool followLink : {false, true}) {
    const WholeFile read = ReadWholeFile(folder.Path / "fleet/2026-12-01.json", followLink, 1 << 20);
    EXPECT_EQ(read.Outcome, WholeFileOutcome::kRead);
    EXPECT_EQ(read.Text, "{\"report\": 1}");
    EXPECT_EQ(ReadWholeFile(folder.Path / "fleet/folder.json", followLink, 1 << 20).Outcome,
              WholeFileOutcome::kNotRegular);
    EXPECT_EQ(ReadWholeFile(folder.Path / "fleet/none.json", followLink, 1 << 20).Outcome,
              WholeFileOutcome::kCannotOpen);
  }
  // A device named on the command line opens, and is refused by what the handle is.
  EXPECT_EQ(ReadWholeFile(L"NUL", true, 1 << 20).Outcome, WholeFileOutcome::kNotRegular);
  const WholeFile large = ReadWholeFile(folder.Path / "fleet/2026-12-01.json", false, 12);
  EXPECT_EQ(large.Outcome, WholeFileOutcome::kTooLarge);
  EXPECT_EQ(large.Size, 13);
  EXPECT_TRUE(large.Text.empty());
}

// Makes the empty folder `junction` a junction to `target`.
bool SetJunction(const std::filesystem::path& junction, const std::filesystem::path& target) {
  const UniqueFileHandle handle(::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                              nullptr));
  if (!handle) return false;
  const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
  const std::wstring shown = std::filesystem::absolute(target).wstring();
  const auto substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const auto shownBytes = static_cast<WORD>(shown.size() * sizeof(wchar_t));
  // The mount point's reparse data: tag, length, reserved; the two names' offsets and lengths; the names.
  std::vector<unsigned char> data(std::size_t{16} + substituteBytes + 2 + shownBytes + 2, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const auto length = static_cast<WORD>(data.size() - 8);
  const WORD fields[4] = {0, substituteBytes, static_cast<WORD>(substituteBytes + 2), shownBytes};
  std::memcpy(data.data(), &tag, 4);
  std::memcpy(data.data() + 4, &length, 2);
  std::memcpy(data.data() + 8, fields, 8);
  std::memcpy(data.data() + 16, substitute.data(), substituteBytes);
  std::memcpy(data.data() + 16 + substituteBytes + 2, shown.data(), shownBytes);
  DWORD returned = 0;
  return ::DeviceIoControl(handle.get(), kSetReparsePoint, data.data(), static_cast<DWORD>(data.size()),
                           nullptr, 0, &returned, nullptr) != FALSE;
}

// Makes `junction` a junction to `target`; false, and nothing there, where the file system cannot.
bool MakeJunction(const std::filesystem::path& junction, const std::filesystem::path& target) {
  if (!std::filesystem::create_directory(junction)) return false;
  if (SetJunction(junction, target)) return true;
  std::filesystem::remove(junction);
  return false;
}

// Where the system makes links (Windows with the right or developer mode for a symbolic link; any NTFS
// volume for a junction), each is passed over in a listing and not read when met in a folder; a link
// named on the command line is read. Under Wine none is made, and the test says so.
TEST(ReportOpen, LinksTheSystemMakesAreNotFollowedFromAFolder) {
  const ScratchFolder folder;
  folder.Write("secret", "password=hunter2\n");
  folder.Write("reports/a.json", "{}");
  const std::filesystem::path link = folder.Path / "fleet/link.json";
  std::filesystem::create_directories(folder.Path / "fleet");
  const std::wstring target = (folder.Path / "secret").wstring();
  // 0x2: SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, which Windows before 10 refuses as a parameter.
  const bool fileLink = (::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2) != FALSE ||
                         ::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0) != FALSE) &&
                        ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool junction = MakeJunction(folder.Path / "fleet/junction", folder.Path / "reports");
  if (!fileLink && !junction)
    GTEST_SKIP() << "this system makes neither symbolic links nor junctions (Wine 8)";
  std::vector<FolderEntry> entries;
  std::error_code error;
  ASSERT_TRUE(ListFolder(folder.Path / "fleet", entries, error)) << error.message();
  for (const FolderEntry& entry : entries)
    EXPECT_EQ(entry.Kind, FolderEntryKind::kOther) << entry.Name.string();
  if (fileLink) {
    EXPECT_EQ(ReadWholeFile(link, false, 1 << 20).Outcome, WholeFileOutcome::kLink);
    EXPECT_EQ(ReadWholeFile(link, true, 1 << 20).Text, "password=hunter2\n");
  }
}

}  // namespace
