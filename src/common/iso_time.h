#pragma once

#include <cstdint>
#include <string>

// "2026-12-12T19:11:22.250Z" from 100 ns units since 1601-01-01 UTC (a FILETIME read as one number),
// to the millisecond, truncated.
std::string Iso8601FromFileTime(std::uint64_t fileTime);
