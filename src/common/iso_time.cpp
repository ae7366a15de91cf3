/*
 * Formats a FILETIME count as ISO 8601 UTC text: splits it into whole seconds and milliseconds,
 * moves the seconds to the 1970 epoch, splits those into days and seconds of the day, and takes
 * the date from CivilFromDays.
 */
#include "common/iso_time.h"

#include <cstdio>

#include "common/civil_date.h"

namespace {

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

}  // namespace

std::string Iso8601FromFileTime(std::uint64_t fileTime) {
  const std::uint64_t totalSeconds = fileTime / kFileTimeTicksPerSecond;
  // Leftover ticks in whole milliseconds, truncated: 9990000 ticks give 999.
  const std::uint64_t milliseconds = fileTime % kFileTimeTicksPerSecond / 10000;
  const std::int64_t unixSeconds =
      static_cast<std::int64_t>(totalSeconds) - static_cast<std::int64_t>(kSecondsFrom1601To1970);
  // Floor division, so a time before 1970 falls on the earlier day: -1 second gives day -1 and
  // 86399 seconds, 1969-12-31T23:59:59.
  const std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  const std::int64_t secondsOfDay = unixSeconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  char text[96];  // room for any year the arithmetic can give, so nothing is ever cut
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lluZ",
                static_cast<long long>(date.Year), static_cast<long long>(date.Month),
                static_cast<long long>(date.Day), static_cast<long long>(secondsOfDay / 3600),
                static_cast<long long>(secondsOfDay / 60 % 60), static_cast<long long>(secondsOfDay % 60),
                static_cast<unsigned long long>(milliseconds));
  return text;
}
