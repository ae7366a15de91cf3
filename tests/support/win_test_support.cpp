/*
 * Windows helpers for tests that start processes, capture what they print and undo what they
 * change. The test executable doubles as its own child program: StartTestChild and
 * ChildStartCounter put a mode in an environment variable, and RunChildModeIfAsked, which main
 * calls before gtest starts, acts on it in the child. RunCapturing feeds a child's standard output
 * through a pipe to a reader thread while it polls the child's memory and enforces a timeout.
 * Scoped types restore environment variables, registry values, temporary files and folders when
 * they go, and WindowCounter shares a global tally with its per-thread CBT hook.
 */
#include "win_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/file_time_win32.h"
#include "common/steady_clock_win32.h"
#include "common/system_function_win32.h"

namespace {

// A buffer of 32768 wide characters holds the largest environment value; a missing variable
// (length 0) and one that does not fit (length is the size needed) both give an empty string.
std::wstring EnvironmentValue(const wchar_t* name) {
  std::vector<wchar_t> buffer(32768, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

// Keeps up to and including the last backslash: C:\t\a.exe gives C:\t\; with no backslash, npos +
// 1 wraps to 0 and the result is empty.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

}  // namespace

// Uses the count the system reports, and probes handle values only when that call fails or reports
// zero.
std::uint32_t CountOpenHandles() {
  DWORD reported = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &reported) && reported != 0) return reported;
  // Wine hands out the lowest free slot, so the table ends where a long run of free slots begins.
  constexpr std::uint32_t kFreeSlotsAtTheEnd = 2048;
  std::uint32_t open = 0;
  std::uint32_t freeInARow = 0;
  // Values are probed in steps of 4 from 4: with only 4, 8 and 12 open, the loop returns 3 after
  // 2048 further free values.
  for (std::uintptr_t value = 4; freeInARow < kFreeSlotsAtTheEnd; value += 4) {
    DWORD flags = 0;
    // A handle is a small integer in a pointer's clothing: probing one means making it from an integer.
    const auto handle = reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
    if (::GetHandleInformation(handle, &flags)) {
      ++open;
      freeInARow = 0;
    } else {
      ++freeInARow;
    }
  }
  return open;
}

// Returns false when no mode is set, so the tests run normally; otherwise it acts on the mode and
// sets the exit code main returns.
bool RunChildModeIfAsked(int& exitCode) {
  const std::wstring mode = EnvironmentValue(kChildModeVariable);
  if (mode.rfind(L"count=", 0) == 0) {
    // count=<path> appends one byte and exits with 1, so the file's size is the number of such
    // starts; append access with shared opening lets several children write to one file.
    const UniqueFileHandle file(::CreateFileW(mode.substr(6).c_str(), FILE_APPEND_DATA,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ::WriteFile(file.get(), "x", 1, &written, nullptr);
    exitCode = 1;
    return true;
  }
  if (mode.rfind(L"sleep=", 0) == 0) {
    ::Sleep(static_cast<DWORD>(std::stoul(mode.substr(6))));
    exitCode = 0;
    return true;
  }
  if (mode.rfind(L"cpu=", 0) == 0) {
    // cpu=<ms> spins until this process's kernel plus user time reaches the target, then sleeps
    // forever, so its processor time stops growing until the parent ends it: cpu=50 is 500000
    // units of 100 ns.
    const std::uint64_t target = std::stoull(mode.substr(4)) * 10000ULL;  // 100 ns units
    // volatile keeps the busy loops from being optimized away.
    volatile std::uint64_t spins = 0;
    for (;;) {
      FILETIME creation{}, exit{}, kernel{}, user{};
      ::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user);
      if (ToUint64(kernel) + ToUint64(user) >= target) break;
      for (int i = 0; i < 100000; ++i) spins = spins + 1;
    }
    ::Sleep(INFINITE);
  }
  // burn=<ms> spins on the steady clock for that much wall time and exits with 0; burn=0 exits at
  // once.
  if (mode.rfind(L"burn=", 0) == 0) {
    const std::uint64_t until = SteadyClockNanoseconds() + std::stoull(mode.substr(5)) * 1000000ULL;
    volatile std::uint64_t spins = 0;
    while (SteadyClockNanoseconds() < until) spins = spins + 1;
    exitCode = 0;
    return true;
  }
  return false;
}

std::wstring ThisExecutablePath() {
  std::vector<wchar_t> buffer(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), length);
}

