#include "market/cookie_file.h"

#include <gtest/gtest.h>

namespace market {
namespace {

// Values no message may show.
const std::string loginValue = "76561198000000001%7C%7CsecretLoginToken";
const std::string sessionValue = "secretSession1";

// ASCII or UTF-8 text as UTF-16 with a byte-order mark (no character above U+FFFF).
std::string utf16(std::string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    size_t length = 1;
    if (b >= 0xE0) {
      c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      length = 3;
    } else if (b >= 0xC0) {
      c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      length = 2;
    }
    char high = static_cast<char>(c >> 8);
    char low = static_cast<char>(c & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
    i += length;
  }
  return out;
}

// "domain|path|name=value" for each cookie, in order.
std::vector<std::string> described(const CookieFile& file) {
  std::vector<std::string> out;
  for (const CookieSpec& c : file.cookies) {
    out.push_back(c.domain + "|" + c.path + "|" + c.name + "=" + c.value);
  }
  return out;
}

const std::string jsonText =
    R"([{"domain":"steamcommunity.com","name":"sessionid","value":"S1","path":"/"},
        {"domain":".steamcommunity.com","name":"steamLoginSecure","value":"L1","path":"/",
         "secure":true,"httpOnly":true,"expirationDate":1712345678.5}])";
const std::vector<std::string> jsonCookies = {"steamcommunity.com|/|sessionid=S1",
                                              ".steamcommunity.com|/|steamLoginSecure=L1"};

const std::string netscapeText =
    "# Netscape HTTP Cookie File\r\n"
    "# https://curl.se/docs/http-cookies.html\r\n"
    "\r\n"
    "steamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\tS1\r\n"
    "#HttpOnly_.steamcommunity.com\tTRUE\t/\tTRUE\t1712345678\tsteamLoginSecure\tL1\r\n"
    "steamcommunity.com\tFALSE\t/market/\tFALSE\t0\ttabbed\ta\tb\r\n"
    "steamcommunity.com\tFALSE\t/\tFALSE\t0\tempty\t\r\n"
    "short\tline\n";
const std::vector<std::string> netscapeCookies = {
    "steamcommunity.com|/|sessionid=S1", ".steamcommunity.com|/|steamLoginSecure=L1",
    "steamcommunity.com|/market/|tabbed=a\tb", "steamcommunity.com|/|empty="};

// `text` with every line break (CR LF or LF) written as CR alone.
std::string crOnly(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out.push_back(text[i] == '\n' ? '\r' : text[i]);
  }
  return out;
}

