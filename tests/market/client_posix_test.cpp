#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "market/client.h"
#include "support/silent_port.h"
#include "support/standin.h"

namespace market {
namespace {

using testsupport::LoggedRequest;
using testsupport::StandIn;
using testsupport::StandInOptions;

const std::string endpoint = "https://steamcommunity.com/market/createbuyorder/";

std::string names(const LoggedRequest& r) {
  std::string out;
  for (const auto& [name, value] : r.headers) {
    out += name + "\n";
  }
  return out;
}

// A client pointed at the stand-in; the environment's proxy variables cleared first.
std::unique_ptr<Client> clientFor(const StandIn& standIn) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  auto client = std::make_unique<Client>();
  client->setCaFileForTesting(standIn.caFile());
  client->setConnectToForTesting(standIn.connectTo());
  return client;
}

// The buy-order request's headers and form, as the order code sets them.
Request orderRequest(Client& client) {
  Request r = client.newRequest();
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"accept", "*/*"},
      {"accept-language", "zh-CN,zh;q=0.9"},
      {"cache-control", "no-cache"},
      {"pragma", "no-cache"},
      {"sec-fetch-dest", "empty"},
      {"sec-fetch-mode", "cors"},
      {"sec-fetch-site", "same-origin"},
      {"user-agent", "Mozilla/5.0 UA"},
      {"Origin", "https://steamcommunity.com"},
      {"referer", "https://steamcommunity.com/market/listings/730/AK-47 | Redline \xE2\x98\x85"},
  };
  for (const auto& [name, value] : headers) {
    r.setHeader(name, value);
  }
  r.setFormField("sessionid", "");
  r.setFormField("market_hash_name", "AK-47 | Redline (Field-Tested) \xE2\x98\x85");
  r.setFormField("currency", "1");
  r.setFormField("price_total", "-15");
  return r;
}

std::shared_ptr<CookieJar> jarWith(std::vector<CookieSpec> cookies) {
  auto jar = std::make_shared<CookieJar>();
  jar->store("steamcommunity.com", "", cookies);
  return jar;
}

CookieSpec cookie(std::string name, std::string value, std::string path = "") {
  CookieSpec c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.path = std::move(path);
  return c;
}

// Every test runs over HTTP/1.1 and over HTTP/2.
class ClientTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(standIn_.failure(), "");
    client_ = clientFor(standIn_);
  }
  bool h2() const { return GetParam() == "h2"; }

  StandIn standIn_{StandInOptions{GetParam(), false, 120}};
  std::unique_ptr<Client> client_;
};