// The creation time in FILETIME ticks, or 0 when the process can't be queried.
std::uint64_t StartTimeOf(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
  return ToUint64(creation);
}

std::wstring SiblingPath(const std::wstring& fileName) { return FolderOf(ThisExecutablePath()) + fileName; }

// GetTempPathW's result ends in a backslash, so names are appended to it directly.
std::wstring TemporaryDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, length);
}

// Prefers GetTempPath2W when kernel32 exports it; the test program's teardown looks here for the
// file the CreateFile metric leaves.
std::wstring MetricFileFolder() {
  using TempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
  const auto getTempPath2 = SystemFunction<TempPathFunction>(L"kernel32.dll", "GetTempPath2W");
  if (getTempPath2 == nullptr) return TemporaryDirectory();
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = getTempPath2(MAX_PATH + 1, buffer);
  return std::wstring(buffer, length);
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
  ::SetEnvironmentVariableW(name, value.c_str());
}

// Removes the variable rather than restoring any earlier value.
ScopedEnvironment::~ScopedEnvironment() { ::SetEnvironmentVariableW(name_, nullptr); }

// path_ is built from folder_.Path(), so it needs folder_ constructed first; copied_ tells whether
// the copy, which overwrites an existing file, worked.
ProgramCopy::ProgramCopy(const std::wstring& program, const std::wstring& folder)
    : folder_(folder), path_(folder_.Path() + L"\\" + program) {
  copied_ = ::CopyFileW(SiblingPath(program).c_str(), path_.c_str(), FALSE) != 0;
}

bool ProgramCopy::AddBeside(const std::wstring& file, const std::wstring& name) const {
  return ::CopyFileW(SiblingPath(file).c_str(), (FolderOf(path_) + name).c_str(), FALSE) != 0;
}

bool ProgramCopy::HasBeside(const std::wstring& name) const {
  return ::GetFileAttributesW((FolderOf(path_) + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {
constexpr wchar_t kOverriddenLibrary[] = L"version";
}  // namespace

// Sets the "version" entry under Wine's DLL overrides to native,builtin, so a version.dll file
// beside a program is preferred to the built-in one, after saving any earlier value; if the key
// can't be opened or made, nothing changes.
PreferVersionDllFile::PreferVersionDllFile() {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  overrides_.reset(key);
  wchar_t previous[256] = {};
  // One character is held back in the zeroed buffer, so a stored value without a terminator still
  // ends in one.
  DWORD bytes = sizeof(previous) - sizeof(wchar_t);
  hadValue_ = ::RegQueryValueExW(key, kOverriddenLibrary, nullptr, nullptr, reinterpret_cast<BYTE*>(previous),
                                 &bytes) == ERROR_SUCCESS;
  if (hadValue_) previous_ = previous;
  const wchar_t fileFirst[] = L"native,builtin";
  ::RegSetValueExW(key, kOverriddenLibrary, 0, REG_SZ, reinterpret_cast<const BYTE*>(fileFirst),
                   sizeof(fileFirst));
}

// Deletes the entry when there was none before, otherwise writes the saved value back with its
// terminator.
PreferVersionDllFile::~PreferVersionDllFile() {
  if (!overrides_) return;
  if (!hadValue_) {
    ::RegDeleteValueW(overrides_.get(), kOverriddenLibrary);
    return;
  }
  ::RegSetValueExW(overrides_.get(), kOverriddenLibrary, 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(previous_.c_str()),
                   static_cast<DWORD>((previous_.size() + 1) * sizeof(wchar_t)));
}

// The child copies the environment at creation, so setting the variable only for this call is
// enough. The thread handle is closed at once; an empty result means the start failed.
StartedProcess StartTestChild(const std::wstring& mode) {
  const ScopedEnvironment environment(kChildModeVariable, mode);
  std::wstring commandLine = L"\"" + ThisExecutablePath() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
    return {};
  }
  const UniqueHandle thread(started.hThread);
  return StartedProcess{UniqueHandle(started.hProcess), started.dwProcessId};
}

namespace {

// Starts `commandLine` with `output` (inheritable) as its standard output, and this program's standard
// error and input.
StartedProcess StartWithOutput(const std::wstring& commandLine, HANDLE output) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // The child takes the three handles given; handle inheritance (TRUE below) is what makes
  // `output` usable in it.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::wstring writable = commandLine;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
    return {};
  }
  const UniqueHandle thread(started.hThread);
  return StartedProcess{UniqueHandle(started.hProcess), started.dwProcessId};
}

}  // namespace

