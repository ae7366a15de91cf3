/*
 * Checks IsValidJson against accepted and rejected texts, and checks that ParseJson keeps string
 * units, numbers as written, booleans and null.
 */
#include "json_check.h"

#include <gtest/gtest.h>

namespace {

TEST(IsValidJson, AcceptsAndRejects) {
  for (const char* good : {"[]", "[{\"a\":\"b\\\\c\\\"\"}]\r\n", "{\r\n   \"x\":1\r\n,   \"y\":-20\r\n}\r\n",
                           "[{\"a\":\"\xe9\"}]", "{\"u\":\"\\u4e2d\"}", "0", "-1.5e3"}) {
    EXPECT_TRUE(IsValidJson(good)) << good;
  }
  for (const char* bad :
       {"", "[", "[,]", "{\"a\":}", "[\"a\"", "[\"\x01\"]", "[\"\\x\"]", "[1,]", "01", "[] x", "{\"a\" 1}"}) {
    EXPECT_FALSE(IsValidJson(bad)) << bad;
  }
}

TEST(ParseJson, ReadsBackStringsAsTheirUnits) {
  const std::optional<JsonValue> value =
      ParseJson("[{\"Agent\":\"C:\\\\a\\\"\xe9\\u0416\\ud800\\t\",\"n\":-1.5e3},true,null]\r\n");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->Type, JsonValue::Kind::kArray);
  ASSERT_EQ(value->Items.size(), 3U);
  const JsonValue& row = value->Items[0];
  ASSERT_EQ(row.Type, JsonValue::Kind::kObject);
  EXPECT_EQ(row.Names, (std::vector<std::u16string>{u"Agent", u"n"}));
  // The expected text shows the raw byte as U+00E9 and the lone surrogate kept as one unit.
  EXPECT_EQ(row.Items[0].Text, std::u16string(u"C:\\a\"\u00e9\u0416") + char16_t{0xD800} + u"\t");
  // The number comes back exactly as written, exponent included.
  EXPECT_EQ(row.Items[1].Number, "-1.5e3");
  EXPECT_TRUE(value->Items[1].Boolean);
  EXPECT_EQ(value->Items[2].Type, JsonValue::Kind::kNull);
  EXPECT_EQ(Units("caf\xe9"), u"caf\u00e9");
}

}  // namespace
