/*
 * Checks how bytes from a cookie file become a signed-in session, or an error text that stops the
 * run. Most tests pass the bytes and a fixed time straight to loadCookies and inspect the
 * CookieLoad it returns: the jar, the session id and the warnings. The fixture tests go through
 * Session::loadCookieFile instead, with real files, the machine's clock and a scratch working
 * directory that is entered before each test and left after it. In both, what the jar would send
 * with a request is compared, since that shows domain, path and secure rules together.
 */
#include "market/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include "support/base64url.h"
#include "support/scratch.h"

namespace market {
namespace {

const std::string kHost = "steamcommunity.com";
const std::string kOrderPath = "/market/createbuyorder/";

// Joins the pairs the jar picks for a secure request with single spaces, in the jar's own order,
// so a comparison checks both the selection and the order. The real header, with "; " between
// pairs, comes from headerFor.
std::string sent(const CookieJar& jar, const std::string& host = kHost,
                 const std::string& path = kOrderPath) {
  std::string out;
  for (const auto& pair : jar.cookiesFor(host, path, true)) {
    out += (out.empty() ? "" : " ") + pair.name + "=" + pair.value;
  }
  return out;
}

TEST(Session, DefaultHeaders) {
  Session session;
  // The whole map is compared, so an extra header fails the test just as a missing one does.
  const std::map<std::string, std::string> expected = {
      {"accept", "*/*"},
      {"accept-language", "zh-CN,zh;q=0.9"},
      {"cache-control", "no-cache"},
      {"pragma", "no-cache"},
      {"sec-fetch-dest", "empty"},
      {"sec-fetch-mode", "cors"},
      {"sec-fetch-site", "same-origin"},
      {"user-agent",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/101.0.4951.64 Safari/537.36"},
      {"Origin", "https://steamcommunity.com"},
  };
  EXPECT_EQ(session.headers(), expected);
  // Before any file is loaded the id is empty and the jar exists but holds nothing.
  EXPECT_EQ(session.sessionId(), "");
  EXPECT_EQ(session.client().cookieJar()->size(), 0u);
}

using testsupport::base64Url;

// A steamLoginSecure value as the community site sets it: the account id, "||" (escaped or not)
// and a token whose payload carries `exp`.
std::string loginValue(std::int64_t exp, std::string_view mark = "%7C%7C") {
  // The token has three parts joined by dots: header, payload and signature. The first two are
  // encoded here so that the payload can carry any expiry, while the last is a constant.
  return "76561198000000001" + std::string(mark) + base64Url(R"({"typ":"JWT","alg":"EdDSA"})") +
         "." +
         base64Url(R"({"iss":"r:1","sub":"76561198000000001","exp":)" + std::to_string(exp) + "}") +
         ".c2lnbmF0dXJl";
}

// Handed to loadCookies as the current time, so the expiry cases give the same result on any day.
// Tests that go through loadCookieFile pass no time and build their logins from std::time instead.
const std::int64_t testNow = 1760000000;  // 2025-10-09

// The two cookies differ on purpose: the session id has a bare host and no secure flag, the login
// cookie a leading dot and the flag. The text must begin with "[", because a later test cuts that
// character off to put another cookie in front.
std::string jsonCookies(const std::string& login, const std::string& session = "S1") {
  return R"([{"domain":"steamcommunity.com","name":"sessionid","value":")" + session +
         R"(","path":"/"},{"domain":".steamcommunity.com","name":"steamLoginSecure","value":")" +
         login + R"(","path":"/","secure":true}])";
}