StartedProcess StartDiscardingOutput(const std::wstring& commandLine) {
  // NUL is opened inheritable so the child gets its own copy; ours closes on return.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueFileHandle discard(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               &inheritable, OPEN_EXISTING, 0, nullptr));
  return StartWithOutput(commandLine, discard.get());
}

// A failed pipe or start returns the run with its default values.
CapturedRun RunCapturing(const std::wstring& commandLine, DWORD timeoutMs, StdoutMode mode) {
  CapturedRun run;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return run;
  UniqueHandle reader(readEnd);
  UniqueHandle writer(writeEnd);
  ::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  if (mode == StdoutMode::kClosedReader) reader.reset();

  const std::uint64_t start = SteadyClockNanoseconds();
  const StartedProcess started = StartWithOutput(commandLine, writer.get());
  if (!started.Process) return run;
  const UniqueHandle& process = started.Process;
  writer.reset();  // the child holds the only write end now: its exit ends the read loop

  std::thread drain([&run, pipe = reader.get()] {
    char chunk[4096];
    DWORD got = 0;
    while (pipe != nullptr && ::ReadFile(pipe, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
      run.Stdout.append(chunk, got);
    }
  });
  // The memory peaks are read while the child lives: an ended process's counters are not always there.
  constexpr DWORD kPollMs = 10;
  // 120000 ms puts the deadline 1.2e11 ns after the start.
  const std::uint64_t deadline = start + std::uint64_t{timeoutMs} * 1000000ULL;
  while (::WaitForSingleObject(process.get(), kPollMs) == WAIT_TIMEOUT) {
    PROCESS_MEMORY_COUNTERS memory{};
    if (::GetProcessMemoryInfo(process.get(), &memory, sizeof(memory))) {
      run.PeakWorkingSet = std::max({run.PeakWorkingSet, memory.PeakWorkingSetSize, memory.WorkingSetSize});
      run.PeakCommitted = std::max({run.PeakCommitted, memory.PeakPagefileUsage, memory.PagefileUsage});
    }
    // After a forced end, the loop's next wait returns at once and the loop stops.
    if (timeoutMs != INFINITE && SteadyClockNanoseconds() >= deadline) {
      run.TimedOut = true;
      ::TerminateProcess(process.get(), 255);
      ::WaitForSingleObject(process.get(), INFINITE);
    }
  }
  run.Seconds = static_cast<double>(SteadyClockNanoseconds() - start) / 1e9;
  // Joined before run is returned, because the thread writes into run.Stdout.
  drain.join();
  ::GetExitCodeProcess(process.get(), &run.ExitCode);
  return run;
}

// Polls every 50 ms; true once the id can no longer be opened, false if it still can at the
// deadline.
bool WaitUntilProcessIsGone(std::uint32_t processId, DWORD timeoutMs) {
  const std::uint64_t deadline = SteadyClockNanoseconds() + std::uint64_t{timeoutMs} * 1000000ULL;
  while (SteadyClockNanoseconds() < deadline) {
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) return true;
    ::Sleep(50);
  }
  return false;
}

std::uint32_t IdOfEndedProcess() {
  StartedProcess child = StartTestChild(L"burn=0");
  if (!child.Process) return 0;
  ::WaitForSingleObject(child.Process.get(), 10000);
  // Returns the id only after no process with it can be opened, or 0 if the start or that wait
  // fails.
  child.Process.reset();  // our handle would keep the ended process's object readable
  return WaitUntilProcessIsGone(child.ProcessId) ? child.ProcessId : 0;
}

// file_ must be built before environment_ reads its path.
LoadCounterLog::LoadCounterLog()
    : file_(L"metrics_load_counter"), environment_(L"METRICS_TEST_DLL_LOG", file_.Path()) {}

// A missing file gives an empty string; the sharing flags allow reading while a writer holds the
// file.
std::string LoadCounterLog::Letters() const {
  const UniqueFileHandle file(::CreateFileW(file_.Path().c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string letters;
  char chunk[256];
  DWORD got = 0;
  while (file && ::ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr) && got > 0)
    letters.append(chunk, got);
  return letters;
}

// Units up to 0xFF keep their value as one char; U+03A9, for one, becomes '?'.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t unit : text) narrow += unit <= 0xFF ? static_cast<char>(unit) : '?';
  return narrow;
}

