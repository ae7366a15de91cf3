#pragma once

#include <string>

#include "report/output_stream.h"

// Writes the usage text; `programName` is the program's path without extension, or "metrics".
void WriteUsage(OutputStream& out, const std::wstring& programName);
