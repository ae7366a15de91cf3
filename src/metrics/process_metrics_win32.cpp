/*
 * Times five operating-system operations, each repeated a given count: starting the program's own
 * executable as a child process, starting threads, registering a window class with a window,
 * exchanging window messages with a second thread, and sending UDP datagrams to the loopback
 * address. The thread and message metrics share one named auto-reset event. A thread signals it
 * and the other side waits on it, so each step finishes before the next begins. The two window
 * metrics use the same class-registration and window-creation helpers. The metrics that take a
 * slot write elapsed seconds into it, measured with the steady clock or one the caller passes.
 */
#include "metrics/process_metrics_win32.h"

#include <system_error>
#include <thread>
#include <vector>

#include "common/steady_clock_win32.h"
#include "common/unique_handle_win32.h"

namespace {

constexpr DWORD kEventWaitMs = 2000;
constexpr DWORD kChildCreationFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;  // 0x08000400

LRESULT CALLBACK PassThroughWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// An empty registration marks failure, for instance when the class name is already registered.
// Callers test it before creating a window.
WindowClassRegistration RegisterMetricWindowClass(HINSTANCE module) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PassThroughWindowProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kWindowClassName;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = ::LoadIconW(nullptr, IDI_WINLOGO);
  if (::RegisterClassW(&windowClass) == 0) return WindowClassRegistration();
  return WindowClassRegistration(kWindowClassName, module);
}

UniqueWindow CreateMetricWindow(HINSTANCE module) {
  return UniqueWindow(::CreateWindowExW(0, kWindowClassName, L"Window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module,
                                        nullptr));
}

// "Local\\testEvent" is opened by the first run that needs it and kept, on purpose, until the process
// ends: later runs use the same object without a handle more per run.
HANDLE SharedTestEvent() {
  static UniqueHandle event;
  // The event is auto-reset and starts unsignalled, so each successful wait consumes its signal.
  // If creation fails, the handle stays empty and the next call tries again.
  if (!event) event.reset(::CreateEventW(nullptr, FALSE, FALSE, kTestEventName));
  return event.get();
}

// A thread the standard library could not start raises; the metric then stops as it does for a
// failed iteration instead of ending the program.
template <typename Work>
bool StartThread(std::thread& thread, Work work) {
  try {
    thread = std::thread(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Posts in lockstep: each WM_USER waits until the dispatching thread sets the event, or until 2 s
// pass. WM_QUIT is posted even after a failure, so the receiving GetMessageW loop always has an
// end.
void PostMessages(HWND window, std::int32_t count, HANDLE event) {
  ::SwitchToThread();
  for (std::int32_t i = 0; i < count; ++i) {
    ::SwitchToThread();
    if (!::PostMessageW(window, WM_USER, 0, 0)) break;
    if (::WaitForSingleObject(event, kEventWaitMs) != WAIT_OBJECT_0) break;
  }
  ::PostMessageW(window, WM_QUIT, 0, 0);
}

}  // namespace

std::wstring ChildCommandLine(const std::wstring& executablePath) {
  // Only a leading quote is checked. C:\m.exe becomes "C:\m.exe", and an empty path becomes "".
  if (!executablePath.empty() && executablePath.front() == L'"') return executablePath;
  return L"\"" + executablePath + L"\"";
}

void CreateProcessMetric(const std::wstring& executablePath, std::int32_t count) {
  // CreateProcessW wants a writable command line (it may touch it while parsing, then restores it).
  const std::wstring quoted = ChildCommandLine(executablePath);
  std::vector<wchar_t> commandLine(quoted.begin(), quoted.end());
  // The vector copied from the string has no terminator of its own.
  commandLine.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(STARTUPINFOW);
  for (std::int32_t i = 0; i < count; ++i) {
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, kChildCreationFlags, nullptr,
                          nullptr, &startup, &started)) {
      // The first failed start ends the metric, and later iterations are skipped.
      return;
    }
    const UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    thread.reset();  // the child's thread is of no use here: closed before the wait
    ::WaitForSingleObject(process.get(), INFINITE);
  }
}

void CreateThreadMetric(std::int32_t count) {
  const HANDLE event = SharedTestEvent();
  if (event == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    std::thread signaller;
    if (!StartThread(signaller, [event] { ::SetEvent(event); })) return;
    // A timeout means the thread has not signalled. Detaching avoids both a blocking join and the
    // termination a joinable std::thread causes when destroyed. The thread may still set the event
    // later.
    if (::WaitForSingleObject(event, kEventWaitMs) != WAIT_OBJECT_0) {
      signaller.detach();
      return;
    }
    signaller.join();
  }
}

void CreateWindowMetric(std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    const WindowClassRegistration registration = RegisterMetricWindowClass(module);
    if (!registration) continue;
    // Locals are destroyed in reverse order at the end of each iteration, so the window goes
    // before its class registration.
    const UniqueWindow window = CreateMetricWindow(module);
  }
}

void MessageDispatchMetric(std::int32_t count, double* slot) {
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  const WindowClassRegistration registration = RegisterMetricWindowClass(module);
  // On any setup failure the slot keeps its previous value.
  if (!registration) return;
  const UniqueWindow window = CreateMetricWindow(module);
  if (!window) return;
  const HANDLE event = SharedTestEvent();
  if (event == nullptr) return;

  std::thread poster;
  if (!StartThread(poster, [target = window.get(), count, event] { PostMessages(target, count, event); }))
    return;
  // The clock starts after the poster thread is running and stops when WM_QUIT ends the loop. A
  // GetMessageW error (-1) also ends the loop.
  const std::uint64_t start = SteadyClockNanoseconds();
  MSG message;
  while (::GetMessageW(&message, window.get(), 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    // Releases the poster, which waits for this before posting the next message.
    if (message.message == WM_USER) {
      ::SetEvent(event);
      ::SwitchToThread();
    }
  }
  *slot = static_cast<double>(SteadyClockNanoseconds() - start) / 1e9;
  poster.join();
}

void UdpSendMetric(std::int32_t count, double* slot, std::uint64_t (*clock)()) {
  WSADATA winsock;
  ::WSAStartup(MAKEWORD(2, 2), &winsock);

  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = ::htons(kUdpPort);

  addrinfoW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfoW* resolved = nullptr;
  const int resolution = ::GetAddrInfoW(L"127.0.0.1", std::to_wstring(kUdpPort).c_str(), &hints, &resolved);
  const UniqueAddressInfo results(resolved);
  // A failed lookup leaves the slot unwritten, even for a count below 1.
  if (resolution != 0 || !results || results.get()->ai_family != AF_INET) return;
  destination.sin_addr = reinterpret_cast<const sockaddr_in*>(results.get()->ai_addr)->sin_addr;

  if (count <= 0) {
    *slot = 0.0;  // nothing sent, nothing to time
    return;
  }
  UniqueSocket udp(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  const std::vector<char> datagram(kDatagramBytes, 0);
  std::uint64_t start = 0;
  // Trace for a count of 3: the clock starts before the second send, so the second and third sends
  // and the close are timed.
  for (std::int32_t i = 0; i < count; ++i) {
    // The first datagram of several goes out before the clock starts: it pays the socket's
    // first-use cost, which is not what is measured.
    if (i == 1 || count == 1) start = clock();
    ::sendto(udp.get(), datagram.data(), kDatagramBytes, 0, reinterpret_cast<const sockaddr*>(&destination),
             sizeof(destination));
  }
  // The socket is closed before the clock is read, so the close is part of the measured time.
  udp.reset();
  *slot = static_cast<double>(clock() - start) / 1e9;
}
