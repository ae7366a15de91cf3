/*
 * Reads and writes UTC times of one fixed 24-character form. FieldsOf checks the separators, the
 * digits and the calendar ranges, and both IsUtcTime and UtcSeconds build on it; UtcSeconds counts
 * days through DaysFromCivil. UtcText goes the other way through CivilFromDays, rounding to the
 * millisecond.
 */
#include "compare/reading/utc_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/civil_date.h"

namespace {

// The fields of a time: "YYYY-MM-DDThh:mm:ss.fffZ".
struct UtcFields {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// The caller keeps from+count within the text; FieldsOf checks the length of 24 first. Any
// non-digit, a sign included, fails.
bool Digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Under this rule 1900 is not a leap year and 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::optional<UtcFields> FieldsOf(std::string_view text) {
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z')
    return std::nullopt;
  UtcFields f;
  if (!Digits(text, 0, 4, f.Year) || !Digits(text, 5, 2, f.Month) || !Digits(text, 8, 2, f.Day) ||
      !Digits(text, 11, 2, f.Hour) || !Digits(text, 14, 2, f.Minute) || !Digits(text, 17, 2, f.Second) ||
      !Digits(text, 20, 3, f.Millisecond))
    return std::nullopt;
  // Seconds above 59 fail, so no leap second is read. Three digits always keep milliseconds within
  // 0..999, so they need no check.
  if (f.Year < 1 || f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Day > DaysInMonth(f.Year, f.Month) ||
      f.Hour > 23 || f.Minute > 59 || f.Second > 59)
    return std::nullopt;
  return f;
}

}  // namespace

bool IsUtcTime(std::string_view text) { return FieldsOf(text).has_value(); }

std::optional<double> UtcSeconds(std::string_view text) {
  const std::optional<UtcFields> f = FieldsOf(text);
  if (!f) return std::nullopt;
  const std::int64_t days = DaysFromCivil({f->Year, f->Month, f->Day});
  const std::int64_t seconds =
      days * 86400 + std::int64_t{f->Hour} * 3600 + std::int64_t{f->Minute} * 60 + f->Second;
  return static_cast<double>(seconds) + static_cast<double>(f->Millisecond) / 1000.0;
}

std::string UtcText(double seconds) {
  const auto milliseconds = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
  // Floor division, so that negative times borrow from the day before. For -0.5 s: milliseconds
  // -500, whole (-500-999)/1000 = -1, days -1, rest 86399 (23:59:59), and -500 - (-1000) = 500 ms.
  const std::int64_t whole = milliseconds >= 0 ? milliseconds / 1000 : (milliseconds - 999) / 1000;
  const std::int64_t days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
  const std::int64_t rest = whole - days * 86400;
  const CivilDate date = CivilFromDays(days);
  char text[160];  // room for any year a double of seconds can name
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(date.Year), static_cast<long long>(date.Month),
                static_cast<long long>(date.Day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60),
                static_cast<long long>(milliseconds - whole * 1000));
  return text;
}
