#include "metrics/metric_runner_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ostream>
#include <tuple>

#include "agents/process_snapshot_win32.h"
#include "common/metric_catalogue.h"
#include "common/steady_clock_win32.h"
#include "import_hook.h"
#include "metrics/metric_random.h"
#include "metrics/process_metrics_win32.h"
#include "metrics/system_metrics_win32.h"
#include "planning/iteration_plan.h"
#include "win_test_support.h"

namespace {

// A volume that does not exist: the disk metrics return at once and nothing is printed.
constexpr wchar_t kAbsentVolume[] = L"Q:";

ProcessSnapshot OwnProcessOnly() { return {{L"me", {::GetCurrentProcessId(), 0}}}; }

TEST(MetricTable, RunsInNameOrderWithTheCountsOfItsBuildTime) {
  MetricPlan plan = BuildMetricPlan(false, 1.0);
  plan[metric_names::kCreateProcess] = 2;
  std::wstring gdiplus;
  double slot = 0;
  const MetricTable table =
      BuildMetricTable(plan, MetricContext{nullptr, ThisExecutablePath(), &gdiplus, &slot});

  std::vector<std::wstring> order;
  for (const auto& entry : table) order.push_back(entry.first);
  EXPECT_EQ(order, std::vector<std::wstring>(kAllMetricNames.begin(), kAllMetricNames.end()));

  plan[metric_names::kCreateProcess] = 7;
  const ChildStartCounter children;
  table.at(metric_names::kCreateProcess)();
  EXPECT_EQ(children.Starts(), 2);
}

// What the table's operations asked of Windows, by the calls that tell the metrics apart. The hooks
// note them and pass them on; the disk metrics read a volume the hooks make up.
struct Seen {
  int TemporaryFiles = 0;                   // CreateFileW of "...\\tmpTpmFile.txt"
  int Children = 0;                         // CreateProcessW of the program's own file
  int Threads = 0;                          // threads started, as the counting library sees them
  int Windows = 0;                          // CreateWindowExW of the class "Window Class"
  std::vector<std::uint64_t> ClustersRead;  // in order, on the made-up volume
  int Loads = 0;                            // LoadLibraryW of the library the table was given
  int Mebibytes = 0;                        // VirtualAlloc of 1048576 bytes
  int Posts = 0;                            // PostMessageW of WM_USER
  int TestEvents = 0;                       // CreateEventW of "TestEvent"
  int SoftwareOpens = 0;                    // RegOpenKeyW of HKEY_LOCAL_MACHINE "SOFTWARE"
  int EnvironmentOpens = 0;                 // RegOpenKeyW of HKEY_CURRENT_USER "Environment"
  int ValueSets = 0;                        // RegSetValueExW of "_MetricTest_"
  int Datagrams = 0;                        // sendto
  bool SlotWritten = false;                 // the self-timing slot the table was given