TEST_P(ClientTest, HeaderBlockAndBody) {
  client_->setCookieJar(jarWith({cookie("sessionid", "abc"), cookie("steamLoginSecure", "x y"),
                                 cookie("deep", "1", "/market/")}));
  standIn_.script(R"({"default":{"status":200,"body":"{\"success\":1}"}})");
  Request request = orderRequest(*client_);
  Reply reply = request.post(endpoint);
  ASSERT_FALSE(reply.error) << reply.error->text;
  EXPECT_EQ(reply.body, "{\"success\":1}");
  std::vector<LoggedRequest> log = standIn_.marketRequests();
  ASSERT_EQ(log.size(), 1u);
  const LoggedRequest& r = log[0];
  const std::string body =
      "currency=1&market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29+%E2%98%85&"
      "price_total=-15&sessionid=";
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "/market/createbuyorder/");
  const std::string referer =
      "https://steamcommunity.com/market/listings/730/AK-47 | Redline \xE2\x98\x85";
  if (!h2()) {
    EXPECT_EQ(r.alpn, "http/1.1");
    EXPECT_EQ(r.requestLine, "POST /market/createbuyorder/ HTTP/1.1");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "steamcommunity.com"},
        {"User-Agent", "Mozilla/5.0 UA"},
        {"Content-Length", std::to_string(body.size())},
        {"Accept", "*/*"},
        {"Accept-Language", "zh-CN,zh;q=0.9"},
        {"Cache-Control", "no-cache"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Cookie", "deep=1; sessionid=abc; steamLoginSecure=\"x y\""},
        {"Origin", "https://steamcommunity.com"},
        {"Pragma", "no-cache"},
        {"Referer", referer},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Accept-Encoding", "gzip"},
    };
    EXPECT_EQ(r.headers, expected);
  } else {
    EXPECT_EQ(r.alpn, "h2");
    EXPECT_EQ(r.httpVersion, "2.0");
    std::map<std::string, std::string> fields(r.headers.begin(), r.headers.end());
    const std::map<std::string, std::string> expected = {
        {":method", "POST"},
        {":path", "/market/createbuyorder/"},
        {":scheme", "https"},
        {":authority", "steamcommunity.com"},
        {"user-agent", "Mozilla/5.0 UA"},
        {"content-length", std::to_string(body.size())},
        {"accept", "*/*"},
        {"accept-language", "zh-CN,zh;q=0.9"},
        {"cache-control", "no-cache"},
        {"content-type", "application/x-www-form-urlencoded"},
        {"cookie", "deep=1; sessionid=abc; steamLoginSecure=\"x y\""},
        {"origin", "https://steamcommunity.com"},
        {"pragma", "no-cache"},
        {"referer", referer},
        {"sec-fetch-dest", "empty"},
        {"sec-fetch-mode", "cors"},
        {"sec-fetch-site", "same-origin"},
        {"accept-encoding", "gzip"},
    };
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(fields.size(), r.headers.size()) << names(r);
  }
}

TEST_P(ClientTest, HeaderValuesAndNames) {
  Request r = client_->newRequest();
  r.setHeader("x-custom-NAME", " \tline1\r\nline2 \t");
  r.setHeader("X-CUSTOM-name", "replaced\r\n");
  r.setHeader("accept-encoding", "identity");  // the caller's own: no gzip added
  EXPECT_EQ(r.headers().at("X-Custom-Name"), "replaced");
  r.setHeader("x-custom-name", " \tline1\r\nline2 \t");
  standIn_.script(R"({"default":{"status":404,"body":"not found"}})");
  Reply reply = r.post(endpoint);
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.body, "not found");  // a status code is no error
  LoggedRequest logged = standIn_.marketRequests().at(0);
  EXPECT_EQ(logged.values("X-Custom-Name"), std::vector<std::string>{"line1  line2"});
  EXPECT_EQ(logged.values("Accept-Encoding"), std::vector<std::string>{"identity"});
  EXPECT_TRUE(logged.values("Expect").empty());
  EXPECT_EQ(logged.values("Content-Length"), std::vector<std::string>{"0"});
}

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

TEST_P(ClientTest, GzipAndCharset) {
  standIn_.script(R"({"sequence":[
      {"status":200,"gzip":true,"body":"{\"buy_orderid\":\"1\"}",
       "headers":[["Content-Type","application/json"]]},
      {"status":200,"bodyBase64":"eyJtIjoi1tDOxCJ9","headers":[["Content-Type","text/html; charset=GBK"]]},
      {"status":200,"bodyBase64":"1tDOxA==","headers":[["Content-Type","application/octet-stream"]]}]})");
  EXPECT_EQ(client_->newRequest().post(endpoint).body, "{\"buy_orderid\":\"1\"}");
  EXPECT_EQ(client_->newRequest().post(endpoint).body, "{\"m\":\"\xE4\xB8\xAD\xE6\x96\x87\"}");
  EXPECT_EQ(client_->newRequest().post(endpoint).body, "\xD6\xD0\xCE\xC4");
}

TEST_P(ClientTest, ConnectionReused) {
  standIn_.script(R"({"default":{"status":200,"body":"ok"}})");
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(client_->newRequest().post(endpoint).error);
  }
  std::vector<LoggedRequest> log = standIn_.marketRequests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].connection, log[1].connection);
  EXPECT_EQ(log[0].connection, log[2].connection);
}

