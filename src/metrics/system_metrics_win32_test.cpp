#include "metrics/system_metrics_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/unique_handle_win32.h"
#include "metrics/metric_runner_win32.h"
#include "win_test_support.h"

namespace {

std::wstring TemporaryFilePath() { return MetricFileFolder() + kTemporaryFileName; }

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
  CreateFileMetric(1);
  EXPECT_EQ(FileSize(path), 0);  // truncated again
}

// Each open the metric makes, recorded, then made for real.
struct RecordedOpen {
  std::wstring Path;
  DWORD Access;
  DWORD Share;
  LPSECURITY_ATTRIBUTES Security;
  DWORD Disposition;
  DWORD FlagsAndAttributes;
  HANDLE Template;
};
std::vector<RecordedOpen> g_opens;

HANDLE WINAPI RecordOpen(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  g_opens.push_back({path, access, share, security, disposition, flagsAndAttributes, templateFile});
  return ::CreateFileW(path, access, share, security, disposition, flagsAndAttributes, templateFile);
}

// Each NtCreateFile the metric makes, recorded, then made for real; its status replaced by
// g_ntStatusAfterOpen when that is set (the open's handle kept, as the system gives one with
// STATUS_OPLOCK_BREAK_IN_PROGRESS).
struct RecordedNtCreate {
  std::wstring Path;
  HANDLE Root;
  ACCESS_MASK Access;
  ULONG FileAttributes;
  ULONG Share;
  ULONG Disposition;
  ULONG Options;
};
std::vector<RecordedNtCreate> g_ntCreates;
LONG g_ntStatusAfterOpen = 0;

LONG NTAPI RecordNtCreate(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES object,
                          PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG fileAttributes, ULONG share,
                          ULONG disposition, ULONG options, PVOID extended, ULONG extendedBytes) {
  g_ntCreates.push_back(
      {std::wstring(object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t)),
       object->RootDirectory, access, fileAttributes, share, disposition, options});
  const LONG result = SystemNtCreateFile()(handle, access, object, status, size, fileAttributes, share,
                                           disposition, options, extended, extendedBytes);
  return result >= 0 && g_ntStatusAfterOpen != 0 ? g_ntStatusAfterOpen : result;
}

// Stands in for GetTempPath2W: names g_safeFolder as the system does (the length copied, or the size
// needed when the buffer is too small), or fails when it is empty.
std::wstring g_safeFolder;

DWORD WINAPI NameSafeFolder(DWORD bufferCharacters, LPWSTR buffer) {
  if (g_safeFolder.empty()) return 0;
  const auto length = static_cast<DWORD>(g_safeFolder.size());
  if (length >= bufferCharacters) return length + 1;
  std::copy(g_safeFolder.begin(), g_safeFolder.end(), buffer);
  buffer[length] = L'\0';
  return length;
}