  bool operator==(const Seen& other) const {
    return std::tie(TemporaryFiles, Children, Threads, Windows, ClustersRead, Loads, Mebibytes, Posts,
                    TestEvents, SoftwareOpens, EnvironmentOpens, ValueSets, Datagrams, SlotWritten) ==
           std::tie(other.TemporaryFiles, other.Children, other.Threads, other.Windows, other.ClustersRead,
                    other.Loads, other.Mebibytes, other.Posts, other.TestEvents, other.SoftwareOpens,
                    other.EnvironmentOpens, other.ValueSets, other.Datagrams, other.SlotWritten);
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  out << "files " << seen.TemporaryFiles << ", children " << seen.Children << ", threads " << seen.Threads
      << ", windows " << seen.Windows << ", clusters";
  for (const std::uint64_t cluster : seen.ClustersRead) out << " " << cluster;
  return out << ", loads " << seen.Loads << ", MiB " << seen.Mebibytes << ", posts " << seen.Posts
             << ", TestEvent " << seen.TestEvents << ", SOFTWARE " << seen.SoftwareOpens << ", Environment "
             << seen.EnvironmentOpens << ", sets " << seen.ValueSets << ", datagrams " << seen.Datagrams
             << ", slot " << seen.SlotWritten;
}

std::mutex g_seenLock;  // the poster thread of MessageDispatch posts beside the main thread
Seen g_seen;
std::wstring g_libraryGiven;

// The made-up volume: 100000 clusters of 4096 bytes.
constexpr wchar_t kMadeUpVolume[] = L"Q:";
constexpr std::uint64_t kMadeUpClusters = 100000;
constexpr std::uint64_t kMadeUpClusterBytes = 4096;

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The hooks of one test, each passing its call on to the function it stands in for.
struct TableHooks {
  static TableHooks* Active;
  ImportHook FileOpens{"kernel32.dll", "CreateFileW", &NoteCreateFile};
  ImportHook ProcessStarts{"kernel32.dll", "CreateProcessW", &NoteCreateProcess};
  ImportHook WindowCreations{"user32.dll", "CreateWindowExW", &NoteCreateWindow};
  ImportHook FreeSpace{"kernel32.dll", "GetDiskFreeSpaceW", &MadeUpFreeSpace};
  ImportHook Seeks{"kernel32.dll", "SetFilePointerEx", &NoteSeek};
  ImportHook Loads{"kernel32.dll", "LoadLibraryW", &NoteLoad};
  ImportHook Allocations{"kernel32.dll", "VirtualAlloc", &NoteAllocate};
  ImportHook Posts{"user32.dll", "PostMessageW", &NotePost};
  ImportHook EventCreations{"kernel32.dll", "CreateEventW", &NoteCreateEvent};
  ImportHook KeyOpens{"advapi32.dll", "RegOpenKeyW", &NoteOpenKey};
  ImportHook ValueSets{"advapi32.dll", "RegSetValueExW", &NoteSetValue};
  ImportHook Sends{"ws2_32.dll", "sendto", &NoteSend};

  bool AllHooked() const {
    for (const ImportHook* hook : {&FileOpens, &ProcessStarts, &WindowCreations, &FreeSpace, &Seeks, &Loads,
                                   &Allocations, &Posts, &EventCreations, &KeyOpens, &ValueSets, &Sends}) {
      if (!hook->Hooked()) return false;
    }
    return true;
  }

  static HANDLE WINAPI NoteCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                      DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (EndsWith(path, L"\\tmpTpmFile.txt")) ++g_seen.TemporaryFiles;
    return Active->FileOpens.Original<decltype(&::CreateFileW)>()(path, access, share, security, disposition,
                                                                  flags, templateFile);
  }
  static BOOL WINAPI NoteCreateProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                       LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags,
                                       LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                       LPPROCESS_INFORMATION started) {
    if (std::wstring(commandLine) == L"\"" + ThisExecutablePath() + L"\"") ++g_seen.Children;
    return Active->ProcessStarts.Original<decltype(&::CreateProcessW)>()(
        application, commandLine, process, thread, inherit, flags, environment, folder, startup, started);
  }
  static HWND WINAPI NoteCreateWindow(DWORD extendedStyle, LPCWSTR className, LPCWSTR name, DWORD style,
                                      int x, int y, int width, int height, HWND parent, HMENU menu,
                                      HINSTANCE module, LPVOID parameter) {
    if (!IS_INTRESOURCE(className) && std::wstring(className) == L"Window Class") ++g_seen.Windows;
    return Active->WindowCreations.Original<decltype(&::CreateWindowExW)>()(
        extendedStyle, className, name, style, x, y, width, height, parent, menu, module, parameter);
  }
  static BOOL WINAPI MadeUpFreeSpace(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                     LPDWORD freeClusters, LPDWORD totalClusters) {
    if (root == nullptr || std::wstring(root) != std::wstring(kMadeUpVolume) + L"\\") {
      return Active->FreeSpace.Original<decltype(&::GetDiskFreeSpaceW)>()(
          root, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
    }
    *sectorsPerCluster = 8;
    *bytesPerSector = 512;
    *freeClusters = 0;
    *totalClusters = static_cast<DWORD>(kMadeUpClusters);
    return TRUE;
  }
  static BOOL WINAPI NoteSeek(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
    g_seen.ClustersRead.push_back(static_cast<std::uint64_t>(distance.QuadPart) / kMadeUpClusterBytes);
    return Active->Seeks.Original<decltype(&::SetFilePointerEx)>()(file, distance, position, method);
  }
  static HMODULE WINAPI NoteLoad(LPCWSTR path) {
    if (path == g_libraryGiven) ++g_seen.Loads;
    return Active->Loads.Original<decltype(&::LoadLibraryW)>()(path);
  }
  static LPVOID WINAPI NoteAllocate(LPVOID address, SIZE_T bytes, DWORD type, DWORD protection) {
    if (bytes == 1048576) ++g_seen.Mebibytes;
    return Active->Allocations.Original<decltype(&::VirtualAlloc)>()(address, bytes, type, protection);
  }
  static BOOL WINAPI NotePost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
      const std::lock_guard<std::mutex> lock(g_seenLock);
      ++g_seen.Posts;
    }
    return Active->Posts.Original<decltype(&::PostMessageW)>()(window, message, wParam, lParam);
  }
  static HANDLE WINAPI NoteCreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                                       LPCWSTR name) {
    if (name != nullptr && std::wstring(name) == L"TestEvent") ++g_seen.TestEvents;
    return Active->EventCreations.Original<decltype(&::CreateEventW)>()(security, manualReset, initialState,
                                                                        name);
  }
  static LSTATUS WINAPI NoteOpenKey(HKEY parent, LPCWSTR name, PHKEY key) {
    const std::wstring subKey = name == nullptr ? L"" : name;
    if (parent == HKEY_LOCAL_MACHINE && subKey == L"SOFTWARE") ++g_seen.SoftwareOpens;
    if (parent == HKEY_CURRENT_USER && subKey == L"Environment") ++g_seen.EnvironmentOpens;
    return Active->KeyOpens.Original<decltype(&::RegOpenKeyW)>()(parent, name, key);
  }
  static LSTATUS WINAPI NoteSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                     DWORD bytes) {
    if (name != nullptr && std::wstring(name) == L"_MetricTest_") ++g_seen.ValueSets;
    return Active->ValueSets.Original<decltype(&::RegSetValueExW)>()(key, name, reserved, type, data, bytes);
  }
  static int WSAAPI NoteSend(SOCKET socket, const char* data, int bytes, int flags, const sockaddr* to,
                             int toBytes) {
    ++g_seen.Datagrams;
    return Active->Sends.Original<decltype(&::sendto)>()(socket, data, bytes, flags, to, toBytes);
  }
};
TableHooks* TableHooks::Active = nullptr;