TEST_P(ClientTest, DroppedConnection) {
  standIn_.script(R"({"sequence":[{"drop":true},{"drop":true,"partial":"{\"part"}]})");
  Reply reply = client_->newRequest().post(endpoint);
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(
      reply.error->text.rfind("Post \"https://steamcommunity.com/market/createbuyorder/\": ", 0),
      0u)
      << reply.error->text;
  EXPECT_EQ(reply.body, "");
  // No retry.
  EXPECT_EQ(standIn_.marketRequests().size(), 1u);
  Reply partial = client_->newRequest().post(endpoint);
  ASSERT_TRUE(partial.error);
  EXPECT_EQ(partial.body, "{\"part");
}

TEST_P(ClientTest, ReplyStatusAndFinalUrl) {
  standIn_.script(R"({"paths":{"/market/createbuyorder/":{"status":302,
                                 "headers":[["Location","/market/next?a=1"]]},
                               "/market/next":{"status":404,"body":"gone"}}})");
  Reply reply = orderRequest(*client_).post(endpoint);
  ASSERT_FALSE(reply.error) << reply.error->text;
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "gone");
  EXPECT_EQ(reply.finalUrl, "https://steamcommunity.com/market/next?a=1");
  EXPECT_FALSE(reply.loginRedirect);
  EXPECT_TRUE(reply.sent);
}

TEST_P(ClientTest, GetWithoutBody) {
  client_->setCookieJar(jarWith({cookie("sessionid", "abc")}));
  standIn_.script(R"({"default":{"status":200,"gzip":true,"body":"{\"success\":true}",
                                 "headers":[["Content-Type","application/json"]]}})");
  Request r = orderRequest(*client_);  // its form is not sent
  Reply reply = r.get("https://steamcommunity.com/market/mylistings/?norender=1");
  ASSERT_FALSE(reply.error) << reply.error->text;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"success\":true}");
  EXPECT_TRUE(reply.sent);
  LoggedRequest logged = standIn_.marketRequests().at(0);
  EXPECT_EQ(logged.method, "GET");
  EXPECT_EQ(logged.url, "/market/mylistings/?norender=1");
  EXPECT_EQ(logged.body, "");
  EXPECT_TRUE(logged.values("Content-Type").empty());
  EXPECT_TRUE(logged.values("Content-Length").empty());
  EXPECT_EQ(logged.values("Cookie"), std::vector<std::string>{"sessionid=abc"});
  EXPECT_EQ(logged.values("Accept-Encoding"), std::vector<std::string>{"gzip"});

  // A transport failure of a GET is reported as such.
  standIn_.script(R"({"default":{"drop":true}})");
  Reply failed = client_->newRequest().get("https://steamcommunity.com/market/mylistings/");
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->text.rfind("Get \"https://steamcommunity.com/market/mylistings/\": ", 0),
            0u)
      << failed.error->text;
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

// Whether the request had gone out whole, for the ways an exchange can fail. Each failure
// closes the connection, so the next case starts on a fresh one.
TEST_P(ClientTest, SentTellsWhetherTheRequestWentOut) {
  struct Case {
    std::string name;
    std::string script;
    bool error;
    bool sent;
    long status;
  };
  const std::vector<Case> cases = {
      {"dropped before a reply", R"({"default":{"drop":true}})", true, true, 0},
      {"dropped in the body", R"({"default":{"drop":true,"partial":"{\"a"}})", true, true, 200},
      {"dropped after a 307", R"({"paths":{"/market/createbuyorder/":{"status":307,
                                             "headers":[["Location","/b"]]},
                                           "/b":{"drop":true}}})",
       true, true, 0},
      {"reply", R"({"default":{"status":500,"body":"x"}})", false, true, 500},
  };
  for (const Case& c : cases) {
    standIn_.script(c.script);
    Reply reply = orderRequest(*client_).post(endpoint);
    EXPECT_EQ(reply.error.has_value(), c.error) << c.name;
    EXPECT_EQ(reply.sent, c.sent) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name;
  }
}

