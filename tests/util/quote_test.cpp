/*
 * Checks how util::quote escapes text for display and that util::cutUtf8 shortens text to a byte
 * limit without splitting a character.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace {

TEST(Quote, EscapesLikeAPercentQ) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : {
           Case{"config.txt", "\"config.txt\""},
           Case{"[C:\\Users\\me]", "\"[C:\\\\Users\\\\me]\""},
           Case{"a\"b", "\"a\\\"b\""},
           Case{"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
           Case{std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
           Case{"配置表", "\"配置表\""},
           Case{"bad\xff", "\"bad\\xff\""},
           Case{"\xC2\xA0", "\"\\u00a0\""},
           Case{"https://steamcommunity.com/market/createbuyorder/",
                "\"https://steamcommunity.com/market/createbuyorder/\""},
       }) {
    EXPECT_EQ(util::quote(c.in), c.out) << c.in;
  }
}

TEST(Utf8Cut, NeverEndsInsideACharacter) {
  std::string text = "ab下单";  // 2 + 3 + 3 bytes
  EXPECT_EQ(util::cutUtf8(text, 8), text);
  EXPECT_EQ(util::cutUtf8(text, 7), "ab下");
  // The last character fills bytes 5 to 7, so limits 6 and 7 both fall back to 5.
  EXPECT_EQ(util::cutUtf8(text, 6), "ab下");
  EXPECT_EQ(util::cutUtf8(text, 5), "ab下");
  EXPECT_EQ(util::cutUtf8(text, 4), "ab");
  EXPECT_EQ(util::cutUtf8(text, 2), "ab");
  // Invalid bytes are cut as bytes.
  EXPECT_EQ(util::cutUtf8("a\x80\x80\x80", 2), "a\x80");
}

}  // namespace
