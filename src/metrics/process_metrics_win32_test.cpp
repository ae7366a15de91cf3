#include "metrics/process_metrics_win32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/steady_clock_win32.h"
#include "common/unique_handle_win32.h"
#include "import_hook.h"
#include "win_test_support.h"

namespace {

constexpr double kUnwritten = std::numeric_limits<double>::quiet_NaN();

TEST(ChildCommandLine, QuotesUnlessAlreadyQuoted) {
  struct Case {
    const wchar_t* path;
    const wchar_t* commandLine;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\metrics.exe", L"\"C:\\Program Files\\metrics.exe\""},
      {L"\"C:\\Program Files\\metrics.exe\"", L"\"C:\\Program Files\\metrics.exe\""},
      {L"C:\\m.exe", L"\"C:\\m.exe\""},
      {L"", L"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ChildCommandLine(c.path), c.commandLine) << c.path;
}

TEST(CreateProcessMetric, StartsTheProgramCountTimes) {
  const DWORD handlesBefore = CountOpenHandles();
  {
    const ChildStartCounter children;
    CreateProcessMetric(ThisExecutablePath(), 3);
    CreateProcessMetric(L"\"" + ThisExecutablePath() + L"\"", 2);
    EXPECT_EQ(children.Starts(), 5);
  }
  EXPECT_EQ(CountOpenHandles(), handlesBefore);
  CreateProcessMetric(L"C:\\no\\such\\program.exe", 3);  // the failed start ends the loop
  EXPECT_EQ(CountOpenHandles(), handlesBefore);
}

// What CreateProcessW was asked for each start, noted and then done.
struct ProcessStart {
  bool ApplicationNamed;
  std::wstring CommandLine;
  bool SecurityGiven;
  BOOL InheritHandles;
  DWORD Flags;
  bool EnvironmentGiven;
  bool FolderGiven;
  DWORD StartupBytes;
};
std::vector<ProcessStart> g_processStarts;
const ImportHook* g_createProcess = nullptr;

BOOL WINAPI NoteProcessStart(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                             LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags,
                             LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                             LPPROCESS_INFORMATION started) {
  g_processStarts.push_back({application != nullptr, commandLine,
                             processSecurity != nullptr || threadSecurity != nullptr, inheritHandles, flags,
                             environment != nullptr, folder != nullptr, startup->cb});
  return g_createProcess->Original<decltype(&::CreateProcessW)>()(application, commandLine, processSecurity,
                                                                  threadSecurity, inheritHandles, flags,
                                                                  environment, folder, startup, started);
}

// The child is the program alone, started as the platform's own programs start it: no console window of
// its own (a console program started by one without a console would flash one on the user's screen),
// this program's inheritable handles inherited, its environment and folder. Written out: what every
// start of the metric costs depends on them.
TEST(CreateProcessMetric, StartsTheChildWithoutAWindowInheritingHandles) {
  const ImportHook hook("kernel32.dll", "CreateProcessW", &NoteProcessStart);
  ASSERT_TRUE(hook.Hooked());
  g_createProcess = &hook;
  g_processStarts.clear();
  const ChildStartCounter children;
  CreateProcessMetric(ThisExecutablePath(), 2);
  EXPECT_EQ(children.Starts(), 2);
  ASSERT_EQ(g_processStarts.size(), 2U);
  for (const ProcessStart& start : g_processStarts) {
    EXPECT_FALSE(start.ApplicationNamed);
    EXPECT_EQ(start.CommandLine, L"\"" + ThisExecutablePath() + L"\"");
    EXPECT_FALSE(start.SecurityGiven);
    EXPECT_EQ(start.InheritHandles, TRUE);
    EXPECT_EQ(start.Flags, 0x08000400U);  // CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT
    EXPECT_FALSE(start.EnvironmentGiven);
    EXPECT_FALSE(start.FolderGiven);
    EXPECT_EQ(start.StartupBytes, 104U);  // the whole STARTUPINFOW of 64-bit Windows
  }
}

TEST(CreateThreadMetric, LeavesNoHandleBehind) {
  // The first runs open the shared event (kept on purpose) and what is created once, lazily.
  for (int run = 0; run < 3; ++run) CreateThreadMetric(5);
  const DWORD handlesBefore = CountOpenHandles();
  CreateThreadMetric(20);
  // Many runs: a handle lost once per run must outgrow the cache's allowance too.
  for (int run = 0; run < 10; ++run) CreateThreadMetric(2);
  EXPECT_LE(CountOpenHandles(), handlesBefore + kThreadLibraryHandleCache);
}

// Loads the counting library for the length of a test: it sees every thread start and end.
class ThreadCounting : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library_) << "load_counter.dll should sit beside the tests"; }
  UniqueModule library_{::LoadLibraryW(SiblingPath(kLoadCounterLibrary).c_str())};
};

