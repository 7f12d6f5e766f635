// The HTTP client's redirects against the stand-in: the codes it follows, the ten requests at
// most, the login page not followed, and the places off the market's site refused.
#include <gtest/gtest.h>

#include "client_test_util.h"
#include "market/client.h"
#include "support/standin.h"

namespace market {
namespace {

TEST_P(ClientTest, RedirectCodes) {
  struct Case {
    int status;
    std::string method;  // of the second request
    bool body;
  };
  for (const Case& c : std::vector<Case>{{301, "GET", false},
                                         {302, "GET", false},
                                         {303, "GET", false},
                                         {307, "POST", true},
                                         {308, "POST", true}}) {
    StandIn standIn{StandInOptions{GetParam(), false, 60}};
    ASSERT_EQ(standIn.failure(), "");
    auto client = clientFor(standIn);
    client->setCookieJar(jarWith({cookie("file", "1")}));
    standIn.script(R"({"paths":{"/market/createbuyorder/":{"status":)" + std::to_string(c.status) +
                   R"(,"headers":[["Location","/next?x=1"]],"setCookie":["hop=2; Path=/next"]},
                       "/next":{"status":200,"body":"done"}}})");
    Request r = orderRequest(*client);
    Reply reply = r.post(endpoint);
    ASSERT_FALSE(reply.error) << c.status;
    EXPECT_EQ(reply.body, "done");
    std::vector<LoggedRequest> log = standIn.marketRequests();
    ASSERT_EQ(log.size(), 2u) << c.status;
    EXPECT_EQ(log[1].method, c.method) << c.status;
    EXPECT_EQ(log[1].url, "/next?x=1");
    EXPECT_EQ(log[1].body.empty(), !c.body) << c.status;
    EXPECT_EQ(log[1].body, c.body ? log[0].body : "");
    EXPECT_EQ(log[1].values("Content-Type").empty(), !c.body) << c.status;
    EXPECT_EQ(log[1].values("Content-Length").empty(), !c.body) << c.status;
    // The cookie set by the redirect reply goes with the next hop, longer path first.
    EXPECT_EQ(log[0].values("Cookie"), std::vector<std::string>{"file=1"});
    EXPECT_EQ(log[1].values("Cookie"), std::vector<std::string>{"hop=2; file=1"}) << c.status;
    EXPECT_EQ(log[1].values("Referer"), log[0].values("Referer"));
  }
}

TEST_P(ClientTest, TenRequestsAtMost) {
  standIn_.script(R"({"default":{"status":302,"headers":[["Location","/again"]]}})");
  Request r = client_->newRequest();
  Reply reply = r.post(endpoint);
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->text,
            "Post \"https://steamcommunity.com/again\": stopped after 10 redirects");
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(standIn_.marketRequests().size(), 10u);

  // Nine redirects and a reply: fine.
  StandIn nine{StandInOptions{GetParam(), false, 60}};
  auto client = clientFor(nine);
  std::string sequence;
  for (int i = 0; i < 9; ++i) {
    sequence += R"({"status":301,"headers":[["Location","/hop"]]},)";
  }
  nine.script(R"({"sequence":[)" + sequence + R"({"status":200,"body":"tenth"}]})");
  Request r2 = client->newRequest();
  Reply ok = r2.post(endpoint);
  ASSERT_FALSE(ok.error) << ok.error->text;
  EXPECT_EQ(ok.body, "tenth");
}

TEST_P(ClientTest, LoginRedirectIsNotFollowed) {
  for (const std::string location :
       {"/login/home/?goto=market%2Fmylistings", "https://steamcommunity.com/login",
        "https://steamcommunity.com/login/home/"}) {
    StandIn standIn{StandInOptions{GetParam(), false, 60}};
    ASSERT_EQ(standIn.failure(), "");
    auto client = clientFor(standIn);
    standIn.script(R"({"default":{"status":302,"body":"moved","headers":[["Location",")" +
                   location + R"("]],"setCookie":["steamCountry=CN; Path=/"]}})");
    Reply reply = orderRequest(*client).post(endpoint);
    ASSERT_FALSE(reply.error) << reply.error->text;
    EXPECT_TRUE(reply.loginRedirect) << location;
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.body, "moved");
    EXPECT_EQ(reply.finalUrl, endpoint);
    EXPECT_TRUE(reply.sent);
    EXPECT_EQ(standIn.marketRequests().size(), 1u) << location;
    // The redirecting reply's cookies are kept all the same.
    EXPECT_EQ(client->cookieJar()->size(), 1u);
  }
  // Paths that merely contain "login" are followed.
  standIn_.script(R"({"paths":{"/market/createbuyorder/":{"status":302,
                                 "headers":[["Location","/market/login"]]}},
                      "default":{"status":200,"body":"ok"}})");
  Reply followed = orderRequest(*client_).post(endpoint);
  ASSERT_FALSE(followed.error) << followed.error->text;
  EXPECT_FALSE(followed.loginRedirect);
  EXPECT_EQ(followed.body, "ok");
  EXPECT_EQ(followed.finalUrl, "https://steamcommunity.com/market/login");
}

