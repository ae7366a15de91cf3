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

}  // namespace
