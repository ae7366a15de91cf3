#pragma once

#include <gtest/gtest.h>

#include <string>

#include "win_test_support.h"

// RunCapturing for a test whose program must end by itself: one that has to be ended at the timeout
// fails the test saying so, rather than showing up later as exit status 255 and a cut-off output.
inline CapturedRun RunToEnd(const std::wstring& commandLine, DWORD timeoutMs = 120000,
                            StdoutMode mode = StdoutMode::kCaptured) {
  CapturedRun run = RunCapturing(commandLine, timeoutMs, mode);
  if (run.TimedOut) ADD_FAILURE() << Narrow(commandLine) << " was still running after " << timeoutMs << " ms";
  return run;
}