// Where GetTempPath2W is found the file goes where it says, opened as any file; where it is missing,
// into GetTempPathW's folder without following a planted link or waiting for an oplock; where it is
// found but names no folder that fits, nowhere: the public folder is not a fallback for a system that
// has the safe one.
TEST(CreateFileMetric, FolderAndOpenFollowWhatTheLookupFound) {
  const ScopedTemporaryDirectory safe(L"metrics-safe-temp");
  const std::wstring safeFolder = safe.Path() + L"\\";
  const std::wstring publicFolder = TemporaryDirectory();  // GetTempPathW's
  struct Case {
    const char* name;
    TempPathFunction getTempPath2;
    std::wstring answer;  // what the stand-in names
    std::wstring folder;  // where the file must go; empty: no file anywhere
    bool byNtCreateFile;
  };
  const Case cases[] = {
      {"found", NameSafeFolder, safeFolder, safeFolder, false},
      {"missing", nullptr, L"", publicFolder, true},
      {"found, fails", NameSafeFolder, L"", L"", false},
      {"found, too long", NameSafeFolder, safeFolder + std::wstring(300, L'x') + L"\\", L"", false},
  };
  for (const Case& c : cases) {
    for (const std::wstring& folder : {safeFolder, publicFolder})
      ::DeleteFileW((folder + kTemporaryFileName).c_str());
    g_safeFolder = c.answer;
    g_opens.clear();
    g_ntCreates.clear();
    CreateFileMetric(2, c.getTempPath2, RecordOpen, RecordNtCreate);
    if (c.folder.empty()) {
      EXPECT_TRUE(g_opens.empty()) << c.name;
      EXPECT_TRUE(g_ntCreates.empty()) << c.name;
      EXPECT_EQ(FileSize(safeFolder + kTemporaryFileName), -1) << c.name;
      EXPECT_EQ(FileSize(publicFolder + kTemporaryFileName), -1) << c.name;
      continue;
    }
    ASSERT_EQ(g_opens.size(), c.byNtCreateFile ? 0U : 2U) << c.name;
    ASSERT_EQ(g_ntCreates.size(), c.byNtCreateFile ? 2U : 0U) << c.name;
    for (const RecordedOpen& open : g_opens) {
      // The folder names end in a backslash; the metric adds another, which the system accepts.
      EXPECT_EQ(open.Path, c.folder + L"\\tmpTpmFile.txt") << c.name;
      EXPECT_EQ(open.Access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE)) << c.name;
      EXPECT_EQ(open.Share, 0U) << c.name;
      EXPECT_EQ(open.Security, nullptr) << c.name;
      EXPECT_EQ(open.Disposition, static_cast<DWORD>(CREATE_ALWAYS)) << c.name;
      EXPECT_EQ(open.FlagsAndAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) << c.name;
      EXPECT_EQ(open.Template, nullptr) << c.name;
    }
    // What CreateFileW would ask with FILE_FLAG_OPEN_REPARSE_POINT, and not to wait for an oplock.
    for (const RecordedNtCreate& create : g_ntCreates) {
      EXPECT_EQ(create.Path, L"\\??\\" + c.folder + L"tmpTpmFile.txt") << c.name;
      EXPECT_EQ(create.Root, nullptr) << c.name;
      EXPECT_EQ(create.Access,
                static_cast<ACCESS_MASK>(GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE | FILE_READ_ATTRIBUTES))
          << c.name;
      EXPECT_EQ(create.FileAttributes, static_cast<ULONG>(FILE_ATTRIBUTE_NORMAL)) << c.name;
      EXPECT_EQ(create.Share, 0U) << c.name;
      EXPECT_EQ(create.Disposition, static_cast<ULONG>(FILE_OVERWRITE_IF)) << c.name;
      EXPECT_EQ(create.Options, static_cast<ULONG>(FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                                                   FILE_OPEN_REPARSE_POINT | FILE_COMPLETE_IF_OPLOCKED))
          << c.name;
    }
    EXPECT_EQ(FileSize(c.folder + kTemporaryFileName), 0) << c.name;
  }
  ::DeleteFileW((safeFolder + kTemporaryFileName).c_str());
}

