// The time limit of one request and the progress the client reports while it waits, against the
// stand-in over HTTP/1.1 and HTTP/2.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "market/client.h"
#include "support/standin.h"

namespace market {
namespace {

using std::chrono::milliseconds;

// A request's own limit ends a reply that is slow to come, its redirects included; a reply
// within the limit, or within the default one, comes. The progress hook hears of every exchange
// under one number, counting down from its limit.
TEST(ClientTimeLimit, EndsTheExchangeAtTheRequestsOwnLimit) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  struct Case {
    std::string label;
    std::string script;
    std::optional<milliseconds> limit;  // nothing: the default
    std::string path;
    bool timesOut;
    std::string finalPath;
  };
  const std::vector<Case> cases{
      {"a reply slower than the limit",
       R"({"default":{"status":200,"body":"late","delayMs":30000}})", milliseconds(800), "/a", true,
       "/a"},
      {"the limit covers the redirects",
       R"({"paths":{"/a":{"status":302,"headers":[["Location","/b"]],"delayMs":300},)"
       R"("/b":{"status":200,"body":"late","delayMs":30000}}})",
       milliseconds(1500), "/a", true, "/b"},
      {"a reply within the limit", R"({"default":{"status":200,"body":"ok","delayMs":300}})",
       milliseconds(5000), "/a", false, "/a"},
      {"the default limit outlasts a short one",
       R"({"default":{"status":200,"body":"ok","delayMs":1500}})", std::nullopt, "/a", false, "/a"},
  };
  for (const char* alpn : {"http/1.1", "h2"}) {
    SCOPED_TRACE(alpn);
    testsupport::StandIn standIn(testsupport::StandInOptions(alpn, false, 120));
    ASSERT_EQ(standIn.failure(), "");
    Client client;
    client.setCaFileForTesting(standIn.caFile());
    client.setConnectToForTesting(standIn.connectTo());
    std::vector<RequestProgress> reports;
    client.setProgressHook([&](const RequestProgress& p) { reports.push_back(p); });
    std::uint64_t lastExchange = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      standIn.script(c.script);
      reports.clear();
      Request request = client.newRequest();
      if (c.limit) {
        request.setTimeLimit(*c.limit);
      }
      const Reply reply = request.get("https://steamcommunity.com" + c.path);
      EXPECT_EQ(reply.finalUrl, "https://steamcommunity.com" + c.finalPath);
      if (c.timesOut) {
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.failure, NetworkFailure::other) << reply.error->text;
        EXPECT_TRUE(reply.sent);
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.body, "");
      } else {
        ASSERT_FALSE(reply.error) << reply.error->text;
        EXPECT_EQ(reply.body, "ok");
      }
      ASSERT_FALSE(reports.empty());
      EXPECT_GT(reports.front().exchange, lastExchange);
      lastExchange = reports.front().exchange;
      milliseconds previous = c.limit.value_or(requestTimeLimit);
      for (const RequestProgress& p : reports) {
        EXPECT_EQ(p.exchange, lastExchange);
        EXPECT_LE(p.left, previous);
        EXPECT_GE(p.left, milliseconds(0));
        previous = p.left;
      }
    }
  }
}

}  // namespace
}  // namespace market