TEST(CookieFile, Formats) {
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<std::string> cookies;
    std::string sessionId;
    std::string steamLoginSecure;
  };
  const std::vector<Case> cases = {
      {"JSON array", jsonText, jsonCookies, "S1", "L1"},
      {"JSON with a byte-order mark", "\xEF\xBB\xBF" + jsonText, jsonCookies, "S1", "L1"},
      {"JSON after blank lines, text after it", "\r\n\r\n  " + jsonText + "\n\nexported by hand\n",
       jsonCookies, "S1", "L1"},
      {"JSON in UTF-16 LE", utf16(jsonText, false), jsonCookies, "S1", "L1"},
      {"JSON in UTF-16 BE", utf16(jsonText, true), jsonCookies, "S1", "L1"},
      {"JSON of non-ASCII text",
       utf16(R"([{"name":"n","value":"中文"}])", false),
       {"||n=中文"},
       "",
       ""},
      {"one JSON object", R"({"name":"sessionid","value":"one"})", {"||sessionid=one"}, "one", ""},
      {"JSON: nameless and other-site cookies",
       R"([{"value":"x"},{"name":""},{"domain":"help.steamcommunity.com","name":"sessionid",
           "value":"below"},{"domain":"STEAMCOMMUNITY.COM","name":"sessionid","value":"up"},
           {"name":"SessionID","value":"case"},{"name":"n","value":12345}])",
       {"help.steamcommunity.com||sessionid=below", "STEAMCOMMUNITY.COM||sessionid=up",
        "||SessionID=case", "||n="},
       "up",
       ""},
      {"JSON: the last sessionid counts",
       R"([{"name":"sessionid","value":"first"},{"name":"sessionid","value":"second"}])",
       {"||sessionid=first", "||sessionid=second"},
       "second",
       ""},
      {"Netscape", netscapeText, netscapeCookies, "S1", "L1"},
      {"Netscape in UTF-16 LE", utf16(netscapeText, false), netscapeCookies, "S1", "L1"},
      {"Netscape with CR line ends", crOnly(netscapeText), netscapeCookies, "S1", "L1"},
      // Blanks after a value are no part of it: the Cookie header and the form carry one value.
      {"Netscape: values ending in a tab or a space",
       "steamcommunity.com\tFALSE\t/\tFALSE\t0\tsessionid\tS1\t\n"
       "steamcommunity.com\tFALSE\t/\tTRUE\t0\tsteamLoginSecure\tL1 \r\n",
       {"steamcommunity.com|/|sessionid=S1", "steamcommunity.com|/|steamLoginSecure=L1"},
       "S1",
       "L1"},
      {"Netscape without comments",
       "steamcommunity.com\tFALSE\t/\tFALSE\t0\tsessionid\tS1\n"
       "#HttpOnly_steamcommunity.com\tFALSE\t/\tTRUE\t0\tsteamLoginSecure\tL1",
       {"steamcommunity.com|/|sessionid=S1", "steamcommunity.com|/|steamLoginSecure=L1"},
       "S1",
       "L1"},
      {"Cookie header",
       "sessionid=S1; steamLoginSecure=L1",
       {"steamcommunity.com|/|sessionid=S1", "steamcommunity.com|/|steamLoginSecure=L1"},
       "S1",
       "L1"},
      {"Cookie header with its name, line breaks, blanks",
       "Cookie: a=1;b = 2 ;;junk\r\nsessionid=S1;\n steamLoginSecure=x=y\n",
       {"steamcommunity.com|/|a=1", "steamcommunity.com|/|b=2", "steamcommunity.com|/|sessionid=S1",
        "steamcommunity.com|/|steamLoginSecure=x=y"},
       "S1",
       "x=y"},
      {"Cookie header in UTF-16 BE",
       utf16("sessionid=S1", true),
       {"steamcommunity.com|/|sessionid=S1"},
       "S1",
       ""},
      {"tab-separated pairs", "name\tvalue\n", {}, "", ""},
      {"a word", "hello", {}, "", ""},
      {"JSON null", "null", {}, "", ""},
      {"broken JSON keeps what it read",
       R"([{"name":"sessionid","value":"S1"},{"name":"steamLoginSecure","val)",
       {"||sessionid=S1", "||steamLoginSecure="},
       "S1",
       ""},
  };
  for (const Case& c : cases) {
    util::Result<CookieFile> file = parseCookieFile(c.bytes);
    ASSERT_TRUE(file) << c.label << ": " << file.error().text;
    EXPECT_EQ(described(*file), c.cookies) << c.label;
    EXPECT_EQ(file->sessionId, c.sessionId) << c.label;
    EXPECT_EQ(file->steamLoginSecure, c.steamLoginSecure) << c.label;
    EXPECT_EQ(file->cookiesLeftOut, 0u) << c.label;
  }
}

