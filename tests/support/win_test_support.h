#pragma once

#include <cstdint>
#include <string>

#include "common/unique_handle_win32.h"

// Helpers of the Windows tests and benchmarks.
//
// The test program doubles as the child of process tests: started with METRICS_TEST_CHILD set in its
// environment it does that job instead of running tests.
//   count=<file>  appends one byte to <file> and exits with 1 (as metrics.exe does without arguments)
//   burn=<ms>     keeps one processor busy for <ms> milliseconds, then exits with 0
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
// A file beside this program (metrics.exe is built into the same directory).
std::wstring SiblingPath(const std::wstring& fileName);
std::wstring TemporaryDirectory();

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

struct StartedProcess {
  UniqueHandle Process;
  std::uint32_t ProcessId = 0;
};

// Starts this test program as a child with `mode` (see above).
StartedProcess StartTestChild(const std::wstring& mode);

struct CapturedRun {
  DWORD ExitCode = 0;
  std::string Stdout;  // exact bytes, CR LF included
  bool TimedOut = false;
  double Seconds = 0;         // from just before the start to the end
  SIZE_T PeakWorkingSet = 0;  // bytes, as seen while the child ran
  SIZE_T PeakCommitted = 0;   // bytes, as seen while the child ran
};

enum class StdoutMode {
  kCaptured,      // collected into CapturedRun::Stdout
  kClosedReader,  // a pipe whose reading end is already closed: every write fails
};

// Runs `commandLine`, waiting at most `timeoutMs`.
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
  ~LoadCounterLog();
  LoadCounterLog(const LoadCounterLog&) = delete;
  LoadCounterLog& operator=(const LoadCounterLog&) = delete;

  // The letters noted so far: 'A' and 'D' process attach and detach, 't' and 'd' thread ones.
  std::string Letters() const;

 private:
  std::wstring path_;
  ScopedEnvironment environment_;
};
