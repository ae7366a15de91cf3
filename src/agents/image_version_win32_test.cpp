#include "agents/image_version_win32.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pe_image.h"
#include "win_test_support.h"

namespace {

std::wstring SystemFolder() {
  wchar_t system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, length);
}

// The version resource's fixed file version as the system's own reader gives it: the oracle the
// program's reader is held to.
std::wstring SystemReadersVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> data(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  void* block = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\", &block, &length) || length < sizeof(VS_FIXEDFILEINFO)) return {};
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
  return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

bool WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  const UniqueFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// The program's reader agrees with the system's on real images and on built ones of either kind.
TEST(ReadImageFileVersionFromDisk, AgreesWithTheSystemsReader) {
  const ScopedTemporaryDirectory folder(L"metrics-version-read");
  PeImageLayout pe32;
  pe32.Pe32Plus = false;
  pe32.Version[0] = 7;
  ASSERT_TRUE(WriteBytes(folder.Path() + L"\\built64.dll", BuildPeImage().Bytes));
  ASSERT_TRUE(WriteBytes(folder.Path() + L"\\built32.dll", BuildPeImage(pe32).Bytes));
  struct Case {
    std::wstring path;
    std::wstring version;  // "" for any the system reads, which must then be one
  };
  const Case cases[] = {
      {SiblingPath(L"metrics.exe"), std::wstring(METRICS_VERSION L".0")},
      {folder.Path() + L"\\built64.dll", L"1.2.3.4"},
      {folder.Path() + L"\\built32.dll", L"7.2.3.4"},
      {SystemFolder() + L"\\kernel32.dll", L""},
      {SystemFolder() + L"\\user32.dll", L""},
      {SystemFolder() + L"\\ntdll.dll", L""},
  };
  for (const Case& c : cases) {
    const ImageFileVersion read = ReadImageFileVersionFromDisk(c.path);
    const std::wstring system = SystemReadersVersion(c.path);
    EXPECT_FALSE(system.empty()) << Narrow(c.path);
    EXPECT_EQ(read.Version, system) << Narrow(c.path);
    EXPECT_EQ(read.Missing, "") << Narrow(c.path);
    if (!c.version.empty()) {
      EXPECT_EQ(read.Version, c.version) << Narrow(c.path);
    }
    EXPECT_NE(read.ChangeTime, 0U) << Narrow(c.path);
  }
  // The tests carry no version resource; a file that is no image, and one that is not there, have none.
  ASSERT_TRUE(WriteBytes(folder.Path() + L"\\text.txt", std::vector<unsigned char>(300, 'x')));
  EXPECT_EQ(ReadImageFileVersionFromDisk(ThisExecutablePath()).Missing, "no-version-resource");
  EXPECT_EQ(ReadImageFileVersionFromDisk(folder.Path() + L"\\text.txt").Missing, "no-version-resource");
  EXPECT_EQ(ReadImageFileVersionFromDisk(folder.Path() + L"\\missing.exe").Missing, "file-unreadable");
  EXPECT_EQ(ReadImageFileVersionFromDisk(folder.Path() + L"\\missing\\x.exe").Missing, "file-unreadable");
  EXPECT_EQ(ReadImageFileVersionFromDisk(folder.Path()).Missing, "file-unreadable");  // a folder is no file
}

// What NtCreateFile was asked, noted and then done (or answered as an oplock would make it).
struct CreateRequest {
  bool Relative;
  std::wstring Name;
  ACCESS_MASK Access;
  ULONG Share;
  ULONG Disposition;
  ULONG Options;
};
std::vector<CreateRequest> g_creates;
int g_wouldWaitAt = -1;  // the request answered as if an oplock were being broken

LONG NTAPI NoteCreate(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                      PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share,
                      ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
  const UNICODE_STRING* name = attributes->ObjectName;
  g_creates.push_back({attributes->RootDirectory != nullptr,
                       std::wstring(name->Buffer, name->Length / sizeof(wchar_t)), access, share, disposition,
                       options});
  const LONG result = SystemNtCreateFile()(handle, access, attributes, status, allocation, fileAttributes,
                                           share, disposition, options, ea, eaLength);
  constexpr LONG kOplockBreakInProgress = 0x108;
  return result == 0 && static_cast<int>(g_creates.size()) - 1 == g_wouldWaitAt ? kOplockBreakInProgress
                                                                                : result;
}

// Each step is opened alone within the step before, for query and traversal only (the file for
// reading), following no reparse point, not waiting for an oplock, sharing no delete and the file no
// write.
TEST(ReadImageFileVersionFromDisk, OpensEachStepWithinTheOneBeforeForTheLeastItNeeds) {
  const ScopedTemporaryDirectory folder(L"metrics-version-steps");
  const std::wstring file = folder.Path() + L"\\built.dll";
  ASSERT_TRUE(WriteBytes(file, BuildPeImage().Bytes));
  const std::optional<DrivePath> split = SplitDrivePath(file);
  ASSERT_TRUE(split);
  g_creates.clear();
  g_wouldWaitAt = -1;
  EXPECT_EQ(ReadImageFileVersionFromDisk(file, &NoteCreate).Version, L"1.2.3.4");
  ASSERT_EQ(g_creates.size(), split->Folders.size() + 2);
  EXPECT_FALSE(g_creates.front().Relative);
  EXPECT_EQ(g_creates.front().Name, std::wstring(L"\\??\\") + split->Drive + L":\\");
  for (std::size_t step = 0; step < g_creates.size(); ++step) {
    const CreateRequest& request = g_creates[step];
    const bool isFile = step + 1 == g_creates.size();
    if (step > 0) {
      EXPECT_TRUE(request.Relative) << step;
      EXPECT_EQ(request.Name, isFile ? split->File : split->Folders[step - 1]) << step;
    }
    EXPECT_EQ(request.Access, static_cast<ACCESS_MASK>(SYNCHRONIZE | FILE_READ_ATTRIBUTES |
                                                       (isFile ? FILE_READ_DATA : FILE_TRAVERSE)))
        << step;
    EXPECT_EQ(request.Share, isFile ? static_cast<ULONG>(FILE_SHARE_READ)
                                    : static_cast<ULONG>(FILE_SHARE_READ | FILE_SHARE_WRITE))
        << step;
    EXPECT_EQ(request.Disposition, static_cast<ULONG>(FILE_OPEN)) << step;
    EXPECT_EQ(request.Options, static_cast<ULONG>(FILE_OPEN_REPARSE_POINT | FILE_COMPLETE_IF_OPLOCKED |
                                                  FILE_SYNCHRONOUS_IO_NONALERT |
                                                  (isFile ? FILE_NON_DIRECTORY_FILE : FILE_DIRECTORY_FILE)))
        << step;
  }
}

// An open that an oplock would hold stops the read at that step: the program does not wait, asks for
// nothing more, and keeps no handle.
TEST(ReadImageFileVersionFromDisk, AnOpenAnOplockWouldHoldIsNotWaitedFor) {
  const ScopedTemporaryDirectory folder(L"metrics-version-oplock");
  const std::wstring file = folder.Path() + L"\\built.dll";
  ASSERT_TRUE(WriteBytes(file, BuildPeImage().Bytes));
  const std::size_t steps = SplitDrivePath(file)->Folders.size() + 2;
  for (const int at : {static_cast<int>(steps) - 1, 1}) {
    g_creates.clear();
    g_wouldWaitAt = at;
    const std::uint32_t handlesBefore = CountOpenHandles();
    const ImageFileVersion read = ReadImageFileVersionFromDisk(file, &NoteCreate);
    EXPECT_EQ(CountOpenHandles(), handlesBefore) << at;
    EXPECT_EQ(read.Missing, "would-wait") << at;
    EXPECT_EQ(read.Version, L"") << at;
    EXPECT_EQ(g_creates.size(), static_cast<std::size_t>(at) + 1);
  }
  g_wouldWaitAt = -1;
}

// A path that is not a plain one on a local fixed volume is never opened, through the real calls too:
// a share (Wine's form of one included), a drive that does not exist, a device.
TEST(ReadImageFileVersionFromDisk, OpensNothingOffAFixedVolume) {
  for (const wchar_t* path : {L"\\\\metrics-server\\metrics-share\\metrics.exe",
                              L"\\\\?\\UNC\\metrics-server\\metrics-share\\metrics.exe", L"Q:\\metrics.exe",
                              L"\\\\.\\C:", L"\\\\?\\C:\\windows\\system32\\kernel32.dll"}) {
    g_creates.clear();
    EXPECT_EQ(ReadImageFileVersionFromDisk(path, &NoteCreate).Missing, "not-local") << Narrow(path);
    EXPECT_TRUE(g_creates.empty()) << Narrow(path);
  }
}

}  // namespace