// The event the thread metrics share stays open between runs and is left unsignalled by each: a signal
// left over would end the next run's wait before its own thread had signalled. Its name is written out.
TEST(SharedTestEvent, EveryRunLeavesItUnsignalled) {
  CreateThreadMetric(3);
  const UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, L"Local\\testEvent"));
  ASSERT_TRUE(event);
  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  double seconds = kUnwritten;
  MessageDispatchMetric(3, &seconds);
  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CreateThreadMetric(2);
  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(ThreadCounting, CreateThreadStartsAndJoinsCountThreads) {
  CreateThreadMetric(1);  // the shared event is opened by the first run
  const LoadCounterLog log;
  CreateThreadMetric(5);
  // Each thread has ended (joined) before the next starts.
  EXPECT_EQ(log.Letters(), "tdtdtdtdtd");
}

TEST_F(ThreadCounting, CreateThreadGivesUpOnAThreadSilentForTwoSeconds) {
  CreateThreadMetric(1);
  const LoadCounterLog log;
  {
    // The new thread is held in its start for 3 s: it cannot signal within the metric's 2 s wait.
    const ScopedEnvironment delay(L"METRICS_TEST_DLL_THREAD_DELAY_MS", L"3000");
    const std::uint64_t start = SteadyClockNanoseconds();
    CreateThreadMetric(5);
    const double seconds = static_cast<double>(SteadyClockNanoseconds() - start) / 1e9;
    EXPECT_GE(seconds, 1.95);
    EXPECT_EQ(log.Letters(), "t");  // one thread started, the metric stopped
  }
  // The abandoned thread still ends, and signals late: wait for it, then clear the signal.
  const std::uint64_t deadline = SteadyClockNanoseconds() + 10000000000ULL;
  while (log.Letters() != "td" && SteadyClockNanoseconds() < deadline) ::Sleep(20);
  EXPECT_EQ(log.Letters(), "td");
  const UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kTestEventName));
  ASSERT_TRUE(event);
  ::ResetEvent(event.get());
}

// Windows flashing on a user's screen would be a disturbance of their own: the metrics never show one.
TEST(CreateWindowMetric, CreatesAndDestroysCountWindowsNeverShown) {
  const WindowCounter windows(kWindowClassName);
  ASSERT_TRUE(windows.Hooked());
  CreateWindowMetric(3);
  EXPECT_EQ(windows.Created(), 3);
  EXPECT_EQ(windows.Destroyed(), 3);
  EXPECT_EQ(windows.Shown(), 0);
}

TEST(MessageDispatchMetric, ItsWindowIsNeverShown) {
  const WindowCounter windows(kWindowClassName);
  ASSERT_TRUE(windows.Hooked());
  double seconds = kUnwritten;
  MessageDispatchMetric(2, &seconds);
  EXPECT_EQ(windows.Created(), 1);
  EXPECT_EQ(windows.Destroyed(), 1);
  EXPECT_EQ(windows.Shown(), 0);
}

// Each window of the metrics as it is created, and its class, noted by a hook on this thread.
struct CreatedWindow {
  std::wstring ClassName;
  std::wstring Name;
  DWORD Style;
  DWORD ExtendedStyle;
  bool HasParentOrMenu;
  ULONG_PTR ClassStyle;
  ULONG_PTR Cursor;
  ULONG_PTR Icon;
  ULONG_PTR Background;
};
std::vector<CreatedWindow> g_createdWindows;