Seen Expect(std::initializer_list<std::pair<int Seen::*, int>> counts,
            std::vector<std::uint64_t> clusters = {}, bool slotWritten = false) {
  Seen seen;
  for (const auto& [field, count] : counts) seen.*field = count;
  seen.ClustersRead = std::move(clusters);
  seen.SlotWritten = slotWritten;
  return seen;
}

// Each metric of the table runs its own operation, with its own count (every metric a different one
// here) and its own context, seen through what the operation asks of Windows.
TEST(MetricTable, EachMetricRunsItsOwnOperationWithItsOwnCountAndContext) {
  namespace names = metric_names;
  const MetricPlan plan = {
      {names::kCreateFile, 2},    {names::kCreateProcess, 3}, {names::kCreateThread, 4},
      {names::kCreateWindow, 5},  {names::kDiskRand, 6},      {names::kDiskSeq, 7},
      {names::kLoadDll, 8},       {names::kMemory, 9},        {names::kMessageDispatch, 10},
      {names::kOpenHandle, 11},   {names::kRegReadHklm, 12},  {names::kRegWriteHkcu, 13},
      {names::kRegWriteHklm, 14}, {names::kUdpSend, 15}};
  std::vector<std::uint64_t> drawn;  // DiskRand's clusters: the first six draws of a fresh generator
  for (MetricRandom fresh; drawn.size() < 6;) drawn.push_back(fresh.Next() % kMadeUpClusters);
  const struct Case {
    const wchar_t* name;
    Seen seen;
  } cases[] = {
      // Where kernel32 has no GetTempPath2W (Wine 8) the file is made through NtCreateFile, which no
      // import hook sees: CreateFileMetric's own test counts those calls.
      {names::kCreateFile, Expect({{&Seen::TemporaryFiles, SafeTempPathFunction() != nullptr ? 2 : 0}})},
      {names::kCreateProcess, Expect({{&Seen::Children, 3}})},
      {names::kCreateThread, Expect({{&Seen::Threads, 4}})},
      {names::kCreateWindow, Expect({{&Seen::Windows, 5}})},
      {names::kDiskRand, Expect({}, drawn)},
      {names::kDiskSeq, Expect({}, {6, 5, 4, 3, 2, 1, 0})},
      {names::kLoadDll, Expect({{&Seen::Loads, 8}})},
      {names::kMemory, Expect({{&Seen::Mebibytes, 9}})},
      {names::kMessageDispatch,
       Expect({{&Seen::Posts, 10}, {&Seen::Windows, 1}, {&Seen::Threads, 1}}, {}, true)},
      {names::kOpenHandle, Expect({{&Seen::TestEvents, 11}})},
      {names::kRegReadHklm, Expect({{&Seen::SoftwareOpens, 12}})},
      {names::kRegWriteHkcu, Expect({{&Seen::EnvironmentOpens, 13}, {&Seen::ValueSets, 13}})},
      {names::kRegWriteHklm, Expect({{&Seen::SoftwareOpens, 1}, {&Seen::ValueSets, 14}})},
      {names::kUdpSend, Expect({{&Seen::Datagrams, 15}}, {}, true)},
  };

  g_libraryGiven = SiblingPath(kLoadCounterLibrary);  // stands in for gdiplus; it also counts threads
  const UniqueModule counting(::LoadLibraryW(g_libraryGiven.c_str()));
  ASSERT_TRUE(counting);
  CreateThreadMetric(1);  // the shared event is opened by the first run, before anything is counted
  VolumeReader volume{kMadeUpVolume, UniqueFileHandle()};
  double slot = 0;
  const MetricTable table =
      BuildMetricTable(plan, MetricContext{&volume, ThisExecutablePath(), &g_libraryGiven, &slot});
  const ChildStartCounter children;
  TableHooks hooks;
  ASSERT_TRUE(hooks.AllHooked());
  TableHooks::Active = &hooks;
  for (const Case& c : cases) {
    g_seen = Seen{};
    ProcessMetricRandom() = MetricRandom{};
    slot = -1;
    {
      const LoadCounterLog log;
      table.at(c.name)();
      const std::string letters = log.Letters();
      g_seen.Threads = static_cast<int>(std::count(letters.begin(), letters.end(), 't'));
    }
    g_seen.SlotWritten = slot != -1;
    EXPECT_EQ(g_seen, c.seen) << Narrow(c.name);
  }
  TableHooks::Active = nullptr;
}