// A name that cannot go into a Cookie header drops its cookie with a warning that names the
// cookie's place in the file, never its name or value; the cookies around it are kept.
TEST(CookieFile, NamesThatCannotBeSent) {
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<std::string> cookies;
    std::vector<std::size_t> warnedPlaces;
  };
  const std::vector<Case> cases = {
      {"JSON: NUL, semicolon, equals sign, control bytes",
       R"([{"name":"a\u0000b","value":"secretV1"},{"name":"sessionid","value":"S1"},
           {"name":"x;y","value":"secretV2"},{"name":"k=v","value":"secretV3"},
           {"name":"tab\there","value":"secretV4"},{"name":"del\u007f","value":"secretV5"},
           {"name":"line\nbreak","value":"secretV6"},{"name":"fine-name_1.2","value":"ok"},
           {"name":"","value":"nameless"},{"name":"sp ace","value":"kept"}])",
       {"||sessionid=S1", "||fine-name_1.2=ok", "||sp ace=kept"},
       {1, 3, 4, 5, 6, 7}},
      {"Netscape: a semicolon and a control byte in the name",
       "steamcommunity.com\tFALSE\t/\tTRUE\t0\tbad;name\tsecretV1\n"
       "steamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\tS1\n"
       "steamcommunity.com\tFALSE\t/\tTRUE\t0\tesc\x1b[31m\tsecretV2\n",
       {"steamcommunity.com|/|sessionid=S1"},
       {1, 3}},
      {"Cookie header: a control byte",
       "a\x01=secretV1; sessionid=S1",
       {"steamcommunity.com|/|sessionid=S1"},
       {1}},
  };
  for (const Case& c : cases) {
    util::Result<CookieFile> file = parseCookieFile(c.bytes);
    ASSERT_TRUE(file) << c.label;
    EXPECT_EQ(described(*file), c.cookies) << c.label;
    ASSERT_EQ(file->warnings.size(), c.warnedPlaces.size()) << c.label;
    for (std::size_t i = 0; i < c.warnedPlaces.size(); ++i) {
      EXPECT_EQ(file->warnings[i],
                "cookies.txt中第" + std::to_string(c.warnedPlaces[i]) +
                    "个Cookie的名称含有分号、等号或控制字符，无法发送，已忽略该Cookie")
          << c.label;
      EXPECT_EQ(file->warnings[i].find("secret"), std::string::npos);
    }
  }

  // Past maxNameWarnings, one line counts the rest.
  std::string many = "[";
  for (std::size_t i = 0; i < maxNameWarnings + 7; ++i) {
    many += R"({"name":"b;)" + std::to_string(i) + R"(","value":"v"},)";
  }
  many += R"({"name":"sessionid","value":"S1"}])";
  util::Result<CookieFile> file = parseCookieFile(many);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->warnings.size(), maxNameWarnings + 1);
  EXPECT_NE(file->warnings[maxNameWarnings - 1].find("第" + std::to_string(maxNameWarnings) + "个"),
            std::string::npos);
  EXPECT_EQ(file->warnings.back(), "cookies.txt中另有7个Cookie的名称无法发送，已忽略");
  EXPECT_EQ(file->sessionId, "S1");
}

// Which cookies go over https only: those the file marks secure, and the login cookies always.
TEST(CookieFile, SecureCookies) {
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<std::string> secureNames;
  };
  const std::vector<Case> cases = {
      {"JSON",
       R"([{"name":"a","value":"1","secure":true},{"name":"b","value":"2","secure":false},
           {"name":"c","value":"3","secure":"true"},{"name":"sessionid","value":"S"},
           {"name":"steamLoginSecure","value":"L","secure":false},{"name":"d","value":"4"}])",
       {"a", "sessionid", "steamLoginSecure"}},
      {"Netscape",
       "steamcommunity.com\tFALSE\t/\tTRUE\t0\ta\t1\n"
       "steamcommunity.com\tFALSE\t/\tFALSE\t0\tb\t2\n"
       "steamcommunity.com\tFALSE\t/\ttrue\t0\tc\t3\n"
       "steamcommunity.com\tFALSE\t/\tFALSE\t0\tsessionid\tS\n"
       "#HttpOnly_steamcommunity.com\tFALSE\t/\tFALSE\t0\tsteamLoginSecure\tL\n",
       {"a", "c", "sessionid", "steamLoginSecure"}},
      {"Cookie header",
       "a=1; sessionid=S; steamLoginSecure=L; SessionID=x",
       {"sessionid", "steamLoginSecure"}},
  };
  for (const Case& c : cases) {
    util::Result<CookieFile> file = parseCookieFile(c.bytes);
    ASSERT_TRUE(file) << c.label;
    std::vector<std::string> secure;
    for (const CookieSpec& cookie : file->cookies) {
      if (cookie.secure) {
        secure.push_back(cookie.name);
      }
    }
    EXPECT_EQ(secure, c.secureNames) << c.label;
  }
}

