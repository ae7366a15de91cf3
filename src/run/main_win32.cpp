#include <array>
#include <string>
#include <vector>

#include "common/unique_handle_win32.h"
#include "report/output_stream.h"
#include "run/command_line.h"
#include "run/delay_loaded_libraries.h"
#include "run/exit_status.h"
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

// The system libraries are delay-loaded so that the no-argument start (timed by the process-creation
// metric) loads none of them. A real run loads them all before its first cycle, so that no metric's
// timed region pays for loading a library; they stay loaded until the run ends.
std::array<UniqueModule, kDelayLoadedLibraries.size()> LoadSystemLibraries() {
  std::array<UniqueModule, kDelayLoadedLibraries.size()> libraries;
  for (std::size_t i = 0; i < libraries.size(); ++i)
    libraries[i].reset(::LoadLibraryW(kDelayLoadedLibraries[i]));
  return libraries;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Started without arguments we are the process-creation metric's child: end at once.
  if (argc < 2) return kExitNoArguments;

  std::vector<std::wstring> arguments(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(arguments, ExecutablePath(), LowerProcessPriority);
  OutputStream& out = StandardOutput();
  if (parsed.Action == CommandLineAction::kShowUsage) {
    WriteUsage(out, UsageProgramName());
    return out.AllWritten() ? kExitSuccess : kExitOutputIncomplete;
  }
  const auto systemLibraries = LoadSystemLibraries();
  return RunMetrics(parsed.Settings, out);
}