// An open that completed while another program's oplock is broken gives a handle, which is closed as
// any other: the file is free again after the metric (it shares nothing while open), and truncated.
TEST(CreateFileMetric, AnOpenThatDidNotWaitForAnOplockIsClosed) {
  const std::wstring path = TemporaryDirectory() + kTemporaryFileName;
  {
    const UniqueFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ::WriteFile(file.get(), "stale", 5, &written, nullptr);
  }
  g_ntCreates.clear();
  g_ntStatusAfterOpen = kStatusOplockBreakInProgress;
  CreateFileMetric(3, nullptr, RecordOpen, RecordNtCreate);
  g_ntStatusAfterOpen = 0;
  EXPECT_EQ(g_ntCreates.size(), 3U);
  const UniqueFileHandle alone(
      ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(alone);
  EXPECT_EQ(FileSize(path), 0);
}

bool ValueExists(HKEY root, const wchar_t* subKey) {
  return ::RegGetValueW(root, subKey, kMetricTestValueName, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

UniqueRegistryKey OpenForChange(HKEY root, const wchar_t* subKey) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_NOTIFY | KEY_QUERY_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return UniqueRegistryKey();
  return UniqueRegistryKey(key);
}

// Each write metric sets the value under its key and deletes it again. The value name is written out
// here on purpose: it is what other software on the machine sees.
TEST(RegistryMetrics, WriteMetricsSetAndDeleteTheirValue) {
  struct Case {
    const char* name;
    HKEY root;
    const wchar_t* subKey;
    void (*metric)(std::int32_t, const RegistryCalls&);
  };
  const Case cases[] = {{"HKCU", HKEY_CURRENT_USER, L"Environment", RegWriteHkcuMetric},
                        {"HKLM", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern", RegWriteHklmMetric}};
  for (const Case& c : cases) {
    const UniqueRegistryKey key = OpenForChange(c.root, c.subKey);
    ASSERT_TRUE(key) << c.name;
    // A value left by an earlier run is deleted by the next.
    const wchar_t stale[] = L"stale";
    ASSERT_EQ(::RegSetValueExW(key.get(), L"_MetricTest_", 0, REG_SZ, reinterpret_cast<const BYTE*>(stale),
                               sizeof(stale)),
              ERROR_SUCCESS);
    c.metric(1, {});
    EXPECT_FALSE(ValueExists(c.root, c.subKey)) << c.name;

    // With no value there, only a set makes a change that the key reports.
    const UniqueHandle changed(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_EQ(::RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.get(), TRUE),
              ERROR_SUCCESS);
    c.metric(3, {});
    EXPECT_EQ(::WaitForSingleObject(changed.get(), 2000), WAIT_OBJECT_0) << c.name << ": nothing was set";
    EXPECT_FALSE(ValueExists(c.root, c.subKey)) << c.name;
  }
}

// What the registry metrics asked of the registry, noted by calls that then do it.
struct RegistryCall {
  std::string What;  // "open", "create", "set" or "delete"
  HKEY Parent;
  std::wstring Name;  // the key or value name
  DWORD Type;
  std::string Bytes;
};
std::vector<RegistryCall> g_registryCalls;

RegistryCalls RecordingRegistryCalls() {
  RegistryCalls calls;
  calls.Open = [](HKEY parent, LPCWSTR name, PHKEY key) {
    g_registryCalls.push_back({"open", parent, name, 0, {}});
    return ::RegOpenKeyW(parent, name, key);
  };
  calls.Create = [](HKEY parent, LPCWSTR name, PHKEY key) {
    g_registryCalls.push_back({"create", parent, name, 0, {}});
    return ::RegCreateKeyW(parent, name, key);
  };
  calls.SetValue = [](HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
    g_registryCalls.push_back(
        {"set", key, name, type, std::string(reinterpret_cast<const char*>(data), bytes)});
    return ::RegSetValueExW(key, name, reserved, type, data, bytes);
  };
  calls.DeleteValue = [](HKEY key, LPCWSTR name) {
    g_registryCalls.push_back({"delete", key, name, 0, {}});
    return ::RegDeleteValueW(key, name);
  };
  return calls;
}

// Which hive and key each metric opens, and the exact value it writes: a REG_SZ "xyzzy" with its
// terminating zero, 12 bytes. Written out here: it is what other software on the machine sees.
TEST(RegistryMetrics, OpenTheirHiveAndKeyAndWriteTheValuesExactBytes) {
  const std::string xyzzy("x\0y\0z\0z\0y\0\0\0", 12);
  g_registryCalls.clear();
  RegReadHklmMetric(2, RecordingRegistryCalls());
  ASSERT_EQ(g_registryCalls.size(), 2U);
  for (const RegistryCall& call : g_registryCalls) {
    EXPECT_EQ(call.What, "open");
    EXPECT_EQ(call.Parent, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(call.Name, L"SOFTWARE");
  }

  // The user's key is opened, written and closed in each iteration.
  g_registryCalls.clear();
  RegWriteHkcuMetric(2, RecordingRegistryCalls());
  ASSERT_EQ(g_registryCalls.size(), 6U);
  for (std::size_t iteration = 0; iteration < 2; ++iteration) {
    const RegistryCall* calls = &g_registryCalls[iteration * 3];
    EXPECT_EQ(calls[0].What, "open") << iteration;
    EXPECT_EQ(calls[0].Parent, HKEY_CURRENT_USER);
    EXPECT_EQ(calls[0].Name, L"Environment");
    EXPECT_EQ(calls[1].What, "set");
    EXPECT_EQ(calls[1].Name, L"_MetricTest_");
    EXPECT_EQ(calls[1].Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(calls[1].Bytes, xyzzy);
    EXPECT_EQ(calls[2].What, "delete");
    EXPECT_EQ(calls[2].Name, L"_MetricTest_");
  }

  // The machine's keys are opened once for the whole run, then written in each iteration.
  ASSERT_TRUE(OpenForChange(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern"));
  g_registryCalls.clear();
  RegWriteHklmMetric(2, RecordingRegistryCalls());
  ASSERT_EQ(g_registryCalls.size(), 6U);
  EXPECT_EQ(g_registryCalls[0].What, "open");
  EXPECT_EQ(g_registryCalls[0].Parent, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(g_registryCalls[0].Name, L"SOFTWARE");
  EXPECT_EQ(g_registryCalls[1].What, "open");
  EXPECT_EQ(g_registryCalls[1].Name, L"Olvern");
  for (std::size_t iteration = 0; iteration < 2; ++iteration) {
    const RegistryCall& set = g_registryCalls[2 + iteration * 2];
    EXPECT_EQ(set.What, "set") << iteration;
    EXPECT_EQ(set.Name, L"_MetricTest_");
    EXPECT_EQ(set.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(set.Bytes, xyzzy);
    EXPECT_EQ(g_registryCalls[3 + iteration * 2].What, "delete");
  }
}

// The machine's key is opened, or created where it is missing, once for the run; either way its handle
// is kept and every iteration sets and deletes the value through it.
TEST(RegistryMetrics, RegWriteHklmWritesInEveryIterationWhetherItOpensOrCreatesItsKey) {
  struct Case {
    const char* name;
    bool keyThere;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"opened", true, {"open", "open", "set", "delete", "set", "delete", "set", "delete"}},
      {"created", false, {"open", "open", "create", "set", "delete", "set", "delete", "set", "delete"}},
  };
  for (const Case& c : cases) {
    if (c.keyThere) {
      ASSERT_TRUE(OpenForChange(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern")) << c.name;
    } else {
      const LSTATUS deleted = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern");
      ASSERT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << c.name << ": " << deleted;
    }
    g_registryCalls.clear();
    RegWriteHklmMetric(3, RecordingRegistryCalls());
    std::vector<std::string> calls;
    for (const RegistryCall& call : g_registryCalls) calls.push_back(call.What);
    EXPECT_EQ(calls, c.calls) << c.name;
    // Every value went to the key made or opened, the one handle kept for the run.
    const HKEY olvern = g_registryCalls.back().Parent;
    for (std::size_t i = c.calls.size() - 6; i < g_registryCalls.size(); ++i)
      EXPECT_EQ(g_registryCalls[i].Parent, olvern) << c.name << " " << i;
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Olvern")) << c.name;
  }
}

TEST(RegistryMetrics, RegReadHklmChangesNothing) {
  RegReadHklmMetric(5);
  EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, L"SOFTWARE"));
}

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

TEST(LoadDllMetric, LoadsAndFreesCountTimesAndStopsAtTheFirstFailedLoad) {
  const std::wstring library = SiblingPath(kLoadCounterLibrary);
  ASSERT_EQ(::GetModuleHandleW(kLoadCounterLibrary), nullptr);
  {
    const LoadCounterLog log;
    LoadDllMetric(3, library);
    EXPECT_EQ(log.Letters(), "ADADAD");
  }
  {
    const LoadCounterLog log;
    const ScopedEnvironment refuse(L"METRICS_TEST_DLL_REFUSE", L"1");
    LoadDllMetric(3, library);
    const std::string letters = log.Letters();
    EXPECT_EQ(std::count(letters.begin(), letters.end(), 'A'), 1) << letters;
  }
  EXPECT_EQ(::GetModuleHandleW(kLoadCounterLibrary), nullptr);
}

TEST(LoadDllMetric, LoadsAndFreesTheLibrary) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring path = std::wstring(system) + L"\\gdiplus.dll";
  ASSERT_EQ(::GetModuleHandleW(L"gdiplus.dll"), nullptr);
  const DWORD handlesBefore = CountOpenHandles();
  LoadDllMetric(3, path);
  EXPECT_EQ(::GetModuleHandleW(L"gdiplus.dll"), nullptr);
  EXPECT_EQ(CountOpenHandles(), handlesBefore);
  LoadDllMetric(3, L"");
  LoadDllMetric(3, L"C:\\no\\such\\library.dll");
}

// What the Memory metric's block looked like when it was written, and where it was.
struct WrittenBlock {
  void* Address;
  std::size_t Bytes;
  MEMORY_BASIC_INFORMATION Region;
};
std::vector<WrittenBlock> g_writtenBlocks;

void RecordWrite(void* block, std::size_t bytes) {
  MEMORY_BASIC_INFORMATION region{};
  ::VirtualQuery(block, &region, sizeof(region));
  g_writtenBlocks.push_back({block, bytes, region});
  WriteZeros(block, bytes);
}

// Working-set figures cannot show this under Wine: Linux counts resident pages lazily, by a few
// hundred KiB. So the write itself is watched: each iteration writes its whole block, committed and
// writable, and releases it afterwards.
TEST(MemoryMetric, WritesEachWholeCommittedMebibyteThenReleasesIt) {
  g_writtenBlocks.clear();
  MemoryMetric(3, RecordWrite);
  ASSERT_EQ(g_writtenBlocks.size(), 3U);
  for (const WrittenBlock& written : g_writtenBlocks) {
    EXPECT_EQ(written.Bytes, 1048576U);  // written out: the mebibyte each iteration costs
    EXPECT_EQ(written.Region.BaseAddress, written.Address);
    EXPECT_EQ(written.Region.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(written.Region.Protect, static_cast<DWORD>(PAGE_READWRITE));
    EXPECT_GE(written.Region.RegionSize, 1048576U);
    MEMORY_BASIC_INFORMATION now{};
    ::VirtualQuery(written.Address, &now, sizeof(now));
    EXPECT_EQ(now.State, static_cast<DWORD>(MEM_FREE));  // released, not just decommitted
  }
  MemoryMetric(0, RecordWrite);
  EXPECT_EQ(g_writtenBlocks.size(), 3U);
}

TEST(MemoryMetric, WriteZerosCoversExactlyTheBlock) {
  std::vector<unsigned char> memory(kMemoryBlockBytes + 16, 0xAB);
  WriteZeros(memory.data(), kMemoryBlockBytes);
  EXPECT_EQ(std::count(memory.begin(), memory.begin() + kMemoryBlockBytes, 0),
            static_cast<long>(kMemoryBlockBytes));
  EXPECT_EQ(std::count(memory.begin() + kMemoryBlockBytes, memory.end(), 0xAB), 16);
}

struct EventRequest {
  BOOL ManualReset;
  BOOL InitialState;
  std::wstring Name;
};
std::vector<EventRequest> g_eventRequests;

HANDLE WINAPI RecordEventCreate(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                                LPCWSTR name) {
  g_eventRequests.push_back({manualReset, initialState, name == nullptr ? L"<unnamed>" : name});
  return ::CreateEventW(security, manualReset, initialState, name);
}

// OpenHandle times the object namespace too: its event is named, and an automatic-reset one.
TEST(OpenHandleMetric, CreatesTheNamedEventCountTimes) {
  g_eventRequests.clear();
  OpenHandleMetric(3, RecordEventCreate);
  ASSERT_EQ(g_eventRequests.size(), 3U);
  for (const EventRequest& request : g_eventRequests) {
    EXPECT_EQ(request.Name, L"TestEvent");
    EXPECT_FALSE(request.ManualReset);
    EXPECT_FALSE(request.InitialState);
  }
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
