#include "market/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scratch.h"

namespace market {
namespace {

const std::string kHost = "steamcommunity.com";
const std::string kOrderPath = "/market/createbuyorder/";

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
  EXPECT_EQ(session.sessionId(), "");
  EXPECT_EQ(session.client().cookieJar()->size(), 0u);
}

TEST(Session, StopMessages) {
  EXPECT_EQ(loadCookies("").stopMessage, "cookies.txt数据为空，请检查");
  const std::string wrongSite =
      "cookies导出的域名是store.steampowered.com，应该从https://steamcommunity.com导出";
  EXPECT_EQ(loadCookies(R"([{"domain":"store.steampowered.com","name":"a"}])").stopMessage,
            wrongSite);
  // Anywhere in the text, a value included.
  EXPECT_EQ(loadCookies(R"([{"name":"a","value":"see store.steampowered.com/x"}])").stopMessage,
            wrongSite);
  EXPECT_EQ(loadCookies(" ").stopMessage, "");
}

TEST(Session, CookieFileCases) {
  struct Case {
    std::string label;
    std::string text;
    std::string sent;  // what goes with a buy order
    std::string sessionId;
  };
  const std::vector<Case> cases = {
      {"array", R"([{"domain":"steamcommunity.com","name":"a","value":"1","path":"/"},
                    {"domain":".steamcommunity.com","name":"sessionid","value":"S1","path":"/"}])",
       "a=1 sessionid=S1", "S1"},
      {"single object", R"({"name":"sessionid","value":"one"})", "sessionid=one", "one"},
      {"byte-order mark", "\xEF\xBB\xBF[{\"name\":\"sessionid\",\"value\":\"x\"}]", "", ""},
      {"comment line", "# cookies\n[{\"name\":\"sessionid\",\"value\":\"x\"}]", "", ""},
      {"tab-separated", "steamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\tx\n", "", ""},
      {"two session ids", R"([{"name":"sessionid","value":"first"},
                              {"name":"sessionid","value":"second","path":"/market"}])",
       "sessionid=second sessionid=first", "second"},
      {"letter case", R"([{"name":"SessionID","value":"x"}])", "SessionID=x", ""},
      {"number value", R"([{"name":"n","value":12345},{"name":"t","value":true}])", "n= t=", ""},
      {"duplicate member", R"([{"name":"a","value":"1","value":"2","name":"b"}])", "a=1", ""},
      {"escapes", R"([{"name":"a","value":"x\u0041\"y"}])", "a=xA\"y", ""},
      {"same cookie twice",
       R"([{"name":"a","value":"old"},{"name":"b","value":"2"},{"name":"a","value":"new"}])",
       "a=new b=2", ""},
      {"other sites",
       R"([{"domain":"help.steamcommunity.com","name":"below"},
           {"domain":"example.com","name":"other"},
           {"domain":"steamcommunity.com.","name":"dot"},
           {"domain":"STEAMCOMMUNITY.COM","name":"upper","value":"u"}])",
       "upper=u", ""},
      {"paths", R"([{"name":"root"},{"name":"rel","path":"market"},
                    {"name":"deep","path":"/market/createbuyorder/"},
                    {"name":"branch","path":"/profiles/"}])",
       "deep= root= rel=", ""},
      {"null", "null", "", ""},
  };
  for (const Case& c : cases) {
    CookieLoad load = loadCookies(c.text);
    ASSERT_EQ(load.stopMessage, "") << c.label;
    ASSERT_TRUE(load.jar) << c.label;
    EXPECT_EQ(sent(*load.jar), c.sent) << c.label;
    EXPECT_EQ(load.sessionId, c.sessionId) << c.label;
  }
}

TEST(Session, HostOnlyAndDomainCookies) {
  CookieLoad load = loadCookies(R"([{"name":"hostonly"},{"domain":"steamcommunity.com","name":"d1"},
                                    {"domain":".steamcommunity.com","name":"d2"}])");
  EXPECT_EQ(sent(*load.jar), "hostonly= d1= d2=");
  EXPECT_EQ(sent(*load.jar, "help.steamcommunity.com"), "d1= d2=");
}

// setClient against real files in a scratch working directory.
class LoadCookieFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) != nullptr ? buf : "";
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(old_.c_str()), 0); }

  // Loads cookies.txt into the session; returns the line that stops the run, if any.
  std::string run(bool& goOn) {
    util::Status st = session_.loadCookieFile("cookies.txt");
    goOn = st.ok();
    return st ? "" : st.error().text + "\n";
  }

  Session session_;

  testsupport::ScratchDir dir_;
  std::string old_;
};

TEST_F(LoadCookieFileTest, MissingAndEmptyFile) {
  bool goOn = true;
  EXPECT_EQ(run(goOn), "cookies.txt数据为空，请检查\n");
  EXPECT_FALSE(goOn);
  dir_.write("cookies.txt", "");
  EXPECT_EQ(run(goOn), "cookies.txt数据为空，请检查\n");
  EXPECT_FALSE(goOn);
  EXPECT_EQ(session_.sessionId(), "");
}

TEST_F(LoadCookieFileTest, WrongSite) {
  dir_.write("cookies.txt",
             R"([{"domain":".store.steampowered.com","name":"sessionid","value":"x"}])");
  bool goOn = true;
  EXPECT_EQ(run(goOn),
            "cookies导出的域名是store.steampowered.com，应该从https://steamcommunity.com导出\n");
  EXPECT_FALSE(goOn);
  EXPECT_EQ(session_.sessionId(), "");
  EXPECT_EQ(session_.client().cookieJar()->size(), 0u);
}

TEST_F(LoadCookieFileTest, LoadsAndInstallsTheJar) {
  dir_.write("cookies.txt", R"([{"domain":"steamcommunity.com","name":"sessionid","value":"abc",
                                  "path":"/","expirationDate":1,"secure":true},
                                 {"domain":"steamcommunity.com","name":"steamLoginSecure",
                                  "value":"76561%7C%7Ctoken","path":"/"}])");
  bool goOn = false;
  EXPECT_EQ(run(goOn), "");
  EXPECT_TRUE(goOn);
  EXPECT_EQ(session_.sessionId(), "abc");
  EXPECT_EQ(sent(*session_.client().cookieJar()),
            "sessionid=abc steamLoginSecure=76561%7C%7Ctoken");
  // Not limited to secure connections, whatever the file says.
  EXPECT_EQ(session_.client().cookieJar()->cookiesFor(kHost, "/", false).size(), 2u);
}

TEST_F(LoadCookieFileTest, UnreadableTextLoadsNothingAndGoesOn) {
  dir_.write("cookies.txt", "\xEF\xBB\xBF[{\"name\":\"sessionid\",\"value\":\"x\"}]");
  bool goOn = false;
  EXPECT_EQ(run(goOn), "");
  EXPECT_TRUE(goOn);
  EXPECT_EQ(session_.sessionId(), "");
  EXPECT_EQ(session_.client().cookieJar()->size(), 0u);
}

}  // namespace
}  // namespace market