TEST(CookieFile, Errors) {
  const std::string empty = "cookies.txt数据为空，请检查";
  const std::string wrongSite =
      "cookies导出的域名是store.steampowered.com，应该从https://steamcommunity.com导出";
  struct Case {
    std::string label;
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nothing", "", empty},
      {"blanks", " \r\n\t\n", empty},
      {"a byte-order mark alone", "\xEF\xBB\xBF", empty},
      {"UTF-16 blanks", utf16(" \r\n", false), empty},
      {"store site, JSON",
       R"([{"domain":"store.steampowered.com","name":"sessionid","value":"x"}])", wrongSite},
      {"store site, Netscape", "store.steampowered.com\tFALSE\t/\tTRUE\t0\tsessionid\tx\n",
       wrongSite},
      {"store site, UTF-16", utf16(R"([{"domain":"store.steampowered.com"}])", true), wrongSite},
      {"too large", std::string(maxCookieFileBytes + 1, ' '), ""},
  };
  for (const Case& c : cases) {
    util::Result<CookieFile> file = parseCookieFile(c.bytes);
    ASSERT_FALSE(file) << c.label;
    if (!c.error.empty()) {
      EXPECT_EQ(file.error().text, c.error) << c.label;
    } else {
      EXPECT_NE(file.error().text.find("16 MiB"), std::string::npos) << file.error().text;
    }
  }
}

TEST(CookieFile, LargestFileAndCookieCount) {
  // Exactly the largest size read: one cookie header of many cookies, the first maxCookies kept.
  std::string header = "sessionid=S1; steamLoginSecure=L1";
  while (header.size() + 5 <= maxCookieFileBytes) {
    header += "; a=b";
  }
  header.resize(maxCookieFileBytes, ' ');
  util::Result<CookieFile> file = parseCookieFile(header);
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(file->cookies.size(), maxCookies);
  EXPECT_GT(file->cookiesLeftOut, 3000000u);
  EXPECT_EQ(file->sessionId, "S1");
  EXPECT_EQ(file->steamLoginSecure, "L1");

  // Cookies past the count do not count for the check.
  std::string late;
  for (size_t i = 0; i < maxCookies; ++i) {
    late += "c" + std::to_string(i) + "=v; ";
  }
  file = parseCookieFile(late + "sessionid=S1; steamLoginSecure=L1");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->cookiesLeftOut, 2u);
  EXPECT_EQ(file->sessionId, "");
  util::Status check = checkSteamCookies(*file);
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().text.find("只读取了前1000个"), std::string::npos) << check.error().text;
  EXPECT_NE(check.error().text.find("等共1002个"), std::string::npos) << check.error().text;
}

TEST(CookieFile, SteamCookieCheck) {
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<std::string> mentioned;  // in the error text; none = the check passes
  };
  const std::vector<Case> cases = {
      {"both", "sessionid=" + sessionValue + "; steamLoginSecure=" + loginValue, {}},
      {"domain cookies",
       R"([{"domain":".steamcommunity.com","name":"sessionid","value":")" + sessionValue +
           R"("},{"domain":".SteamCommunity.com","name":"steamLoginSecure","value":")" +
           loginValue + R"("}])",
       {}},
      {"host-only cookies",
       R"([{"name":"sessionid","value":")" + sessionValue +
           R"("},{"name":"steamLoginSecure","value":")" + loginValue + R"("}])",
       {}},
      {"no login cookie",
       R"([{"domain":"steamcommunity.com","name":"sessionid","value":")" + sessionValue +
           R"("},{"domain":".steamcommunity.com","name":"browserid","value":"secretBrowser"}])",
       {"缺少steamcommunity.com的登录cookie：steamLoginSecure。",
        "sessionid（steamcommunity.com）、browserid（.steamcommunity.com）"}},
      {"cookies of another domain",
       "help.steamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\t" + sessionValue +
           "\nsteamcommunity.com.\tFALSE\t/\tTRUE\t0\tsteamLoginSecure\t" + loginValue + "\n",
       {"steamLoginSecure、sessionid",
        "sessionid（help.steamcommunity.com）、steamLoginSecure（steamcommunity.com.）"}},
      {"empty values",
       "sessionid=; steamLoginSecure=",
       {"steamLoginSecure（值为空）、sessionid（值为空）"}},
      {"no cookies at all", "hello", {"steamLoginSecure、sessionid", "没有读到任何cookie"}},
      {"names that are not shown",
       "sessionid=" + sessionValue + "; " + loginValue + "=" + sessionValue +
           "; with space=secretSpace",
       {"（无法显示的名称）（steamcommunity.com）、（无法显示的名称）"}},
  };
  for (const Case& c : cases) {
    util::Result<CookieFile> file = parseCookieFile(c.bytes);
    ASSERT_TRUE(file) << c.label;
    util::Status check = checkSteamCookies(*file);
    ASSERT_EQ(check.ok(), c.mentioned.empty()) << c.label;
    if (check) {
      continue;
    }
    const std::string& text = check.error().text;
    for (const std::string& part : c.mentioned) {
      EXPECT_NE(text.find(part), std::string::npos) << c.label << ": " << text;
    }
    for (const std::string& secret :
         {loginValue, sessionValue, std::string("secretBrowser"), std::string("secretSpace"),
          std::string("secretLoginToken")}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << c.label << ": " << text;
    }
    EXPECT_NE(text.find("请登录https://steamcommunity.com后重新导出cookies"), std::string::npos)
        << text;
  }
  // A long list is cut.
  std::string many;
  for (int i = 0; i < 40; ++i) {
    many += "c" + std::to_string(i) + "=v;";
  }
  util::Status check = checkSteamCookies(*parseCookieFile(many));
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().text.find("c29（steamcommunity.com）等共40个"), std::string::npos)
      << check.error().text;
  EXPECT_EQ(check.error().text.find("c30"), std::string::npos) << check.error().text;
}

