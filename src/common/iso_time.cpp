#include "common/iso_time.h"

#include <cstdio>

namespace {

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

}  // namespace

std::string Iso8601FromFileTime(std::uint64_t fileTime) {
  const std::uint64_t totalSeconds = fileTime / kFileTimeTicksPerSecond;
  const std::uint64_t milliseconds = fileTime % kFileTimeTicksPerSecond / 10000;
  // Days since 1970 to a civil date (proleptic Gregorian), after H. Hinnant's days_from_civil inverse.
  const std::int64_t unixSeconds =
      static_cast<std::int64_t>(totalSeconds) - static_cast<std::int64_t>(kSecondsFrom1601To1970);
  std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  const std::int64_t secondsOfDay = unixSeconds - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];  // room for any year the arithmetic can give, so nothing is ever cut
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lluZ",
                static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(secondsOfDay / 3600), static_cast<long long>(secondsOfDay / 60 % 60),
                static_cast<long long>(secondsOfDay % 60), static_cast<unsigned long long>(milliseconds));
  return text;
}
