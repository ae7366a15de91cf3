#pragma once

// Exit statuses of metrics.exe (1 is the no-argument start of the process-creation metric's child).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNoArguments = 1;
inline constexpr int kExitAlreadyRunning = 2;
inline constexpr int kExitGuardFailed = 3;
inline constexpr int kExitOutputIncomplete = 4;