class Runner : public testing::Test {
 protected:
  MetricRunner runner_{kAbsentVolume, OwnProcessOnly()};
  MetricPlan plan_ = BuildMetricPlan(false, 1.0);
  // CreateProcess starts this test program; counted, it does not run the tests again.
  ChildStartCounter children_;
};

TEST_F(Runner, EmptySelectionRunsTheWholeCatalogueWithSamples) {
  EXPECT_FALSE(runner_.VolumeOpen);
  const CycleResult cycle = RunCycle(runner_, ThisExecutablePath(), MetricsInRunOrder({}), true, 10, plan_);
  ASSERT_EQ(cycle.Times.size(), kCatalogueSize);
  for (const wchar_t* name : kAllMetricNames) {
    ASSERT_EQ(cycle.Times.count(name), 1U);
    EXPECT_TRUE(std::isfinite(cycle.Times.at(name)));
    EXPECT_GE(cycle.Times.at(name), 0.0);
  }
  ASSERT_EQ(cycle.Activity.size(), kCatalogueSize);
  for (const auto& [name, activity] : cycle.Activity) {
    for (const ActivityMap* map : {&activity.Before, &activity.During, &activity.After}) {
      EXPECT_EQ(map->size(), 2U);
      const AgentActivity& self = map->at(::GetCurrentProcessId());
      EXPECT_GT(self.SampleTime, self.PreviousSampleTime);
      EXPECT_GT(self.PreviousSampleTime, 0U);  // two samples in every map
    }
  }
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0U);
  EXPECT_EQ(GdiplusPath(), std::wstring(system) + L"\\gdiplus.dll");  // written out: the library loaded
}

// The calibration cycle of a duration fit takes the metrics' times alone: no agent is sampled, no settle
// wait slept.
TEST_F(Runner, CalibrationCycleTimesTheMetricsAlone) {
  const CycleResult cycle =
      RunCalibrationCycle(runner_, ThisExecutablePath(), {L"OpenHandle", L"Memory"}, plan_);
  EXPECT_EQ(cycle.Times.size(), 2U);
  EXPECT_TRUE(cycle.Activity.empty());
}

