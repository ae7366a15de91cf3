/*
 * Tests CivilFromDays and DaysFromCivil against each other: a table of known days, leap days and
 * year 1 and 9999 among them, must convert both ways, and a sweep of a million days must read back
 * and move forward one calendar day at a time.
 */
#include "common/civil_date.h"

#include <gtest/gtest.h>

namespace {

TEST(CivilDate, KnownDays) {
  struct Case {
    std::int64_t days;
    CivilDate date;
  };
  const Case cases[] = {{0, {1970, 1, 1}},      {-1, {1969, 12, 31}},      {-719162, {1, 1, 1}},
                        {11016, {2000, 2, 29}}, {11017, {2000, 3, 1}},     {-25508, {1900, 3, 1}},
                        {19782, {2024, 2, 29}}, {2932896, {9999, 12, 31}}, {-135140, {1600, 1, 1}}};
  for (const Case& c : cases) {
    const CivilDate date = CivilFromDays(c.days);
    EXPECT_EQ(date.Year, c.date.Year) << c.days;
    EXPECT_EQ(date.Month, c.date.Month) << c.days;
    EXPECT_EQ(date.Day, c.date.Day) << c.days;
    EXPECT_EQ(DaysFromCivil(c.date), c.days) << c.days;
  }
}

// Every day across two 400-year eras (one before 1970, through year 0) reads back as itself, and each
// follows the one before it in the calendar.
TEST(CivilDate, EveryDayRoundTrips) {
  // Starts one day before the loop so that its first day already has a predecessor to compare
  // with.
  CivilDate previous = CivilFromDays(-800001);
  for (std::int64_t days = -800000; days <= 200000; ++days) {
    const CivilDate date = CivilFromDays(days);
    ASSERT_EQ(DaysFromCivil(date), days);
    const bool nextDay =
        date.Year == previous.Year && date.Month == previous.Month && date.Day == previous.Day + 1;
    // A new month or year must begin on day 1.
    const bool nextMonth = date.Year == previous.Year && date.Month == previous.Month + 1 && date.Day == 1;
    const bool nextYear =
        date.Year == previous.Year + 1 && date.Month == 1 && date.Day == 1 && previous.Month == 12;
    // ASSERT ends the test at the first bad day.
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << days;
    previous = date;
  }
}

}  // namespace
