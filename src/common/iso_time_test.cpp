/*
 * Four file times, the FILETIME epoch, the 1970 epoch, a leap day's last millisecond and a plain
 * afternoon, each formatted to its expected text.
 */
#include "common/iso_time.h"

#include <gtest/gtest.h>

namespace {

TEST(Iso8601FromFileTime, Cases) {
  struct Case {
    std::uint64_t fileTime;
    const char* text;
  };
  const Case cases[] = {{0, "1601-01-01T00:00:00.000Z"},
                        {116444736000000000, "1970-01-01T00:00:00.000Z"},
                        {133537247999990000, "2024-02-29T23:59:59.999Z"},
                        {134415762822500000, "2026-12-12T19:11:22.250Z"}};
  for (const Case& c : cases) EXPECT_EQ(Iso8601FromFileTime(c.fileTime), c.text) << c.fileTime;
}

}  // namespace
