/*
 * Turns the arguments after the program name into RunSettings. The first argument is only ever a
 * help request or, when it holds a colon, the volume. Each later argument is a flag, a value
 * option that consumes the next argument, or else a metric name. Later flags overwrite earlier
 * ones, so the order of output flags matters. ReadFactor and ReadInteger read option values the
 * way wcstod and wcstol do.
 */
#include "run/command_line.h"

#include <algorithm>
#include <cwchar>
#include <limits>

double ReadFactor(const std::wstring& text) { return std::wcstod(text.c_str(), nullptr); }

std::int32_t ReadInteger(const std::wstring& text) {
  // long is 64 bits on Linux and 32 on Windows: clamp so both read alike.
  const long value = std::wcstol(text.c_str(), nullptr, 10);
  constexpr long kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr long kHighest = std::numeric_limits<std::int32_t>::max();
  // E.g. "99999999999999999999" saturates wcstol at its limit and is then clamped to the int32
  // maximum.
  return static_cast<std::int32_t>(std::clamp(value, kLowest, kHighest));
}

namespace {

bool IsOneOf(const std::wstring& argument, std::initializer_list<const wchar_t*> forms) {
  return std::any_of(forms.begin(), forms.end(), [&](const wchar_t* form) { return argument == form; });
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments, std::wstring executablePath,
                                   const std::function<void()>& lowerPriority) {
  ParsedCommandLine parsed;
  RunSettings& settings = parsed.Settings;
  settings.ExecutablePath = std::move(executablePath);
  settings.Arguments = arguments;
  // An empty list yields the defaults with action kRun.
  if (arguments.empty()) return parsed;

  const std::wstring& first = arguments.front();
  // Help is matched exactly and case-sensitively, and only in first position.
  if (IsOneOf(first, {L"-h", L"-?", L"-help"})) {
    parsed.Action = CommandLineAction::kShowUsage;
    return parsed;
  }
  // A first argument with no colon is neither volume nor flag and is dropped.
  if (first.find(L':') != std::wstring::npos) settings.Volume = first;

  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // A value option in last place consumes nothing and leaves its default.
    const bool hasValue = i + 1 < arguments.size();
    if (IsOneOf(argument, {L"-t", L"-tn", L"-ta"})) {
      // "-t" turns tabular on only while JSON is still on, so "-raw -t" leaves both off.
      if (settings.JsonOutput) settings.TabularOutput = true;
      if (argument == L"-tn") settings.CollectAgentActivity = false;
      if (argument == L"-ta") settings.ReportAllAgents = true;
    } else if (IsOneOf(argument, {L"-r", L"-ra", L"-raw"})) {
      settings.TabularOutput = false;
      settings.JsonOutput = false;
    } else if (IsOneOf(argument, {L"-de", L"-det", L"-detection"})) {
      settings.DetectionMode = true;
    } else if (IsOneOf(argument, {L"-dry", L"-dryrun"})) {
      settings.DryRun = true;
    } else if (argument == L"-x") {
      if (hasValue) settings.ScaleFactor = ReadFactor(arguments[++i]);
    } else if (argument == L"-c") {
      // Values below the minimum rise to it: "-c 2" gives 4 and "-d 0" gives 10, and unreadable
      // text reads 0 and rises the same way.
      if (hasValue) settings.CycleCount = std::max(ReadInteger(arguments[++i]), kMinimumCycleCount);
    } else if (argument == L"-d") {
      if (hasValue) settings.Duration = std::max(ReadInteger(arguments[++i]), kMinimumDuration);
    } else if (argument == L"-p") {
      settings.LowPriority = true;
      // Called once for each "-p" met, before the remaining arguments are parsed.
      if (lowerPriority) lowerPriority();
    } else if (argument == L"-stats") {
      settings.DetailedReport = true;
    } else if (argument == L"-w") {
      settings.WaitForRunningInstance = true;
    } else {
      // Unknown flags and empty strings land here too; the set drops duplicates.
      settings.SelectedMetrics.insert(argument);
    }
  }
  return parsed;
}
