// The HTTP client through a proxy, against the stand-in's CONNECT proxy: the proxy settings hand
// over, never a variable of the client's own, and a host the bypass variable names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "client_test_util.h"
#include "market/client.h"
#include "support/standin.h"

namespace market {
namespace {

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

}  // namespace
}  // namespace market