LRESULT CALLBACK NoteCreatedWindows(int code, WPARAM wParam, LPARAM lParam) {
  const auto window = reinterpret_cast<HWND>(wParam);
  // The system's own helper windows (IME ones) belong to its libraries, not to this program.
  const auto module = static_cast<ULONG_PTR>(::GetClassLongPtrW(window, GCLP_HMODULE));
  if (code == HCBT_CREATEWND && module == reinterpret_cast<ULONG_PTR>(::GetModuleHandleW(nullptr))) {
    const CREATESTRUCTW* created = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    g_createdWindows.push_back(
        {className, created->lpszName == nullptr ? L"" : created->lpszName,
         static_cast<DWORD>(created->style), created->dwExStyle,
         created->hwndParent != nullptr || created->hMenu != nullptr, ::GetClassLongPtrW(window, GCL_STYLE),
         ::GetClassLongPtrW(window, GCLP_HCURSOR), ::GetClassLongPtrW(window, GCLP_HICON),
         ::GetClassLongPtrW(window, GCLP_HBRBACKGROUND)});
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Both window metrics register the class "Window Class" of this program and create the window "Window",
// a top-level overlapped window, as written out here: the names are what other software sees.
TEST(WindowMetrics, CreateTheirWindowAndClassAsNamed) {
  const auto arrow = reinterpret_cast<ULONG_PTR>(::LoadCursorW(nullptr, IDC_ARROW));
  const auto logo = reinterpret_cast<ULONG_PTR>(::LoadIconW(nullptr, IDI_WINLOGO));
  for (const bool dispatch : {false, true}) {
    g_createdWindows.clear();
    {
      const UniqueHook hook(::SetWindowsHookExW(WH_CBT, NoteCreatedWindows, nullptr, ::GetCurrentThreadId()));
      ASSERT_TRUE(hook);
      double seconds = kUnwritten;
      if (dispatch) {
        MessageDispatchMetric(1, &seconds);
      } else {
        CreateWindowMetric(2);
      }
    }
    ASSERT_EQ(g_createdWindows.size(), dispatch ? 1U : 2U);
    for (const CreatedWindow& window : g_createdWindows) {
      SCOPED_TRACE(dispatch ? "MessageDispatch" : "CreateWindow");
      EXPECT_EQ(window.ClassName, L"Window Class");
      EXPECT_EQ(window.Name, L"Window");
      EXPECT_EQ(window.Style & ~static_cast<DWORD>(WS_CLIPSIBLINGS), static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
      EXPECT_EQ(window.ExtendedStyle & ~static_cast<DWORD>(WS_EX_WINDOWEDGE), 0U);
      EXPECT_FALSE(window.HasParentOrMenu);
      EXPECT_EQ(window.ClassStyle, 0U);
      EXPECT_EQ(window.Cursor, arrow);
      EXPECT_EQ(window.Icon, logo);
      EXPECT_EQ(window.Background, 0U);
    }
  }
}

TEST(CreateWindowMetric, LeavesNoClassOrWindowBehind) {
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  CreateWindowMetric(3);
  WNDCLASSW existing{};
  EXPECT_FALSE(::GetClassInfoW(module, kWindowClassName, &existing));
  EXPECT_EQ(::FindWindowW(kWindowClassName, nullptr), nullptr);
}

int g_userMessagesRetrieved = 0;

LRESULT CALLBACK CountUserMessages(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_USER) ++g_userMessagesRetrieved;
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(MessageDispatchMetric, DispatchesExactlyCountMessages) {
  double warmUp = kUnwritten;
  // The first runs open the shared event (kept on purpose) and what is created once, lazily.
  for (int run = 0; run < 3; ++run) MessageDispatchMetric(2, &warmUp);
  g_userMessagesRetrieved = 0;
  const UniqueHook hook(
      ::SetWindowsHookExW(WH_GETMESSAGE, CountUserMessages, nullptr, ::GetCurrentThreadId()));
  ASSERT_TRUE(hook);
  double seconds = kUnwritten;
  MessageDispatchMetric(3, &seconds);
  EXPECT_EQ(g_userMessagesRetrieved, 3);
  EXPECT_GE(seconds, 0.0);
}

TEST(MessageDispatchMetric, LeavesNoHandleClassOrWindowBehind) {
  double seconds = kUnwritten;
  for (int run = 0; run < 3; ++run) MessageDispatchMetric(2, &seconds);
  const DWORD handlesBefore = CountOpenHandles();
  for (int run = 0; run < 10; ++run) MessageDispatchMetric(2, &seconds);
  EXPECT_LE(CountOpenHandles(), handlesBefore + kThreadLibraryHandleCache);
  WNDCLASSW existing{};
  EXPECT_FALSE(::GetClassInfoW(::GetModuleHandleW(nullptr), kWindowClassName, &existing));
}

TEST(MessageDispatchMetric, FailedSetupLeavesTheSlotUnwritten) {
  // With the class already registered by someone else, registration fails and nothing is timed.
  const WindowClassRegistration taken = RegisterClassAsSomeoneElse(kWindowClassName);
  ASSERT_TRUE(taken);
  double seconds = kUnwritten;
  MessageDispatchMetric(3, &seconds);
  EXPECT_TRUE(std::isnan(seconds));
}

// Receives what UDPSend sends to 127.0.0.1:1234.
class UdpListener : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA winsock;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &winsock), 0);
    socket_.reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(socket_);
    int bufferBytes = 1 << 20;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes),
                 sizeof(bufferBytes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(1234);  // written out: where a firewall lets the datagrams go
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    DWORD receiveTimeoutMs = 20;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeoutMs),
                 sizeof(receiveTimeoutMs));
  }

 public:
  // Datagrams received within a short grace period; each must be 1024 zero bytes.
  int Drain() {
    int received = 0;
    std::vector<char> buffer(4096);
    for (int idle = 0; idle < 10;) {
      const int got = ::recv(socket_.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
      if (got < 0) {
        ++idle;
        continue;
      }
      EXPECT_EQ(got, 1024);
      for (int i = 0; i < got; ++i) EXPECT_EQ(buffer[static_cast<std::size_t>(i)], 0) << i;
      ++received;
    }
    return received;
  }

 protected:
  UniqueSocket socket_;
};

