#include "market/reply_charset.h"

#include <gtest/gtest.h>

namespace market {
namespace {

// "中文" in GBK and in UTF-8.
const std::string chineseGbk = "\xD6\xD0\xCE\xC4";
const std::string chineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

TEST(ReplyCharset, DeclaredOrDetected) {
  struct Case {
    std::string contentType;
    std::string body;
    std::optional<std::string> charset;
  };
  const std::vector<Case> cases = {
      {"text/html; charset=GBK", "x", "GBK"},
      {"application/json;charset=\"gb2312\"", "x", "GBK"},
      {"application/json; charset=utf-8", "x", "UTF-8"},
      {"application/json", "{}", std::nullopt},
      {"application/javascript; charset=iso-8859-1", "x", "WINDOWS-1252"},
      {"text/xml; charset=big5", "x", "BIG5"},
      {"image/png; charset=gbk", "x", std::nullopt},  // not a textual kind
      {"", "<meta charset=gbk>", std::nullopt},
      {"text/html", "<html><head><meta charset=\"gbk\"></head>", "GBK"},
      {"text/html",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
       "GBK"},
      {"text/html", std::string(1100, ' ') + "<meta charset=gbk>", std::nullopt},
      {"text/html", "<meta charset=utf-16>", "UTF-8"},
      {"text/html; charset=gbk", "\xEF\xBB\xBFx", "UTF-8"},  // the byte-order mark wins
      {"text/plain", "\xFF\xFEx\0", "UTF-16LE"},
      {"text/plain; charset=nonsense", "<meta charset=gbk>", "GBK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replyCharset(c.contentType, c.body), c.charset) << c.contentType << " " << c.body;
  }
}

TEST(ReplyCharset, Conversion) {
  EXPECT_EQ(replyBodyToUtf8("text/html; charset=gbk", "{\"m\":\"" + chineseGbk + "\"}"),
            "{\"m\":\"" + chineseUtf8 + "\"}");
  EXPECT_EQ(replyBodyToUtf8("text/plain; charset=windows-1252", "caf\xE9 \x80"),
            "caf\xC3\xA9 \xE2\x82\xAC");
  // A byte the set does not define becomes one stand-in character (U+FFFD from iconv; Windows'
  // code pages give a private-use character), and the rest goes on.
  std::string undefined = replyBodyToUtf8("text/plain; charset=gbk",
                                          "a\xFF"
                                          "b");
  EXPECT_TRUE(undefined ==
                  "a\xEF\xBF\xBD"
                  "b" ||
              undefined ==
                  "a\xEF\xA3\xB5"
                  "b")
      << undefined;
  EXPECT_EQ(replyBodyToUtf8("text/plain", std::string("\xFE\xFF\x4E\x2D\xD8\x3D\xDE\x00", 8)),
            "\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // Everything else byte for byte, a UTF-8 byte-order mark included.
  EXPECT_EQ(replyBodyToUtf8("application/json", chineseGbk), chineseGbk);
  EXPECT_EQ(replyBodyToUtf8("application/octet-stream; charset=gbk", chineseGbk), chineseGbk);
  EXPECT_EQ(replyBodyToUtf8("text/html; charset=utf-8", "\xEF\xBB\xBF" + chineseUtf8),
            "\xEF\xBB\xBF" + chineseUtf8);
  EXPECT_EQ(replyBodyToUtf8("text/html; charset=x-unknown", chineseGbk), chineseGbk);
}

}  // namespace
}  // namespace market
