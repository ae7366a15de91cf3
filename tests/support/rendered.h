#pragma once

#include <functional>
#include <string>

#include "report/output_stream.h"

// The bytes `write` sends through an OutputStream, with LF line ends (CR LF is the C runtime's
// doing on Windows). `flushes`, when given, counts the stream's flushes.
std::string Rendered(const std::function<void(OutputStream&)>& write, int* flushes = nullptr);

// The same bytes as a Windows program's text-mode standard output carries them: LF becomes CR LF.
std::string WithCrLf(const std::string& text);