// In the last case three cookies stay behind: one for /profiles/, one for the help subdomain and
// one for another site. The cookie "deep" is third in the file but comes out first, because its
// path is longer than "/".
TEST(Session, CookieFilesOfEachFormIntoTheJar) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string sent;  // what goes with a buy order
    std::string sessionId;
  };
  const std::string login = loginValue(testNow + 3600);
  const std::vector<Case> cases = {
      {"json", jsonCookies(login), "sessionid=S1 steamLoginSecure=" + login, "S1"},
      {"json with byte-order mark and trailing text",
       "\xEF\xBB\xBF" + jsonCookies(login) + "\r\n(exported by an extension)\r\n",
       "sessionid=S1 steamLoginSecure=" + login, "S1"},
      {"netscape",
       "# Netscape HTTP Cookie File\n"
       "steamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\tN1\n"
       "#HttpOnly_.steamcommunity.com\tTRUE\t/\tTRUE\t1900000000\tsteamLoginSecure\t" +
           login + "\n",
       "sessionid=N1 steamLoginSecure=" + login, "N1"},
      {"header", "Cookie: sessionid=H1; steamLoginSecure=" + login + "; timezoneOffset=28800,0",
       "sessionid=H1 steamLoginSecure=" + login + " timezoneOffset=28800,0", "H1"},
      {"paths and other sites",
       R"([{"domain":"steamcommunity.com","name":"sessionid","value":"S2","path":"/"},
           {"domain":"steamcommunity.com","name":"steamLoginSecure","value":"L","path":"/"},
           {"domain":"steamcommunity.com","name":"deep","value":"1","path":"/market/createbuyorder/"},
           {"domain":"steamcommunity.com","name":"branch","value":"2","path":"/profiles/"},
           {"domain":"help.steamcommunity.com","name":"below","value":"3"},
           {"domain":"example.com","name":"other","value":"4"}])",
       "deep=1 sessionid=S2 steamLoginSecure=L", "S2"},
  };
  // The label in the trace names the failing case. The ASSERT checks come first because the lines
  // after them dereference the load and its jar.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    util::Result<CookieLoad> load = loadCookies(c.bytes, testNow);
    ASSERT_TRUE(load.ok()) << load.error().text;
    ASSERT_TRUE(load->jar);
    EXPECT_EQ(sent(*load->jar), c.sent);
    EXPECT_EQ(load->sessionId, c.sessionId);
  }
}

// The login cases sit on both sides of the limit: an expiry equal to testNow already counts as
// expired, one second later does not. A token that cannot be read does not stop the run, since no
// expiry can be taken from it.
TEST(Session, CookiesThatCannotSignInStopTheRun) {
  struct Case {
    std::string label;
    std::string bytes;
    // The word "expired" is a marker for the loop, not a text to compare, because that message
    // holds a local time.
    std::string message;  // "" when the run goes on
  };
  // Expected when the file's only cookie belongs to the store site. A file that has a community
  // cookie but no login cookie gets the longer message, which lists the names and domains found.
  const std::string wrongSite =
      "cookies导出的域名是store.steampowered.com，应该从https://steamcommunity.com导出";
  const std::vector<Case> cases = {
      {"empty", "", "cookies.txt数据为空，请检查"},
      {"blank", " \r\n", "cookies.txt数据为空，请检查"},
      {"store site", R"([{"domain":"store.steampowered.com","name":"sessionid","value":"x"}])",
       wrongSite},
      {"no login cookie", R"([{"domain":"steamcommunity.com","name":"sessionid","value":"S"}])",
       "cookies.txt中缺少steamcommunity.com的登录cookie：steamLoginSecure。文件中的cookie："
       "sessionid（steamcommunity.com）。请登录https://steamcommunity.com后重新导出cookies"},
      {"login for another site",
       R"([{"domain":"help.steamcommunity.com","name":"steamLoginSecure","value":"L"},
           {"domain":"steamcommunity.com","name":"sessionid","value":"S"}])",
       "cookies.txt中缺少steamcommunity.com的登录cookie：steamLoginSecure。文件中的cookie："
       "steamLoginSecure（help.steamcommunity.com）、sessionid（steamcommunity.com）。"
       "请登录https://steamcommunity.com后重新导出cookies"},
      {"nothing readable", "not a cookie file",
       "cookies.txt中缺少steamcommunity.com的登录cookie：steamLoginSecure、sessionid。"
       "文件中没有读到任何cookie（可用的格式：浏览器导出的JSON数组、Netscape格式的cookies.txt、"
       "“name=value; name2=value2”形式的Cookie头）。请登录https://steamcommunity.com后重新导出"
       "cookies"},
      {"expired a second ago", jsonCookies(loginValue(testNow - 1)), "expired"},
      {"expiring now", jsonCookies(loginValue(testNow, "||")), "expired"},
      {"expiring in a second", jsonCookies(loginValue(testNow + 1)), ""},
      {"token not readable", jsonCookies("76561198000000001%7C%7Cnot.a.token"), ""},
      {"no token at all", jsonCookies("7656%7C%7Ctoken"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    util::Result<CookieLoad> load = loadCookies(c.bytes, testNow);
    if (c.message.empty()) {
      EXPECT_TRUE(load.ok()) << load.error().text;
    } else if (c.message == "expired") {
      ASSERT_FALSE(load.ok());
      // The local time of the expiry depends on the machine's time zone; its shape does not.
      const std::string& text = load.error().text;
      const std::string head = "登录已于 ";
      const std::string tail = " 过期，请在浏览器中重新登录 Steam 社区并重新导出 cookies.txt";
      // 19 is the length of a date and time such as "2025-10-09 08:53:20". Checking the size first
      // keeps the substr calls below within the text.
      ASSERT_EQ(text.size(), head.size() + 19 + tail.size()) << text;
      EXPECT_EQ(text.substr(0, head.size()), head);
      EXPECT_EQ(text.substr(head.size() + 19), tail);
      // testNow lies in October, so the year is 2025 in every time zone.
      EXPECT_EQ(text.substr(head.size(), 4), "2025");
    } else {
      ASSERT_FALSE(load.ok());
      EXPECT_EQ(load.error().text, c.message);
    }
    if (!load.ok()) {
      // No message shows a cookie's value.
      for (const char* value : {"S1", "S\"", "token", "c2lnbmF0dXJl"}) {
        EXPECT_EQ(load.error().text.find(value), std::string::npos) << value;
      }
    }
  }
}

