#pragma once

#include <cstdint>

#include "report/output_stream.h"
#include "run/command_line.h"

// Exit statuses beyond the parser's 0 and 1.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitAlreadyRunning = 2;
inline constexpr int kExitGuardFailed = 3;
inline constexpr int kExitOutputIncomplete = 4;

inline constexpr wchar_t kInstanceEventName[] = L"Global\\Korvane.Performance.Metrics";

// 25 ms times the scale factor, at least 10; 0 when agent activity is not collected.
std::int32_t SettleWaitMs(const RunSettings& settings);

// The plan in the dry-run form: a small JSON object, or with JSON off one line of counts.
void WritePlan(OutputStream& out, const MetricPlan& plan, bool jsonOutput);

// The whole run after parsing: guard, snapshot, runner, plan, cycles, accounting, report.
int RunMetrics(const RunSettings& settings, OutputStream& out);
