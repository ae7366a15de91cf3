#pragma once

#include <cstdint>
#include <functional>

#include "common/unique_handle_win32.h"

// Only one instance runs at a time: the first holds this machine-wide event for its whole run.
inline constexpr wchar_t kInstanceEventName[] = L"Global\\Korvane.Performance.Metrics";
inline constexpr std::uint32_t kGuardRetryMs = 1000;

// The instance event exists, for other instances, as long as `Event` stays open.
struct InstanceGuard {
  UniqueHandle Event;
  int ExitStatus = 0;  // kExitAlreadyRunning or kExitGuardFailed when the guard was not taken
};

// Tries `tries` times to create the event as its only holder, calling `sleep` with kGuardRetryMs
// between tries (never after the last).
InstanceGuard TakeInstanceGuard(int tries, const std::function<void(std::uint32_t ms)>& sleep);
