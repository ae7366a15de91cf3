#include "compare/forms/comparison_words.h"

#include <gtest/gtest.h>

namespace {

TEST(ComparisonWords, UnitsReadAtAGlance) {
  EXPECT_EQ(TimeText(0.0002124, UnitFor(0.0002124)), "212.4 µs");
  EXPECT_EQ(TimeText(0.0612, UnitFor(0.0612)), "61.20 ms");
  EXPECT_EQ(TimeText(0.0000123, UnitFor(0.0000123)), "12.30 µs");
  EXPECT_EQ(TimeText(1.25, UnitFor(1.25)), "1.250 s");
  EXPECT_EQ(ChangeText(0.301), "+30.1 %");
  EXPECT_EQ(ChangeText(-0.004), "-0.4 %");
  EXPECT_EQ(ChangeText(1.43), "+143 %");
  EXPECT_EQ(ChangeText(0.0), "+0.0 %");
  EXPECT_EQ(PText(0.00001), "<0.0001");
  EXPECT_EQ(PText(0.0022), "0.0022");
  EXPECT_EQ(PText(0.5), "0.500");
  EXPECT_EQ(PText(1.0), "1");
}

}  // namespace