TEST_F(Runner, SelectionOutsideTheCatalogueRunsNothing) {
  const CycleResult cycle = RunCycle(runner_, ThisExecutablePath(), {L"memory", L"Nope"}, true, 10, plan_);
  EXPECT_TRUE(cycle.Times.empty());
  EXPECT_TRUE(cycle.Activity.empty());
}

TEST_F(Runner, SamplingOffSleepsNoSettleWait) {
  const std::uint64_t start = SteadyClockNanoseconds();
  const CycleResult cycle =
      RunCycle(runner_, ThisExecutablePath(), {L"OpenHandle", L"Memory"}, false, 5000, plan_);
  EXPECT_LT(SteadyClockNanoseconds() - start, 4000000000U);
  EXPECT_EQ(cycle.Times.size(), 2U);
  EXPECT_TRUE(cycle.Activity.empty());
}

TEST_F(Runner, SettleWaitsStayOutsideTheMeasuredTime) {
  const std::uint64_t start = SteadyClockNanoseconds();
  const CycleResult cycle = RunCycle(runner_, ThisExecutablePath(), {L"Memory"}, true, 200, plan_);
  EXPECT_GE(SteadyClockNanoseconds() - start, 400000000U);  // both waits were slept
  EXPECT_LT(cycle.Times.at(L"Memory"), 0.1);
  EXPECT_EQ(cycle.Activity.size(), 1U);
}

TEST_F(Runner, SelfTimedMetricWithFailedSetupGetsItsMeasuredTime) {
  const WindowClassRegistration taken = RegisterClassAsSomeoneElse(kWindowClassName);
  ASSERT_TRUE(taken);
  const CycleResult cycle =
      RunCycle(runner_, ThisExecutablePath(), {L"UDPSend", L"MessageDispatch"}, false, 0, plan_);
  EXPECT_TRUE(std::isfinite(cycle.Times.at(L"MessageDispatch")));
  EXPECT_GE(cycle.Times.at(L"MessageDispatch"), 0.0);
  EXPECT_GT(cycle.Times.at(L"UDPSend"), 0.0);
}

TEST_F(Runner, CyclesLeaveNoHandlesBehind) {
  // The first cycles open what is kept on purpose (the test event) and what Wine creates lazily.
  for (int cycle = 0; cycle < 2; ++cycle) RunCycle(runner_, ThisExecutablePath(), {}, true, 0, plan_);
  const DWORD handlesBefore = CountOpenHandles();
  constexpr DWORD kCycles = 10;
  for (DWORD cycle = 0; cycle < kCycles; ++cycle) RunCycle(runner_, ThisExecutablePath(), {}, true, 0, plan_);
  // A handle lost per cycle would show as ten.
  EXPECT_LE(CountOpenHandles(), handlesBefore + kThreadLibraryHandleCache);
}

// Name order: Memory, MessageDispatch, UDPSend.
TEST(RunMetricTable, SelfTimedMetricsRecordTheirSlotAndOnlyTheirOwn) {
  double slot = 0.0;
  MetricTable table;
  table[metric_names::kMemory] = [&slot] { slot = 7.0; };  // not self-timed: the slot is not its time
  table[metric_names::kMessageDispatch] = [&slot] {
    ::Sleep(30);
    slot = 0.004;  // its own timing of the part that counts
  };
  table[metric_names::kUdpSend] = [] { ::Sleep(30); };  // a setup that failed: the slot is not written
  SystemProcessReading reading = SystemWideReading();
  const CycleResult cycle = RunMetricTable(
      table, OwnProcessOnly(), reading,
      {metric_names::kMemory, metric_names::kMessageDispatch, metric_names::kUdpSend}, false, 0, slot);
  EXPECT_LT(cycle.Times.at(metric_names::kMemory), 1.0);
  EXPECT_EQ(cycle.Times.at(metric_names::kMessageDispatch), 0.004);
  // Its measured time, not the 0.004 MessageDispatch left in the slot.
  EXPECT_GE(cycle.Times.at(metric_names::kUdpSend), 0.025);
}

TEST(TimeOperation, MeasuresTheOperation) {
  EXPECT_GE(TimeOperation([] { ::Sleep(50); }), 0.04);
  EXPECT_LT(TimeOperation([] {}), 0.05);
}

}  // namespace