// libcurl on its own sends a request again on a fresh connection when a reused one dies before
// the reply: never a POST that may have arrived, while a GET may go again.
TEST_P(ClientTest, NoSecondPostOnADeadReusedConnection) {
  standIn_.script(R"({"sequence":[{"status":200,"body":"first"},{"drop":true},
                                  {"status":200,"body":"third"}]})");
  ASSERT_FALSE(orderRequest(*client_).post(endpoint).error);
  Reply reply = orderRequest(*client_).post(endpoint);
  ASSERT_TRUE(reply.error);
  EXPECT_TRUE(reply.sent);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(standIn_.marketRequests().size(), 2u);
  EXPECT_EQ(reply.error->text.rfind("Post \"" + endpoint + "\": ", 0), 0u) << reply.error->text;

  if (h2()) {
    return;  // libcurl sends nothing again on a broken HTTP/2 stream
  }
  StandIn again{StandInOptions{GetParam(), false, 60}};
  ASSERT_EQ(again.failure(), "");
  auto client = clientFor(again);
  again.script(R"({"sequence":[{"status":200,"body":"first"},{"drop":true},
                               {"status":200,"body":"third"}]})");
  ASSERT_FALSE(client->newRequest().get(endpoint).error);
  Reply repeated = client->newRequest().get(endpoint);
  ASSERT_FALSE(repeated.error) << repeated.error->text;
  EXPECT_EQ(repeated.body, "third");
  EXPECT_EQ(again.marketRequests().size(), 3u);
}

std::vector<testsupport::MarketEvent> goaways(const StandIn& standIn) {
  std::vector<testsupport::MarketEvent> out;
  for (testsupport::MarketEvent& e : standIn.marketEvents()) {
    if (e.event == "goaway") {
      out.push_back(std::move(e));
    }
  }
  return out;
}

// An HTTP/2 server ends the connection with GOAWAY at the third request. When it names the stream
// before as the last one processed, the request goes again on a new connection and its reply
// is the one taken; when it names the request's own stream, the outcome is unclear: an error,
// sent, nothing sent again.
TEST(Client, GoawayOverHttp2) {
  for (bool processed : {false, true}) {
    StandIn standIn{StandInOptions{"h2", false, 60}};
    ASSERT_EQ(standIn.failure(), "");
    auto client = clientFor(standIn);
    standIn.script(std::string(R"({"goaway":{"afterRequests":3,"processed":)") +
                   (processed ? "true" : "false") + R"(},"default":{"status":200,"body":"ok"}})");
    std::vector<Reply> replies;
    for (int i = 0; i < 4; ++i) {
      Request r = client->newRequest();
      r.setFormField("n", std::to_string(i));
      replies.push_back(r.post(endpoint));
    }
    std::vector<std::string> bodies;
    std::vector<int> connections;
    for (const LoggedRequest& logged : standIn.marketRequests()) {
      bodies.push_back(logged.body);
      connections.push_back(logged.connection);
    }
    std::vector<testsupport::MarketEvent> events = goaways(standIn);
    ASSERT_EQ(events.size(), 1u) << processed;
    EXPECT_EQ(events[0].event, "goaway");
    if (!processed) {
      for (const Reply& reply : replies) {
        ASSERT_FALSE(reply.error) << reply.error->text;
        EXPECT_EQ(reply.body, "ok");
        EXPECT_TRUE(reply.sent);
      }
      EXPECT_EQ(events[0].fields["lastStreamId"], "3");
      EXPECT_EQ(events[0].fields["streamId"], "5");
      // The third request reached the model once, on the second connection.
      EXPECT_EQ(bodies, (std::vector<std::string>{"n=0", "n=1", "n=2", "n=3"}));
      ASSERT_EQ(connections.size(), 4u);
      EXPECT_EQ(connections[1], connections[0]);
      EXPECT_NE(connections[2], connections[1]);
      EXPECT_EQ(connections[3], connections[2]);
    } else {
      ASSERT_TRUE(replies[2].error);
      EXPECT_TRUE(replies[2].sent);
      EXPECT_EQ(replies[2].status, 0);
      EXPECT_EQ(events[0].fields["lastStreamId"], "5");
      EXPECT_EQ(bodies, (std::vector<std::string>{"n=0", "n=1", "n=2", "n=3"}));
      EXPECT_FALSE(replies[3].error);
    }
  }
}