// A redirect that leaves https://steamcommunity.com ends the exchange: nothing goes there, not
// the form, not a cookie. The other places are mapped to 127.0.0.1 too (plain http to the
// stand-in's proxy port, which logs any request it gets), so a redirect followed by mistake
// shows in the logs instead of leaving the machine.
TEST_P(ClientTest, RedirectsOffTheSiteAreNotFollowed) {
  struct Case {
    int status;
    std::string location;
    std::string reason;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {307, "http://steamcommunity.com/market/createbuyorder/", "重定向到了非 https 地址"},
      {301, "http://steamcommunity.com/market/", "重定向到了非 https 地址"},
      {307, "https://other.example/market/createbuyorder/", "重定向到了其他网站"},
      {302, "https://other.example/done", "重定向到了其他网站"},
      {308, "//other.example/x", "重定向到了其他网站"},
      {303, "https://steamcommunity.com.other.example/", "重定向到了其他网站"},
      {307, "https://steamcommunity.com:8443/market/createbuyorder/", "重定向到了其他端口"},
  };
  for (const Case& c : cases) {
    StandIn standIn{StandInOptions{GetParam(), true, 60}};
    ASSERT_EQ(standIn.failure(), "");
    auto client = clientFor(standIn);
    const std::string port = std::to_string(standIn.port());
    client->setConnectToForTesting(standIn.connectTo() + ",steamcommunity.com:80:127.0.0.1:" +
                                   std::to_string(standIn.proxyPort()) +
                                   ",other.example:443:127.0.0.1:" + port +
                                   ",steamcommunity.com.other.example:443:127.0.0.1:" + port +
                                   ",steamcommunity.com:8443:127.0.0.1:" + port);
    client->setCookieJar(jarWith({cookie("sessionid", "S1"), cookie("steamLoginSecure", "L1")}));
    standIn.script(R"({"paths":{"/market/createbuyorder/":{"status":)" + std::to_string(c.status) +
                   R"(,"headers":[["Location",")" + c.location +
                   R"("]],"body":"moved"}},"default":{"status":200,"body":"followed"}})");
    Reply reply = orderRequest(*client).post(endpoint);
    ASSERT_TRUE(reply.error) << c.location;
    EXPECT_EQ(reply.error->text.rfind("Post \"" + endpoint + "\": ", 0), 0u) << reply.error->text;
    EXPECT_NE(reply.error->text.find(c.reason), std::string::npos) << reply.error->text;
    EXPECT_TRUE(reply.sent) << c.location;
    EXPECT_FALSE(reply.loginRedirect);
    EXPECT_TRUE(reply.offSiteRedirect);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.finalUrl, endpoint);
    EXPECT_EQ(standIn.requests().size(), 1u) << c.location;  // proxy-port requests included
  }
  // Within the site, in any letter case and with the port written out, it is followed.
  standIn_.script(R"({"paths":{"/market/createbuyorder/":{"status":307,
                        "headers":[["Location","HTTPS://SteamCommunity.COM:443/next"]]}},
                      "default":{"status":200,"body":"followed"}})");
  Reply followed = orderRequest(*client_).post(endpoint);
  ASSERT_FALSE(followed.error) << followed.error->text;
  EXPECT_EQ(followed.body, "followed");
  EXPECT_EQ(standIn_.marketRequests().size(), 2u);
}

// The reason for each kind of redirect target, resolved against the redirecting request.
TEST(Client, RedirectRefusal) {
  const std::string base = "https://steamcommunity.com/market/createbuyorder/";
  struct Case {
    std::string location;
    std::string reason;  // the start of the reason; "" = followed
  };
  const std::vector<Case> cases = {
      {"/market/mylistings/", ""},
      {"next", ""},
      {"https://steamcommunity.com/x", ""},
      {"https://STEAMCOMMUNITY.com:443/x", ""},
      {"?a=1", ""},
      {"http://steamcommunity.com/x", "重定向到了非 https 地址 \"http://steamcommunity.com/x\""},
      {"ftp://steamcommunity.com/x", "重定向到了非 https 地址"},
      {"https://steamcommunity.co/x", "重定向到了其他网站"},
      {"https://evil.example/steamcommunity.com", "重定向到了其他网站"},
      {"https://steamcommunity.com@evil.example/", "重定向到了其他网站"},
      {"https://127.0.0.1/", "重定向到了其他网站"},
      {"https://steamcommunity.com:444/", "重定向到了其他端口"},
      {"https://steamcommunity.com:80/", "重定向到了其他端口"},
      {"http://[::1", "failed to parse Location header"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> reason = redirectRefusal(c.location, base);
    if (c.reason.empty()) {
      EXPECT_FALSE(reason) << c.location << ": " << *reason;
    } else {
      ASSERT_TRUE(reason) << c.location;
      EXPECT_EQ(reason->rfind(c.reason, 0), 0u) << c.location << ": " << *reason;
    }
  }
}

}  // namespace
}  // namespace market
