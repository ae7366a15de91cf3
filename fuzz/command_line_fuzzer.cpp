// Any argument list must give settings, never a crash. Input: UTF-16 code units, arguments split at 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::wstring> arguments(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (unit == L'\0') {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(unit);
    }
  }
  int lowered = 0;
  const ParsedCommandLine parsed = ParseCommandLine(arguments, L"C:\\metrics.exe", [&lowered] { ++lowered; });
  const RunSettings& settings = parsed.Settings;
  if (settings.CycleCount < kMinimumCycleCount) __builtin_trap();
  if (settings.Duration != 0 && settings.Duration < kMinimumDuration) __builtin_trap();
  if (settings.TabularOutput && !settings.JsonOutput) __builtin_trap();
  // Only arguments after the first can be metric names.
  if (settings.SelectedMetrics.size() >= arguments.size()) __builtin_trap();
  return 0;
}
