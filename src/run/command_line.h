#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/metric_plan.h"

// The settings of one run, as the command line gives them.
struct RunSettings {
  std::wstring Volume = L"C:";
  double ScaleFactor = 1.0;
  std::int32_t CycleCount = 4;
  std::int32_t Duration = 0;  // seconds; 0 means none
  bool JsonOutput = true;
  bool TabularOutput = false;
  bool CollectAgentActivity = true;
  bool ReportAllAgents = false;
  bool DetectionMode = false;
  bool DryRun = false;
  bool WaitForRunningInstance = false;
  bool LowPriority = false;
  bool DetailedReport = false;  // "-stats": the detailed JSON document instead of the other forms
  MetricSelection SelectedMetrics;
  std::wstring ExecutablePath;
  std::vector<std::wstring> Arguments;  // as given, after the program name
};

inline constexpr std::int32_t kMinimumCycleCount = 4;
inline constexpr std::int32_t kMinimumDuration = 10;

enum class CommandLineAction { kRun, kShowUsage };

struct ParsedCommandLine {
  CommandLineAction Action = CommandLineAction::kRun;
  RunSettings Settings;
};

// Parses the arguments that follow the program name (at least one). "-p" calls
// `lowerPriority` at once, during parsing, as it is met.
ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments, std::wstring executablePath,
                                   const std::function<void()>& lowerPriority);

// wcstod as the "-x" value is read: the longest numeric prefix, 0.0 when there is none.
double ReadFactor(const std::wstring& text);

// wcstol in base 10 into 32 bits: no digits give 0, values beyond the range their nearest limit.
std::int32_t ReadInteger(const std::wstring& text);
