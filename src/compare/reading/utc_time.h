#pragma once

#include <optional>
#include <string>
#include <string_view>

// Times in UTC as metrics.exe writes every time: "2026-12-13T03:53:48.594Z" (milliseconds, the "Z"),
// on dates of the proleptic Gregorian calendar from year 1 to 9999.

// Whether `text` is such a time on a date that exists; the form DuckDB and Spark read as a timestamp.
bool IsUtcTime(std::string_view text);
// Such a time as seconds since 1970-01-01T00:00:00Z; none when the text is not one.
std::optional<double> UtcSeconds(std::string_view text);
// The other way: seconds since 1970 (from year 1 to 9999) as such a time, to the millisecond.
std::string UtcText(double seconds);