// The stand-in frames its HTTP/2 replies as servers do, so the client resets no stream and a
// long run of requests stays on one connection.
TEST(Client, ManyRequestsOnOneHttp2Connection) {
  StandIn standIn{StandInOptions{"h2", false, 120}};
  ASSERT_EQ(standIn.failure(), "");
  auto client = clientFor(standIn);
  standIn.script(R"({"default":{"status":200,"body":"ok"}})");
  for (int i = 0; i < 1200; ++i) {
    Reply reply = client->newRequest().get(endpoint);
    ASSERT_FALSE(reply.error) << i << ": " << reply.error->text;
  }
  std::vector<LoggedRequest> log = standIn.marketRequests();
  ASSERT_EQ(log.size(), 1200u);
  EXPECT_EQ(log.front().connection, log.back().connection);
  EXPECT_EQ(log.back().httpVersion, "2.0");
  EXPECT_TRUE(standIn.marketEvents().empty());  // no GOAWAY, no stream reset by the client
}

TEST_P(ClientTest, AbortCheck) {
  // Asked before anything goes out: nothing is sent.
  client_->setAbortCheck([] { return true; });
  standIn_.script(R"({"default":{"status":200,"body":"ok"}})");
  Reply early = orderRequest(*client_).post(endpoint);
  ASSERT_TRUE(early.error);
  EXPECT_EQ(early.error->text, requestAbortedText);
  EXPECT_FALSE(early.sent);
  EXPECT_TRUE(standIn_.marketRequests().empty());

  // Asked while the reply is awaited: the request is out, no reply is taken.
  client_->setAbortCheck([this] { return !standIn_.marketRequests().empty(); });
  standIn_.script(R"({"default":{"status":200,"body":"late","delayMs":30000}})");
  Reply late = orderRequest(*client_).post(endpoint);
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error->text, requestAbortedText);
  EXPECT_TRUE(late.sent);
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.body, "");
  EXPECT_EQ(standIn_.marketRequests().size(), 1u);

  // An empty check never aborts, and the client goes on working.
  client_->setAbortCheck({});
  standIn_.script(R"({"default":{"status":200,"body":"ok"}})");
  Reply after = orderRequest(*client_).post(endpoint);
  ASSERT_FALSE(after.error) << after.error->text;
  EXPECT_EQ(after.body, "ok");
}

TEST_P(ClientTest, ReplyBodyLimit) {
  // Exactly the limit: taken whole.
  standIn_.script(R"({"default":{"status":200,"body":")" + std::string(maxReplyBytes, 'a') +
                  R"("}})");
  Reply full = client_->newRequest().get(endpoint);
  ASSERT_FALSE(full.error) << full.error->text;
  EXPECT_EQ(full.body.size(), maxReplyBytes);

  // One byte more, sent compressed to a few kilobytes: cut off while unpacking.
  standIn_.script(R"({"default":{"status":200,"gzip":true,"body":")" +
                  std::string(maxReplyBytes + 1, '0') + R"("}})");
  Reply bomb = client_->newRequest().get(endpoint);
  ASSERT_TRUE(bomb.error);
  EXPECT_NE(bomb.error->text.find("16 MiB"), std::string::npos) << bomb.error->text;
  EXPECT_EQ(bomb.error->text.rfind("Get \"" + endpoint + "\": ", 0), 0u) << bomb.error->text;
  EXPECT_EQ(bomb.body, "");
  EXPECT_EQ(bomb.status, 200);
}

