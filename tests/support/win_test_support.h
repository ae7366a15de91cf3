#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_handle_win32.h"

// Helpers of the Windows tests and benchmarks.
//
// The test program doubles as the child of process tests: started with METRICS_TEST_CHILD set in its
// environment it does that job instead of running tests.
//   count=<file>  appends one byte to <file> and exits with 1 (as metrics.exe does without arguments)
//   burn=<ms>     keeps one processor busy for <ms> milliseconds, then exits with 0
//   sleep=<ms>    sleeps <ms> milliseconds, then exits with 0
//   cpu=<ms>      uses <ms> milliseconds of processor time by its own reading, then sleeps until ended
inline constexpr wchar_t kChildModeVariable[] = L"METRICS_TEST_CHILD";

// The number of handles this process has open. GetProcessHandleCount where the system reports it;
// Wine 8 reports 0, so there the handle table is probed instead (handle values are multiples of 4).
std::uint32_t CountOpenHandles();

// The thread library keeps the events of a few finished threads for reuse; how many depends on timing
// (seen: one more under load). Handle counts around thread metrics allow this many more; a handle lost
// per run or per thread shows far beyond it.
inline constexpr std::uint32_t kThreadLibraryHandleCache = 2;

// Runs the child job named by the environment, if any; returns true with `exitCode` set when it did.
bool RunChildModeIfAsked(int& exitCode);

std::wstring ThisExecutablePath();
// When `process` started, in 100 ns units since 1601 (0 when it cannot be read).
std::uint64_t StartTimeOf(HANDLE process);
// A file beside this program (metrics.exe is built into the same directory).
std::wstring SiblingPath(const std::wstring& fileName);
std::wstring TemporaryDirectory();
// Where the CreateFile metric leaves its file: the folder GetTempPath2W names where kernel32 has it
// (for SYSTEM a folder of its own), else the one GetTempPathW names. Written out here rather than taken
// from the metric: it is where the program promises to write.
std::wstring MetricFileFolder();

// Latin-1 bytes of a wide text, for readable failure messages and byte comparisons.
std::string Narrow(const std::wstring& text);

// The size of a file in bytes, -1 when it does not exist.
std::int64_t FileSize(const std::wstring& path);

// A file name of its own in the temporary directory (the process id keeps parallel test programs
// apart); whatever is there is deleted when the value goes, whether the test passed or not.
class ScopedTemporaryFile {
 public:
  explicit ScopedTemporaryFile(const std::wstring& stem);
  ~ScopedTemporaryFile();
  ScopedTemporaryFile(const ScopedTemporaryFile&) = delete;
  ScopedTemporaryFile& operator=(const ScopedTemporaryFile&) = delete;
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

// The directory at `path`, made now and removed with the files in it when the value goes.
class ScopedFolder {
 public:
  explicit ScopedFolder(std::wstring path);
  ~ScopedFolder();
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const std::wstring& Path() const { return path_; }  // without a closing backslash

 private:
  std::wstring path_;
};

// The directory `name` in the temporary directory, made now and removed with the files in it when the
// value goes.
class ScopedTemporaryDirectory {
 public:
  explicit ScopedTemporaryDirectory(const std::wstring& name);
  const std::wstring& Path() const { return folder_.Path(); }  // without a closing backslash

 private:
  ScopedFolder folder_;
};

// A profile listed under HKEY_LOCAL_MACHINE's ProfileList for `sid` (its value `value`, of registry type
// `type`, holding `folder`) for as long as the value lives. Under Wine the prefix's registry is the
// tests' own to change.
class ScopedProfileEntry {
 public:
  ScopedProfileEntry(const std::wstring& sid, const std::wstring& value, const std::wstring& folder,
                     DWORD type);
  ~ScopedProfileEntry();
  ScopedProfileEntry(const ScopedProfileEntry&) = delete;
  ScopedProfileEntry& operator=(const ScopedProfileEntry&) = delete;
  bool Made() const { return made_; }

 private:
  std::wstring key_;
  bool made_ = false;
};

// Registers a window class of `className` in this program, as another piece of code holding the name
// would: the metrics' own registration of it then fails.
WindowClassRegistration RegisterClassAsSomeoneElse(const wchar_t* className);

struct HookTraits {
  using Value = HHOOK;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::UnhookWindowsHookEx(value); }
};
using UniqueHook = UniqueResource<HookTraits>;

// While it lives, counts this thread's windows of one class as the system creates and destroys them
// (the system makes helper windows of its own, such as IME ones, so only the class counts), and those
// a user could have seen: created visible, shown, activated, or visible when destroyed.
class WindowCounter {
 public:
  explicit WindowCounter(const wchar_t* className);
  WindowCounter(const WindowCounter&) = delete;
  WindowCounter& operator=(const WindowCounter&) = delete;