// -1 when the file's attributes can't be read.
std::int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

// E.g. metrics_load_counter_1234_1.tmp: the static counter keeps names apart within a process, the
// process id across tests run side by side. A leftover of that name is deleted first.
ScopedTemporaryFile::ScopedTemporaryFile(const std::wstring& stem) {
  static int made = 0;
  path_ = TemporaryDirectory() + stem + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
          std::to_wstring(++made) + L".tmp";
  ::DeleteFileW(path_.c_str());
}

ScopedTemporaryFile::~ScopedTemporaryFile() { ::DeleteFileW(path_.c_str()); }

ScopedFolder::ScopedFolder(std::wstring path) : path_(std::move(path)) {
  ::CreateDirectoryW(path_.c_str(), nullptr);
}

// Deletes the entries found directly inside that are not folders, then removes the folder.
ScopedFolder::~ScopedFolder() {
  WIN32_FIND_DATAW found{};
  const UniqueFindHandle search(::FindFirstFileW((path_ + L"\\*").c_str(), &found));
  for (bool more = static_cast<bool>(search); more; more = ::FindNextFileW(search.get(), &found) != 0) {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      ::DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
  }
  ::RemoveDirectoryW(path_.c_str());
}

ScopedTemporaryDirectory::ScopedTemporaryDirectory(const std::wstring& name)
    : folder_(TemporaryDirectory() + name) {}

ScopedProfileEntry::ScopedProfileEntry(const std::wstring& sid, const std::wstring& value,
                                       const std::wstring& folder, DWORD type)
    : key_(std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + sid) {
  HKEY raw = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS)
    return;
  const UniqueRegistryKey entry(raw);
  // The size includes the terminator; made_ tells whether the value was written, and the
  // destructor deletes the subkey.
  made_ = ::RegSetValueExW(entry.get(), value.c_str(), 0, type, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

ScopedProfileEntry::~ScopedProfileEntry() { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_.c_str()); }

WindowClassRegistration RegisterClassAsSomeoneElse(const wchar_t* className) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  // A failed registration, as of a name already registered, gives an empty
  // WindowClassRegistration.
  if (::RegisterClassW(&windowClass) == 0) return WindowClassRegistration();
  return WindowClassRegistration(className, windowClass.hInstance);
}

ChildStartCounter::ChildStartCounter()
    : file_(L"metrics_child_starts"), mode_(kChildModeVariable, L"count=" + file_.Path()) {}

// One byte per child start; a missing file (size -1) counts as 0.
std::int64_t ChildStartCounter::Starts() const { return std::max<std::int64_t>(FileSize(file_.Path()), 0); }

namespace {

struct WindowCounts {
  std::wstring ClassName;
  int Created = 0;
  int Destroyed = 0;
  int Shown = 0;
};
// The hook procedure takes no context, so counts live here and only the latest WindowCounter's
// class is watched.
WindowCounts g_windowCounts;

LRESULT CALLBACK CountClassWindows(int code, WPARAM wParam, LPARAM lParam) {
  const auto window = reinterpret_cast<HWND>(wParam);
  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  // Only the watched class counts; class names are read into 64 characters.
  if (g_windowCounts.ClassName == className) {
    if (code == HCBT_CREATEWND) {
      ++g_windowCounts.Created;
      const CREATESTRUCTW* created = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
      // Being shown means created with WS_VISIBLE, destroyed while visible, activated, or given a
      // minimize or maximize command.
      if ((static_cast<DWORD>(created->style) & WS_VISIBLE) != 0) ++g_windowCounts.Shown;
    } else if (code == HCBT_DESTROYWND) {
      ++g_windowCounts.Destroyed;
      if (::IsWindowVisible(window)) ++g_windowCounts.Shown;
    } else if (code == HCBT_ACTIVATE || code == HCBT_MINMAX) {
      ++g_windowCounts.Shown;
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

WindowCounter::WindowCounter(const wchar_t* className) {
  g_windowCounts = WindowCounts{className};
  // Hooks the calling thread only, so windows made on other threads go uncounted.
  hook_.reset(::SetWindowsHookExW(WH_CBT, CountClassWindows, nullptr, ::GetCurrentThreadId()));
}

int WindowCounter::Created() const { return g_windowCounts.Created; }
int WindowCounter::Destroyed() const { return g_windowCounts.Destroyed; }
int WindowCounter::Shown() const { return g_windowCounts.Shown; }
