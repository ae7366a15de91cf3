#include "common/outcome.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

Outcome<int> Half(int value) {
  if (value % 2 != 0) return Failure{std::to_string(value) + " is odd"};
  return value / 2;
}

TEST(Outcome, AValueOrOneMessage) {
  const Outcome<int> half = Half(8);
  EXPECT_TRUE(half.Ok());
  EXPECT_TRUE(static_cast<bool>(half));
  EXPECT_EQ(half.Value(), 4);
  EXPECT_EQ(half.Error(), "");

  const Outcome<int> odd = Half(7);
  EXPECT_FALSE(odd.Ok());
  EXPECT_FALSE(static_cast<bool>(odd));
  EXPECT_EQ(odd.Error(), "7 is odd");
  // A failure's value is never read as if it were there.
  EXPECT_THROW((void)odd.Value(), std::bad_optional_access);
}

// A failure is told by its missing value, not by its words: a value that is itself a text, even an
// empty one, is success; a failure whose message is empty is still a failure.
TEST(Outcome, SuccessIsTheValueNotAnEmptyMessage) {
  const Outcome<std::string> empty = std::string();
  EXPECT_TRUE(empty.Ok());
  EXPECT_EQ(empty.Value(), "");
  const Outcome<std::string> failed = Failure{""};
  EXPECT_FALSE(failed.Ok());

  const Status done;
  EXPECT_TRUE(done.Ok());
  const Status refused = Failure{"--alpha needs a value"};
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Error(), "--alpha needs a value");
}

TEST(Outcome, TheValueMovesOut) {
  Outcome<std::vector<int>> many = std::vector<int>(1000, 1);
  const std::vector<int> taken = std::move(many).Value();
  EXPECT_EQ(taken.size(), 1000U);
}

}  // namespace