TEST_P(ClientTest, SetCookieHeadersPerReply) {
  std::string cookies;
  for (size_t i = 0; i < maxSetCookiesPerReply + 10; ++i) {
    cookies += std::string(i == 0 ? "" : ",") + "\"c" + std::to_string(i) + "=v; Path=/\"";
  }
  standIn_.script(R"({"default":{"status":200,"setCookie":[)" + cookies + "]}}");
  ASSERT_FALSE(client_->newRequest().get(endpoint).error);
  std::shared_ptr<CookieJar> jar = client_->cookieJar();
  EXPECT_EQ(jar->size(), maxSetCookiesPerReply);
  std::vector<CookieJar::Pair> sent = jar->cookiesFor("steamcommunity.com", "/", true);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().name, "c0");
  EXPECT_EQ(sent.back().name, "c" + std::to_string(maxSetCookiesPerReply - 1));
}

INSTANTIATE_TEST_SUITE_P(Protocols, ClientTest, testing::Values("http/1.1", "h2"),
                         [](const testing::TestParamInfo<std::string>& p) {
                           return p.param == "h2" ? std::string("Http2") : std::string("Http11");
                         });

TEST(Client, RefusedConnection) {
  // A port that was free a moment ago: nobody listens there.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(s);
  for (const char* name : {"HTTPS_PROXY", "https_proxy"}) {
    unsetenv(name);
  }
  Client client;
  client.setConnectToForTesting("steamcommunity.com:443:127.0.0.1:" + std::to_string(port));
  Reply reply = client.newRequest().post(endpoint);
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.body, "");
  const std::string prefix = "Post \"https://steamcommunity.com/market/createbuyorder/\": ";
  EXPECT_EQ(reply.error->text.rfind(prefix, 0), 0u) << reply.error->text;
  EXPECT_GT(reply.error->text.size(), prefix.size());
  EXPECT_FALSE(reply.sent);
  EXPECT_EQ(reply.status, 0);
}

TEST(Client, UntrustedCertificateFails) {
  StandIn standIn;
  ASSERT_EQ(standIn.failure(), "");
  unsetenv("HTTPS_PROXY");
  unsetenv("https_proxy");
  Client client;  // the system's CAs only
  client.setConnectToForTesting(standIn.connectTo());
  Reply reply = client.newRequest().post(endpoint);
  ASSERT_TRUE(reply.error);
  EXPECT_FALSE(reply.sent);
  EXPECT_TRUE(standIn.marketRequests().empty());
}

TEST(Client, ThroughTheConnectProxy) {
  for (const std::string alpn : {"http/1.1", "h2"}) {
    StandIn standIn{StandInOptions{alpn, true, 60}};
    ASSERT_EQ(standIn.failure(), "");
    auto client = clientFor(standIn);
    ASSERT_TRUE(
        client->setConnection({Connection::Via::configProxy,
                               "http://127.0.0.1:" + std::to_string(standIn.proxyPort()), ""}));
    client->setCookieJar(jarWith({cookie("sessionid", "abc")}));
    standIn.script(R"({"default":{"status":200,"body":"via proxy"}})");
    Request r = orderRequest(*client);
    Reply reply = r.post(endpoint);
    ASSERT_FALSE(reply.error) << reply.error->text;
    EXPECT_EQ(reply.body, "via proxy");
    std::vector<LoggedRequest> log = standIn.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].proxy);
    EXPECT_EQ(log[0].method, "CONNECT");
    EXPECT_EQ(log[0].url, "127.0.0.1:" + std::to_string(standIn.port()));
    // The market's headers and cookies stay inside the tunnel.
    EXPECT_TRUE(log[0].values("Cookie").empty());
    EXPECT_TRUE(log[0].values("Referer").empty());
    EXPECT_FALSE(log[1].proxy);
    EXPECT_EQ(log[1].alpn, alpn);
    EXPECT_EQ(log[1].values("Cookie"), std::vector<std::string>{"sessionid=abc"});

    // A reply lost inside the tunnel: the request was out, and it is not sent again.
    standIn.script(R"({"default":{"drop":true}})");
    Reply lost = orderRequest(*client).post(endpoint);
    ASSERT_TRUE(lost.error);
    EXPECT_TRUE(lost.sent);
    EXPECT_EQ(standIn.marketRequests().size(), 2u);
  }
}