// A login that ends within the hour lets the run go on with a warning, after the file's own.
TEST(Session, LoginThatExpiresWithinTheHourIsWarned) {
  const std::string head = "登录将于 ";
  const std::string tail =
      " 过期（不到一小时），到时后面的订单会因登录失效而停止；可以先在浏览器中重新登录 Steam "
      "社区并重新导出 cookies.txt";
  struct Case {
    std::string label;
    std::string login;
    bool warned;
  };
  // The limit is exclusive: 3599 seconds left gives a warning, 3600 does not. A login without a
  // readable token gives none either.
  const std::vector<Case> cases = {
      {"in a second", loginValue(testNow + 1), true},
      {"in 59 minutes 59 seconds", loginValue(testNow + 3599), true},
      {"in an hour", loginValue(testNow + 3600), false},
      {"in a day", loginValue(testNow + 86400), false},
      {"no token", "7656%7C%7Ctoken", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts a cookie with an unusable name in front of the usual two: substr(1) drops the "[" of
    // jsonCookies, as the new text brings its own. Each case therefore has one warning from the
    // file itself, and the order of the two kinds can be checked.
    util::Result<CookieLoad> load = loadCookies(
        R"([{"name":"bad;name","value":"v"},)" + jsonCookies(c.login).substr(1), testNow);
    ASSERT_TRUE(load.ok()) << load.error().text;
    // Must hold before the indexing below: the file's own warning is at 0, the login warning, if
    // there is one, at 1.
    ASSERT_EQ(load->warnings.size(), c.warned ? 2u : 1u);
    EXPECT_EQ(load->warnings[0].rfind("cookies.txt中第1个Cookie", 0), 0u) << load->warnings[0];
    if (c.warned) {
      const std::string& text = load->warnings[1];
      ASSERT_EQ(text.size(), head.size() + 19 + tail.size()) << text;
      EXPECT_EQ(text.substr(0, head.size()), head);
      EXPECT_EQ(text.substr(head.size() + 19), tail);
    }
  }
  // Single digits are padded with a zero, so month 3 shows as "03" and the time always takes 19
  // characters.
  EXPECT_EQ(loginExpiresSoonText(util::LocalTime{2025, 3, 1, 9, 5, 7, 0}),
            head + "2025-03-01 09:05:07" + tail);
}

// An expiry the token gives as INT64_MIN shows no date: it counts as unreadable.
TEST(Session, ExpiryOutOfRangeIsUnreadable) {
  // The value is far below testNow, so a plain comparison would call the login expired and stop
  // the run. Success here shows that it is set aside before that.
  util::Result<CookieLoad> load =
      loadCookies(jsonCookies("1%7C%7C" + base64Url(R"({"typ":"JWT"})") + "." +
                              base64Url(R"({"exp":-9223372036854775808})") + ".c2lnbmF0dXJl"),
                  testNow);
  ASSERT_TRUE(load.ok()) << load.error().text;
  EXPECT_TRUE(load->warnings.empty());
}

// The session id the form carries is the value the jar sends, also when a Netscape line ends in
// blanks.
TEST(Session, OneSessionIdForTheCookieHeaderAndTheForm) {
  const std::string login = loginValue(testNow + 86400);
  // The same ending is put on both lines, after the session id and after the login value. If a
  // blank survived in only one place, the id in the form and the one in the cookie header would
  // differ.
  for (const char* end : {"\t", " ", " \t", "\t\r"}) {
    util::Result<CookieLoad> load = loadCookies(
        "steamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\tN1" + std::string(end) +
            "\nsteamcommunity.com\tFALSE\t/\tTRUE\t0\tsteamLoginSecure\t" + login + end + "\n",
        testNow);
    ASSERT_TRUE(load.ok()) << load.error().text;
    EXPECT_EQ(load->sessionId, "N1");
    // The expected header is built from load->sessionId rather than from "N1", which ties the two
    // values to each other.
    EXPECT_EQ(load->jar->headerFor(kHost, kOrderPath, true),
              "sessionid=" + load->sessionId + "; steamLoginSecure=" + login);
  }
}

TEST(Session, LoginExpiredText) {
  // The last field, here 8 * 3600, does not shift the time shown: 09:05:07 goes into the text as
  // it is.
  EXPECT_EQ(loginExpiredText(util::LocalTime{2025, 3, 1, 9, 5, 7, 8 * 3600}),
            "登录已于 2025-03-01 09:05:07 过期，请在浏览器中重新登录 Steam 社区并重新导出 "
            "cookies.txt");
  EXPECT_EQ(loginExpiredText(util::LocalTime{2024, 12, 31, 23, 59, 59, 0}),
            "登录已于 2024-12-31 23:59:59 过期，请在浏览器中重新登录 Steam 社区并重新导出 "
            "cookies.txt");
}

// Session::loadCookieFile against real files in a scratch working directory.
class LoadCookieFileTest : public testing::Test {
 protected:
  // The file is opened by its bare name, so the process has to stand in the scratch directory. The
  // old directory is kept because the working directory belongs to the whole process and later
  // tests need it back.
  void SetUp() override {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) != nullptr ? buf : "";
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Runs before the fixture's members are destroyed, so the process is out of the scratch
  // directory by the time dir_ goes.
  void TearDown() override { EXPECT_EQ(chdir(old_.c_str()), 0); }

  // Loads cookies.txt into the session; returns the line that stops the run, if any.
  std::string run(bool& goOn) {
    // Only success or the error text is passed on; warnings are dropped, so a login close to its
    // expiry does not disturb these tests.
    util::Result<std::vector<std::string>> st = session_.loadCookieFile("cookies.txt");
    goOn = st.ok();
    return st ? "" : st.error().text + "\n";
  }

  // One session lasts for the whole test, so a second run shows what a failed load leaves behind.
  Session session_;

  testsupport::ScratchDir dir_;
  std::string old_;
};

TEST_F(LoadCookieFileTest, MissingAndEmptyFile) {
  // Starts as true so that the check for false proves that run has set it.
  bool goOn = true;
  EXPECT_EQ(run(goOn), "cookies.txt数据为空，请检查\n");
  EXPECT_FALSE(goOn);
  dir_.write("cookies.txt", "");
  EXPECT_EQ(run(goOn), "cookies.txt数据为空，请检查\n");
  EXPECT_FALSE(goOn);
  EXPECT_EQ(session_.sessionId(), "");
}

// The same line, and a kind that tells a missing file from an empty one.
TEST_F(LoadCookieFileTest, MissingFileIsToldByItsKind) {
  auto kind = [this] {
    auto loaded = session_.loadCookieFile("cookies.txt");
    // A load that succeeds gives an empty optional, which equals no kind, so an unexpected success
    // fails the comparison.
    return loaded ? std::optional<util::ErrorKind>() : loaded.error().kind;
  };
  EXPECT_EQ(kind(), util::ErrorKind::notFound);
  // A good file under a doubled extension is not picked up in place of the missing one.
  dir_.write("cookies.txt.txt", jsonCookies(loginValue(std::time(nullptr) + 86400)));
  EXPECT_EQ(kind(), util::ErrorKind::notFound);
  dir_.write("cookies.txt", " \n");
  EXPECT_EQ(kind(), util::ErrorKind::other);
}

TEST_F(LoadCookieFileTest, StoppedLoadLeavesTheSessionAsItWas) {
  dir_.write("cookies.txt", jsonCookies(loginValue(std::time(nullptr) + 3600)));
  bool goOn = false;
  ASSERT_EQ(run(goOn), "");
  // Three different reasons to stop: the wrong site, no login cookie, and a login that ended a
  // minute ago. The last two carry S9, which would show up as the session id if a failed load had
  // replaced anything.
  for (const std::string& text :
       {std::string(R"([{"domain":".store.steampowered.com","name":"sessionid","value":"x"}])"),
        std::string(R"([{"domain":"steamcommunity.com","name":"sessionid","value":"S9"}])"),
        jsonCookies(loginValue(std::time(nullptr) - 60), "S9")}) {
    dir_.write("cookies.txt", text);
    EXPECT_NE(run(goOn), "");
    EXPECT_FALSE(goOn);
    EXPECT_EQ(session_.sessionId(), "S1");
    // The two cookies of the first, successful load.
    EXPECT_EQ(session_.client().cookieJar()->size(), 2u);
  }
}

TEST_F(LoadCookieFileTest, LoadsAndInstallsTheJar) {
  // The flags are set against expectation: the login cookie says it is not secure, and the session
  // id has an expirationDate long past. The session id is still sent, so that date does not drop
  // it.
  dir_.write("cookies.txt", R"([{"domain":"steamcommunity.com","name":"sessionid","value":"abc",
                                  "path":"/","expirationDate":1,"secure":true},
                                 {"domain":"steamcommunity.com","name":"steamLoginSecure",
                                  "value":"76561%7C%7Ctoken","path":"/","secure":false},
                                 {"domain":"steamcommunity.com","name":"timezoneOffset",
                                  "value":"28800,0","path":"/"},
                                 {"domain":"steamcommunity.com","name":"marked",
                                  "value":"1","path":"/","secure":true}])");
  bool goOn = false;
  EXPECT_EQ(run(goOn), "");
  EXPECT_TRUE(goOn);
  EXPECT_EQ(session_.sessionId(), "abc");
  EXPECT_EQ(sent(*session_.client().cookieJar()),
            "sessionid=abc steamLoginSecure=76561%7C%7Ctoken timezoneOffset=28800,0 marked=1");
  // Without TLS only the cookie that is neither marked secure nor a login cookie goes, whatever
  // the file says about the login cookies.
  std::vector<CookieJar::Pair> plain = session_.client().cookieJar()->cookiesFor(kHost, "/", false);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].name, "timezoneOffset");
}

