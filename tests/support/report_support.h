#pragma once

#include <string>
#include <vector>

#include "report/detailed_report.h"

// The codes of a detailed report's warnings, in order.
std::vector<std::string> WarningCodes(const DetailedReport& document);

// The warnings of one code.
std::vector<DetailedReport> WarningsOf(const DetailedReport& document, const std::string& code);
