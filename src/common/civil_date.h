#pragma once

#include <cstdint>

// A date of the proleptic Gregorian calendar; days are counted from 1970-01-01. The one calendar both
// programs write and read times with, so a time metrics.exe writes reads back as the same day.
struct CivilDate {
  std::int64_t Year = 0;
  std::int64_t Month = 0;  // 1..12
  std::int64_t Day = 0;    // 1..31
};

// The date `days` after 1970-01-01 (before it when negative).
CivilDate CivilFromDays(std::int64_t days);
// Days since 1970-01-01 of a date (negative before it).
std::int64_t DaysFromCivil(const CivilDate& date);
