#include <string>
#include <vector>

#include "common/unique_handle_win32.h"
#include "report/output_stream.h"
#include "run/command_line.h"
#include "run/delay_loaded_libraries.h"
#include "run/exit_status.h"
#include "run/library_search_win32.h"
#include "run/run_driver_win32.h"
#include "run/usage.h"

namespace {

constexpr DWORD kExecutablePathCharacters = 260;
constexpr DWORD kUsageNameCharacters = 4096;

std::wstring ExecutablePath() {
  wchar_t buffer[kExecutablePathCharacters] = {};
  ::GetModuleFileNameW(nullptr, buffer, kExecutablePathCharacters);
  // A longer path is cut to what fits before the terminating zero.
  buffer[kExecutablePathCharacters - 1] = L'\0';
  return buffer;
}

std::wstring UsageProgramName() {
  std::vector<wchar_t> buffer(kUsageNameCharacters, L'\0');
  const std::wstring fallback = L"metrics";
  std::copy(fallback.begin(), fallback.end(), buffer.begin());
  if (::GetModuleFileNameW(nullptr, buffer.data(), kUsageNameCharacters) != 0) {
    buffer[kUsageNameCharacters - 1] = L'\0';
    ::PathRemoveExtensionW(buffer.data());
  }
  return buffer.data();
}

void LowerProcessPriority() { ::SetPriorityClass(::GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Started without arguments we are the process-creation metric's child: end at once, loading nothing.
  if (argc < 2) return kExitNoArguments;

  // Libraries load from here on (the delay-loaded system libraries, what they import, what the system
  // loads for the metrics), most of them named without a path: their search is restricted before the
  // first. The delay-loaded set is then loaded at once, so that no metric's timed region pays for
  // loading a library; it stays loaded until the program ends.
  const LibrarySearch search = RestrictLibrarySearch();
  const std::vector<UniqueModule> systemLibraries =
      LoadSystemLibraries({kDelayLoadedLibraries.begin(), kDelayLoadedLibraries.end()}, search);

  std::vector<std::wstring> arguments(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(arguments, ExecutablePath(), LowerProcessPriority);
  OutputStream& out = StandardOutput();
  if (parsed.Action == CommandLineAction::kShowUsage) {
    WriteUsage(out, UsageProgramName());
    return out.AllWritten() ? kExitSuccess : kExitOutputIncomplete;
  }
  return RunMetrics(parsed.Settings, out);
}