TEST_F(UdpListener, ReceivesExactlyCountDatagrams) {
  for (std::int32_t count : {1, 2, 5}) {
    double seconds = kUnwritten;
    UdpSendMetric(count, &seconds);
    EXPECT_EQ(Drain(), count);
    EXPECT_GT(seconds, 0.0) << count;
  }
}

UdpListener* g_listener = nullptr;
int g_datagramsArrived = 0;

// A clock whose reading is the number of datagrams that have arrived, in seconds, from a start far from
// the clock's zero: a start time never taken would show as the whole reading.
std::uint64_t DatagramsArrivedClock() {
  g_datagramsArrived += g_listener->Drain();
  return (1000 + static_cast<std::uint64_t>(g_datagramsArrived)) * 1000000000ULL;
}

// The first of several datagrams pays the socket's first use: the clock starts after it is sent.
TEST_F(UdpListener, ClockStartsAfterTheFirstOfSeveralDatagrams) {
  g_listener = this;
  for (const auto& [count, timedDatagrams] : {std::pair{1, 1.0}, std::pair{3, 2.0}, std::pair{5, 4.0}}) {
    g_datagramsArrived = 0;
    double seconds = kUnwritten;
    UdpSendMetric(count, &seconds, DatagramsArrivedClock);
    EXPECT_EQ(g_datagramsArrived, count);
    EXPECT_EQ(seconds, timedDatagrams) << count;
  }
  g_listener = nullptr;
}

TEST_F(UdpListener, CountBelowOneSendsNothingAndTakesNoTime) {
  double seconds = kUnwritten;
  UdpSendMetric(0, &seconds);
  EXPECT_EQ(seconds, 0.0);
  UdpSendMetric(-4, &seconds);
  EXPECT_EQ(seconds, 0.0);
  EXPECT_EQ(Drain(), 0);
}

}  // namespace