// The proxy the environment names, as settings hand it over: the client reads no variable of
// its own, so one that is set while the client connects directly changes nothing.
TEST(Client, EnvironmentProxyAndFixedProxy) {
  StandIn standIn{StandInOptions{"h2,http/1.1", true, 60}};
  ASSERT_EQ(standIn.failure(), "");
  standIn.script(R"({"default":{"status":200,"body":"ok"}})");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(standIn.proxyPort());
  setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  setenv("NO_PROXY", "steamcommunity.com", 1);
  Client client;
  client.setCaFileForTesting(standIn.caFile());
  client.setConnectToForTesting(standIn.connectTo());
  ASSERT_FALSE(client.newRequest().post(endpoint).error);  // direct, whatever the variables say
  unsetenv("HTTPS_PROXY");
  unsetenv("NO_PROXY");
  ASSERT_EQ(standIn.requests().size(), 1u);
  EXPECT_FALSE(standIn.requests()[0].proxy);
  const Connection environment{Connection::Via::environmentProxy, proxy, ""};
  ASSERT_TRUE(client.setConnection(environment));
  EXPECT_EQ(client.connection(), environment);
  ASSERT_FALSE(client.newRequest().post(endpoint).error);
  ASSERT_EQ(standIn.requests().size(), 3u);
  EXPECT_TRUE(standIn.requests()[1].proxy);

  // A text that does not parse is told in the error, nothing is printed, and the connection
  // stays.
  testing::internal::CaptureStdout();
  util::Status bad = client.setConnection({Connection::Via::configProxy, "http://[::1", ""});
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(bad);
  EXPECT_EQ(printed, "");
  EXPECT_NE(bad.error().text.find("\"http://[::1\""), std::string::npos) << bad.error().text;
  EXPECT_EQ(client.connection(), environment);
  ASSERT_FALSE(client.newRequest().post(endpoint).error);
  std::vector<LoggedRequest> log = standIn.requests();
  ASSERT_EQ(log.size(), 4u);  // the same tunnel carries the next request
  EXPECT_FALSE(log[3].proxy);

  // A fixed proxy whose port is out of range is still the user's proxy: the request fails.
  ASSERT_TRUE(client.setConnection({Connection::Via::configProxy, "http://127.0.0.1:70000", ""}));
  Reply reply = client.newRequest().post(endpoint);
  ASSERT_TRUE(reply.error);
  EXPECT_FALSE(reply.sent);
  EXPECT_EQ(standIn.requests().size(), 4u);
}

TEST(Client, NoProxyVariableExcludesTheHost) {
  StandIn standIn{StandInOptions{"h2,http/1.1", true, 60}};
  ASSERT_EQ(standIn.failure(), "");
  standIn.script(R"({"default":{"status":200,"body":"ok"}})");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(standIn.proxyPort());
  Client client;
  ASSERT_TRUE(
      client.setConnection({Connection::Via::environmentProxy, proxy, "steamcommunity.com"}));
  client.setCaFileForTesting(standIn.caFile());
  client.setConnectToForTesting(standIn.connectTo());
  ASSERT_FALSE(client.newRequest().post(endpoint).error);
  ASSERT_EQ(standIn.requests().size(), 1u);
  EXPECT_FALSE(standIn.requests()[0].proxy);
}

// A port on 127.0.0.1 that was free a moment ago: nobody listens there.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

using testsupport::SilentPort;

