#pragma once

#include "report/output_stream.h"
#include "run/command_line.h"

// The whole run after parsing: guard, snapshot, runner, plan, cycles, accounting, report. Returns the
// exit status (run/exit_status.h).
int RunMetrics(const RunSettings& settings, OutputStream& out);
