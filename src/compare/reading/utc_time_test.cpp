#include "compare/reading/utc_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Seconds since 1970 of times across the calendar's range, leap days (every 4th year, not a century's
// unless it is a 400th's), and dates that do not exist; the seconds are Python's
// (datetime - datetime(1970, 1, 1)).
TEST(UtcTime, ReadsAndWritesTheCalendarsDates) {
  struct Case {
    const char* text;
    std::optional<double> seconds;  // none: not a time
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00.000Z", 0.0},
      {"1969-12-31T23:59:59.000Z", -1.0},
      {"2000-02-29T12:00:00.500Z", 951825600.5},  // a 400th year's leap day
      {"2024-02-29T23:59:59.999Z", 1709251199.999},
      {"1900-03-01T00:00:00.000Z", -2203891200.0},
      {"2100-03-01T00:00:00.000Z", 4107542400.0},
      {"0001-01-01T00:00:00.000Z", -62135596800.0},
      {"9999-12-31T23:59:59.999Z", 253402300799.999},
      {"2026-12-13T03:53:48.594Z", 1797134028.594},
      {"1900-02-29T00:00:00.000Z", std::nullopt},  // a century's year: no leap day
      {"2100-02-29T00:00:00.000Z", std::nullopt},
      {"2026-02-29T00:00:00.000Z", std::nullopt},
      {"2026-04-31T00:00:00.000Z", std::nullopt},
      {"2026-12-32T00:00:00.000Z", std::nullopt},
      {"2026-12-00T00:00:00.000Z", std::nullopt},
      {"2026-13-01T00:00:00.000Z", std::nullopt},
      {"0000-01-01T00:00:00.000Z", std::nullopt},
      {"2026-12-13T24:00:00.000Z", std::nullopt},
      {"2026-12-13T23:60:00.000Z", std::nullopt},
      {"2026-12-13T23:59:60.000Z", std::nullopt},  // no leap second
      {"2026-12-13T03:53:48.594+00:00", std::nullopt},
      {"2026-12-13T03:53:48.59Z", std::nullopt},
      {"+026-12-13T03:53:48.594Z", std::nullopt},
      {"2026-12-13 03:53:48.594Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtcTime(c.text), c.seconds.has_value()) << c.text;
    const std::optional<double> seconds = UtcSeconds(c.text);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
    if (!seconds) continue;
    EXPECT_NEAR(*seconds, *c.seconds, 1e-6) << c.text;
    EXPECT_EQ(UtcText(*seconds), c.text);
  }
}