// The cause of a failure below HTTP comes from libcurl's code, never from its text.
TEST(Client, NetworkFailureTellsItsCause) {
  StandIn standIn;
  ASSERT_EQ(standIn.failure(), "");
  standIn.script(R"({"default":{"status":500,"body":"oops"}})");
  const std::string closed = std::to_string(freePort());
  using Via = Connection::Via;
  struct Case {
    std::string label;
    Connection connection;
    std::string connectTo;  // "" for the stand-in's
    bool trusted;           // the stand-in's certificate authority is trusted
    NetworkFailure want;
  };
  const Case cases[] = {
      {"the proxy refuses",
       {Via::configProxy, "http://127.0.0.1:" + closed, ""},
       "",
       true,
       NetworkFailure::proxyRefused},
      {"the environment's proxy refuses",
       {Via::environmentProxy, "127.0.0.1:" + closed, ""},
       "",
       true,
       NetworkFailure::proxyRefused},
      {"the market refuses, directly",
       {},
       "steamcommunity.com:443:127.0.0.1:" + closed,
       true,
       NetworkFailure::other},
      {"the proxy's name does not resolve",
       {Via::configProxy, "http://nonexistent.invalid:8080", ""},
       "",
       true,
       NetworkFailure::nameNotResolved},
      {"the market's name does not resolve",
       {},
       "steamcommunity.com:443:nonexistent.invalid:443",
       true,
       NetworkFailure::nameNotResolved},
      {"the certificate is not trusted", {}, "", false, NetworkFailure::tlsFailed},
      {"an HTTP error is a reply", {}, "", true, NetworkFailure::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto client = std::make_unique<Client>();
    if (c.trusted) {
      client->setCaFileForTesting(standIn.caFile());
    }
    client->setConnectToForTesting(c.connectTo.empty() ? standIn.connectTo() : c.connectTo);
    ASSERT_TRUE(client->setConnection(c.connection));
    Reply reply = client->newRequest().post(endpoint);
    EXPECT_EQ(reply.failure, c.want) << (reply.error ? reply.error->text : "no error");
    EXPECT_EQ(reply.error.has_value(), c.want != NetworkFailure::none);
    EXPECT_EQ(reply.sent, c.want == NetworkFailure::none);  // only the reply's request went out
  }

  // An abort is no network failure.
  Client client;
  client.setConnectToForTesting("steamcommunity.com:443:127.0.0.1:" + closed);
  client.setAbortCheck([] { return true; });
  Reply aborted = client.newRequest().post(endpoint);
  ASSERT_TRUE(aborted.error);
  EXPECT_EQ(aborted.error->kind, util::ErrorKind::aborted);
  EXPECT_EQ(aborted.failure, NetworkFailure::none);
}

// A connection that is not ready after a while calls the hook once; the request goes on to its
// own time limit (the TLS handshake's ten seconds), a connection timeout.
TEST(Client, SlowConnectionCallsTheHookOnce) {
  SilentPort silent;
  Client client;
  client.setConnectToForTesting("steamcommunity.com:443:127.0.0.1:" +
                                std::to_string(silent.port()));
  int calls = 0;
  std::chrono::steady_clock::duration calledAfter{};
  const auto start = std::chrono::steady_clock::now();
  client.setSlowConnectHook(std::chrono::milliseconds(300), [&] {
    ++calls;
    calledAfter = std::chrono::steady_clock::now() - start;
  });
  Reply reply = client.newRequest().post(endpoint);
  EXPECT_EQ(calls, 1);
  EXPECT_GE(calledAfter, std::chrono::milliseconds(300));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.failure, NetworkFailure::connectTimeout) << reply.error->text;
  EXPECT_FALSE(reply.sent);

  // A connection that is ready at once never calls it.
  StandIn standIn;
  ASSERT_EQ(standIn.failure(), "");
  standIn.script(R"({"default":{"status":200,"body":"ok"}})");
  auto fast = clientFor(standIn);
  fast->setSlowConnectHook(std::chrono::milliseconds(3000), [&] { ++calls; });
  ASSERT_FALSE(fast->newRequest().post(endpoint).error);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace market