  bool Hooked() const { return static_cast<bool>(hook_); }
  int Created() const;
  int Destroyed() const;
  int Shown() const;

 private:
  UniqueHook hook_;
};

// Sets an environment variable for as long as the value lives (children inherit it).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const wchar_t* name_;
};

// A copy of `program` (a file beside this one) in %TEMP%\<folder>\, removed with its folder when the
// value goes.
class ProgramCopy {
 public:
  ProgramCopy(const std::wstring& program, const std::wstring& folder);

  bool Copied() const { return copied_; }
  const std::wstring& Path() const { return path_; }
  // Copies `file` (beside this program) into the copy's folder as `name`.
  bool AddBeside(const std::wstring& file, const std::wstring& name) const;
  bool HasBeside(const std::wstring& name) const;

 private:
  ScopedTemporaryDirectory folder_;
  std::wstring path_;
  bool copied_ = false;
};

// The test library decoy_version.dll (see decoy_version.cpp). Put beside a program as version.dll, it
// stands where a planted library would, and leaves the file kDecoyTrace beside itself when it loads.
inline constexpr wchar_t kDecoyLibrary[] = L"decoy_version.dll";
inline constexpr wchar_t kDecoyTrace[] = L"decoy-loaded";

// Wine prefers its built-in version.dll to a file on the search path; processes started while the
// value lives prefer the file, as Windows does. This goes through Wine's per-user library overrides in
// the registry: the WINEDLLOVERRIDES variable is read from the environment Wine itself started with,
// not from the one a parent passes to its child. Outside Wine the key means nothing.
class PreferVersionDllFile {
 public:
  PreferVersionDllFile();
  ~PreferVersionDllFile();
  PreferVersionDllFile(const PreferVersionDllFile&) = delete;
  PreferVersionDllFile& operator=(const PreferVersionDllFile&) = delete;

 private:
  UniqueRegistryKey overrides_;
  bool hadValue_ = false;
  std::wstring previous_;
};

struct StartedProcess {
  UniqueHandle Process;
  std::uint32_t ProcessId = 0;
};

// Starts this test program as a child with `mode` (see above).
StartedProcess StartTestChild(const std::wstring& mode);

// Starts `commandLine` with its standard output discarded, without waiting for it.
StartedProcess StartDiscardingOutput(const std::wstring& commandLine);

// While it lives, every start of this test program without arguments (the process-creation metric's
// child) is counted instead of running the tests again.
class ChildStartCounter {
 public:
  ChildStartCounter();
  std::int64_t Starts() const;

 private:
  ScopedTemporaryFile file_;
  ScopedEnvironment mode_;
};

struct CapturedRun {
  DWORD ExitCode = 0;
  std::string Stdout;         // exact bytes, CR LF included
  bool TimedOut = false;      // still running at the timeout, and ended then (exit code 255)
  double Seconds = 0;         // from just before the start to the end
  SIZE_T PeakWorkingSet = 0;  // bytes, as seen while the child ran
  SIZE_T PeakCommitted = 0;   // bytes, as seen while the child ran
};

enum class StdoutMode {
  kCaptured,      // collected into CapturedRun::Stdout
  kClosedReader,  // a pipe whose reading end is already closed: every write fails
};

// Runs `commandLine`, waiting at most `timeoutMs`. A test whose program must end by itself runs it
// through RunToEnd (run_to_end.h), which fails on a timeout.
CapturedRun RunCapturing(const std::wstring& commandLine, DWORD timeoutMs = 120000,
                         StdoutMode mode = StdoutMode::kCaptured);

// Waits until `processId` can no longer be opened: Wine keeps an ended process's object for a while
// after its exit. False if it is still there after `timeoutMs`.
bool WaitUntilProcessIsGone(std::uint32_t processId, DWORD timeoutMs = 10000);

// The id of a child that has ended and is gone (no handle left, the system no longer opens it);
// 0 when that could not be arranged.
std::uint32_t IdOfEndedProcess();

// The test library load_counter.dll (beside this program) and its log: while a LoadCounterLog lives,
// the library notes process and thread attaches and detaches in it (see load_counter.cpp).
inline constexpr wchar_t kLoadCounterLibrary[] = L"load_counter.dll";

class LoadCounterLog {
 public:
  LoadCounterLog();
  LoadCounterLog(const LoadCounterLog&) = delete;
  LoadCounterLog& operator=(const LoadCounterLog&) = delete;

  // The letters noted so far: 'A' and 'D' process attach and detach, 't' and 'd' thread ones.
  std::string Letters() const;

 private:
  ScopedTemporaryFile file_;
  ScopedEnvironment environment_;
};
