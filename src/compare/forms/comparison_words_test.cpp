#include "compare/forms/comparison_words.h"

#include <gtest/gtest.h>

#include <cmath>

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

// A change no time can make is capped where it is shown, at its boundary and a hair beyond it: a cycle
// of 1e-300 s does not read -100 %, nor an interval +8.2e45 %.
TEST(ComparisonWords, ChangesBeyondWhatATimeCanMeanAreCapped) {
  const struct {
    double change;
    const char* text;
  } cases[] = {
      {100.0, "+10000 %"}, {std::nextafter(100.0, 200.0), ">+10000 %"}, {8.2e43, ">+10000 %"},
      {-0.999, "-99.9 %"}, {std::nextafter(-0.999, -1.0), "<-99.9 %"},  {-1.0, "<-99.9 %"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChangeText(c.change), c.text) << c.change;
  EXPECT_EQ(ChangeFigure(8.2e43), ">+10000");
}

}  // namespace
