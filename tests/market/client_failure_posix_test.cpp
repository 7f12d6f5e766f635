// The HTTP client when an exchange fails, against the stand-in: a dropped or refused connection,
// whether the request went out, a POST never sent twice, GOAWAY over HTTP/2, an untrusted
// certificate, the cause of a network failure and the hook of a slow connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "client_test_util.h"
#include "market/client.h"
#include "support/silent_port.h"
#include "support/standin.h"

namespace market {
namespace {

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
