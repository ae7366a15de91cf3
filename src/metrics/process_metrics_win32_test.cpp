#include "metrics/process_metrics_win32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/steady_clock_win32.h"
#include "common/unique_handle_win32.h"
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
    address.sin_port = ::htons(kUdpPort);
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
      EXPECT_EQ(got, kDatagramBytes);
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