// Base64url without padding.
std::string base64Url(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 0x3F]);
    }
  }
  if (count > 0) {
    out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
  }
  return out;
}

std::string token(std::string_view payload) {
  return base64Url(R"({"typ":"JWT","alg":"EdDSA"})") + "." + base64Url(payload) + ".c2lnbmF0dXJl";
}

TEST(CookieFile, LoginExpiry) {
  const std::string claims = R"({"iss":"r:0F","sub":"76561198000000001","aud":["web"],)"
                             R"("exp":1712345678,"nbf":1711000000})";
  struct Case {
    std::string label;
    std::string value;
    std::optional<std::int64_t> expiry;
  };
  const std::vector<Case> cases = {
      {"after ||", "76561198000000001||" + token(claims), 1712345678},
      {"after %7C%7C", "76561198000000001%7C%7C" + token(claims), 1712345678},
      {"after %7c%7c", "76561198000000001%7c%7c" + token(claims), 1712345678},
      {"padded payload", "1||" + base64Url("{}") + "." + base64Url(claims) + "==.sig", 1712345678},
      {"standard alphabet", "1||e30.eyJ4Ijoifn5+PyIsImV4cCI6N30=.x", 7},
      {"standard alphabet, bytes outside ASCII", "1||e30.eyJ4Ijoi+/8iLCJleHAiOjd9.x", 7},
      {"payload ? and >", "1||" + token(R"({"a":"??>>","exp":5})"), 5},
      {"no separator", token(claims), std::nullopt},
      {"no payload", "1||" + base64Url("{}"), std::nullopt},
      {"no signature part", "1||" + base64Url("{}") + "." + base64Url(claims), std::nullopt},
      {"not base64", "1||e30.*bad*.x", std::nullopt},
      {"no exp", "1||" + token(R"({"sub":"1"})"), std::nullopt},
      // a whole number however written is checked; anything else, or a time no calendar date
      // can show, counts as unreadable
      {"exp as text", "1||" + token(R"({"exp":"1712345678"})"), 1712345678},
      {"exp with an exponent", "1||" + token(R"({"exp":1.0e9})"), 1000000000},
      {"exp as text with an exponent", "1||" + token(R"({"exp":"1.712345678E9"})"), 1712345678},
      {"exp 0", "1||" + token(R"({"exp":0})"), 0},
      {"exp in the year 9999", "1||" + token(R"({"exp":253402300799})"), 253402300799},
      {"exp with a fraction", "1||" + token(R"({"exp":1712345678.5})"), std::nullopt},
      {"exp INT64_MIN", "1||" + token(R"({"exp":-9223372036854775808})"), std::nullopt},
      {"exp negative", "1||" + token(R"({"exp":-1})"), std::nullopt},
      {"exp after the year 9999", "1||" + token(R"({"exp":253402300800})"), std::nullopt},
      {"exp 1e300", "1||" + token(R"({"exp":1e300})"), std::nullopt},
      {"exp as a word", "1||" + token(R"({"exp":"soon"})"), std::nullopt},
      {"exp as text with blanks", "1||" + token(R"({"exp":" 1712345678"})"), std::nullopt},
      {"exp true", "1||" + token(R"({"exp":true})"), std::nullopt},
      {"payload not JSON", "1||" + token("exp=1"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loginExpiry(c.value), c.expiry) << c.label << ": " << c.value;
  }
}

}  // namespace
}  // namespace market
