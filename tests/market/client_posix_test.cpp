#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "market/client.h"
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
  EXPECT_TRUE(standIn.marketRequests().empty());
}

TEST(Client, ThroughTheConnectProxy) {
  for (const std::string alpn : {"http/1.1", "h2"}) {
    StandIn standIn{StandInOptions{alpn, true, 60}};
    ASSERT_EQ(standIn.failure(), "");
    auto client = clientFor(standIn);
    ASSERT_TRUE(client->setProxy("http://127.0.0.1:" + std::to_string(standIn.proxyPort())));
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
  }
}

TEST(Client, EnvironmentProxyAndFixedProxy) {
  StandIn standIn{StandInOptions{"h2,http/1.1", true, 60}};
  ASSERT_EQ(standIn.failure(), "");
  standIn.script(R"({"default":{"status":200,"body":"ok"}})");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(standIn.proxyPort());
  unsetenv("https_proxy");
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  setenv("HTTPS_PROXY", proxy.c_str(), 1);
  Client client;
  unsetenv("HTTPS_PROXY");
  client.setCaFileForTesting(standIn.caFile());
  client.setConnectToForTesting(standIn.connectTo());
  ASSERT_FALSE(client.newRequest().post(endpoint).error);
  ASSERT_EQ(standIn.requests().size(), 2u);
  EXPECT_TRUE(standIn.requests()[0].proxy);

  // A text that does not parse is reported and the proxy rule stays.
  testing::internal::CaptureStdout();
  util::Status bad = client.setProxy("http://[::1");
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(bad);
  EXPECT_EQ(printed, bad.error().text + "\n");
  EXPECT_NE(printed.find("\"http://[::1\""), std::string::npos) << printed;
  ASSERT_FALSE(client.newRequest().post(endpoint).error);
  std::vector<LoggedRequest> log = standIn.requests();
  ASSERT_EQ(log.size(), 3u);  // the same tunnel carries the second request
  EXPECT_FALSE(log[2].proxy);

  // A fixed proxy whose port is out of range is still the user's proxy: the request fails.
  ASSERT_TRUE(client.setProxy("http://127.0.0.1:70000"));
  Reply reply = client.newRequest().post(endpoint);
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(standIn.requests().size(), 3u);
}

TEST(Client, NoProxyVariableExcludesTheHost) {
  StandIn standIn{StandInOptions{"h2,http/1.1", true, 60}};
  ASSERT_EQ(standIn.failure(), "");
  standIn.script(R"({"default":{"status":200,"body":"ok"}})");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(standIn.proxyPort());
  unsetenv("HTTPS_PROXY");
  setenv("https_proxy", proxy.c_str(), 1);
  setenv("no_proxy", "steamcommunity.com", 1);
  Client client;
  unsetenv("https_proxy");
  unsetenv("no_proxy");
  client.setCaFileForTesting(standIn.caFile());
  client.setConnectToForTesting(standIn.connectTo());
  ASSERT_FALSE(client.newRequest().post(endpoint).error);
  ASSERT_EQ(standIn.requests().size(), 1u);
  EXPECT_FALSE(standIn.requests()[0].proxy);
}

}  // namespace
}  // namespace market