// A name that cannot be sent, the first one included, drops only its own cookie: the Cookie
// header carries the rest whole. The warning names the place, and it also comes before the
// line that stops the run when the dropped cookie was a login cookie.
TEST(Session, CookieNamesThatCannotBeSent) {
  const std::string login = loginValue(testNow + 3600);
  util::Result<CookieLoad> load = loadCookies(
      R"([{"name":"first\u0000name","value":"secretV"},{"name":"sessionid","value":"S1"},)"
      R"({"name":"steamLoginSecure","value":")" +
          login + R"("}])",
      testNow);
  ASSERT_TRUE(load.ok()) << load.error().text;
  EXPECT_EQ(load->jar->headerFor(kHost, kOrderPath, true),
            "sessionid=S1; steamLoginSecure=" + login);
  // The place is counted from 1, and the text repeats neither the name nor the value of the
  // dropped cookie.
  EXPECT_EQ(load->warnings,
            std::vector<std::string>{"cookies.txt中第1个Cookie的名称含有分号、等号或控制字符，"
                                     "无法发送，已忽略该Cookie"});

  load = loadCookies(R"([{"name":"sessionid","value":"S1"},)"
                     R"({"name":"steamLogin;Secure","value":"secretV"}])",
                     testNow);
  ASSERT_FALSE(load.ok());
  // The warning comes first, then a line break, then the message about the missing login cookie,
  // all in one error text, because a failed load returns no CookieLoad to hold warnings.
  EXPECT_EQ(load.error().text.rfind("cookies.txt中第2个Cookie的名称含有分号、等号或控制字符，"
                                    "无法发送，已忽略该Cookie\ncookies.txt中缺少",
                                    0),
            0u)
      << load.error().text;
  EXPECT_EQ(load.error().text.find("secretV"), std::string::npos);
}

// A value that loses bytes when sent (here a quote and a byte outside printable ASCII) is warned
// about once, as the file is loaded, by the cookie's name and the count, never its bytes; sending
// it prints nothing.
TEST(Session, CookieValueThatCannotBeSentWhole) {
  const std::string login = loginValue(testNow + 3600);
  util::Result<CookieLoad> load =
      loadCookies(R"([{"name":"pref","value":"a\"b\u00e9c"},{"name":"sessionid","value":"S1"},)"
                  R"({"name":"steamLoginSecure","value":")" +
                      login + R"("}])",
                  testNow);
  ASSERT_TRUE(load.ok()) << load.error().text;
  // The 3 bytes are one for the quote and two for U+00E9 in UTF-8; what remains of the value is
  // "abc".
  EXPECT_EQ(load->warnings,
            std::vector<std::string>{"cookies.txt 中 cookie \"pref\" 的值有 3 个字节无法放进 "
                                     "Cookie 请求头，发送时将略去这些字节"});
  // Capturing starts after the load, so only output from headerFor itself would be seen.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const std::string header = load->jar->headerFor(kHost, kOrderPath, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(header.rfind("pref=abc; sessionid=S1", 0), 0u) << header;
}

}  // namespace
}  // namespace market
