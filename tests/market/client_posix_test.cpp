// The HTTP client against the stand-in over HTTP/1.1 and HTTP/2: the request's header block and
// body, the reply's status, charset and final address, the connection reused, the abort check,
// and the bounds on a reply's body and its Set-Cookie headers.
#include <gtest/gtest.h>

#include "client_test_util.h"
#include "market/client.h"
#include "support/standin.h"

namespace market {
namespace {

TEST_P(ClientTest, HeaderBlockAndBody) {
  // Cookies with a longer path go first, so deep, stored last but with path /market/, leads the
  // header. A value containing a space is sent in quotes: x y becomes "x y".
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
  // Form encoding turns a space into +, the bar into %7C and the star's three UTF-8 bytes into
  // %E2%98%85. The price is plain text to the client, so -15 goes out as it stands.
  const std::string body =
      "currency=1&market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29+%E2%98%85&"
      "price_total=-15&sessionid=";
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "/market/createbuyorder/");
  // In contrast to the form, the header value is not escaped: the spaces, the bar and the raw
  // UTF-8 bytes are expected on the wire just as the caller gave them.
  const std::string referer =
      "https://steamcommunity.com/market/listings/730/AK-47 | Redline \xE2\x98\x85";
  if (!h2()) {
    EXPECT_EQ(r.alpn, "http/1.1");
    EXPECT_EQ(r.requestLine, "POST /market/createbuyorder/ HTTP/1.1");
    // A vector of pairs makes the order count. Host, User-Agent and Content-Length lead, the other
    // headers the caller or client set follow by name, and Accept-Encoding, which the caller left
    // out, comes last. An extra header slipped in by libcurl would fail the comparison.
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
    // Over HTTP/2 the order of the headers is not compared. The map would fold a repeated name
    // into one entry, so the size check further down is needed to notice a header sent twice.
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
  // Names that differ only in letter case are one header: the second call replaces the value of
  // the first, and the result is found under the spelling X-Custom-Name. The line break at the end
  // of "replaced" is already gone when headers() is read.
  r.setHeader("x-custom-NAME", " \tline1\r\nline2 \t");
  r.setHeader("X-CUSTOM-name", "replaced\r\n");
  r.setHeader("accept-encoding", "identity");  // the caller's own: no gzip added
  EXPECT_EQ(r.headers().at("X-Custom-Name"), "replaced");
  // Outer blanks are trimmed and CR and LF each become a space, hence the two spaces in "line1
  // line2". Left in, the line break would end the header early and start another one.
  r.setHeader("x-custom-name", " \tline1\r\nline2 \t");
  standIn_.script(R"({"default":{"status":404,"body":"not found"}})");
  Reply reply = r.post(endpoint);
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.body, "not found");  // a status code is no error
  LoggedRequest logged = standIn_.marketRequests().at(0);
  EXPECT_EQ(logged.values("X-Custom-Name"), std::vector<std::string>{"line1  line2"});
  EXPECT_EQ(logged.values("Accept-Encoding"), std::vector<std::string>{"identity"});
  // libcurl can add Expect: 100-continue to a POST by itself and then wait for the server's
  // go-ahead; none may show up here.
  EXPECT_TRUE(logged.values("Expect").empty());
  // No form field was set, yet a POST still states its length, as zero.
  EXPECT_EQ(logged.values("Content-Length"), std::vector<std::string>{"0"});
}

TEST_P(ClientTest, GzipAndCharset) {
  // The answers are used up in order, one per request, so the three calls below must keep their
  // order. The last two bodies are given in base64 because their bytes are not valid UTF-8 and
  // could not stand in the JSON script directly.
  standIn_.script(R"({"sequence":[
      {"status":200,"gzip":true,"body":"{\"buy_orderid\":\"1\"}",
       "headers":[["Content-Type","application/json"]]},
      {"status":200,"bodyBase64":"eyJtIjoi1tDOxCJ9","headers":[["Content-Type","text/html; charset=GBK"]]},
      {"status":200,"bodyBase64":"1tDOxA==","headers":[["Content-Type","application/octet-stream"]]}]})");
  EXPECT_EQ(client_->newRequest().post(endpoint).body, "{\"buy_orderid\":\"1\"}");
  // The charset named in Content-Type makes the client convert the body to UTF-8: two characters
  // of two bytes each in GBK come back as three bytes each.
  EXPECT_EQ(client_->newRequest().post(endpoint).body, "{\"m\":\"\xE4\xB8\xAD\xE6\x96\x87\"}");
  // Without a charset there is nothing to convert from, so the four bytes come through untouched.
  EXPECT_EQ(client_->newRequest().post(endpoint).body, "\xD6\xD0\xCE\xC4");
}

TEST_P(ClientTest, ConnectionReused) {
  standIn_.script(R"({"default":{"status":200,"body":"ok"}})");
  // Each round uses a new, temporary Request. The shared connection number therefore shows that
  // the connection is kept by the client and outlives the request.
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(client_->newRequest().post(endpoint).error);
  }
  std::vector<LoggedRequest> log = standIn_.marketRequests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].connection, log[1].connection);
  EXPECT_EQ(log[0].connection, log[2].connection);
}

TEST_P(ClientTest, ReplyStatusAndFinalUrl) {
  standIn_.script(R"({"paths":{"/market/createbuyorder/":{"status":302,
                                 "headers":[["Location","/market/next?a=1"]]},
                               "/market/next":{"status":404,"body":"gone"}}})");
  Reply reply = orderRequest(*client_).post(endpoint);
  ASSERT_FALSE(reply.error) << reply.error->text;
  // Status, body and final URL all belong to the last hop, not to the 302 before it. A 404 is
  // still a reply and sets no error.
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
  // Both headers describe a body, so they have to vanish together with the form that orderRequest
  // filled in.
  EXPECT_TRUE(logged.values("Content-Type").empty());
  EXPECT_TRUE(logged.values("Content-Length").empty());
  EXPECT_EQ(logged.values("Cookie"), std::vector<std::string>{"sessionid=abc"});
  EXPECT_EQ(logged.values("Accept-Encoding"), std::vector<std::string>{"gzip"});

  // A transport failure of a GET is reported as such.
  standIn_.script(R"({"default":{"drop":true}})");
  Reply failed = client_->newRequest().get("https://steamcommunity.com/market/mylistings/");
  ASSERT_TRUE(failed.error);
  // The error has the same shape as for a POST, with the verb and the quoted URL in front.
  EXPECT_EQ(failed.error->text.rfind("Get \"https://steamcommunity.com/market/mylistings/\": ", 0),
            0u)
      << failed.error->text;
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
  // The answer is held back for thirty seconds, while the check turns true as soon as the request
  // is in the log. This works because the log is still empty here: the aborted request above never
  // arrived. Status 0 and the empty body show that the wait was broken off before any of the reply
  // was taken.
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
  // By now the log is not empty, so the check used before would abort this request at once. That
  // is why it had to be replaced first.
  standIn_.script(R"({"default":{"status":200,"body":"ok"}})");
  Reply after = orderRequest(*client_).post(endpoint);
  ASSERT_FALSE(after.error) << after.error->text;
  EXPECT_EQ(after.body, "ok");
}

TEST_P(ClientTest, ReplyBodyLimit) {
  // Exactly the limit: taken whole.
  standIn_.script(R"({"default":{"status":200,"body":")" + std::string(maxReplyBytes, 'a') +
                  R"("}})");
  // The limit itself is still allowed; it takes one byte more to cause the error.
  Reply full = client_->newRequest().get(endpoint);
  ASSERT_FALSE(full.error) << full.error->text;
  EXPECT_EQ(full.body.size(), maxReplyBytes);

  // One byte more, sent compressed to a few kilobytes: cut off while unpacking.
  standIn_.script(R"({"default":{"status":200,"gzip":true,"body":")" +
                  std::string(maxReplyBytes + 1, '0') + R"("}})");
  // A run of one repeated character shrinks to very little under gzip, so counting the received
  // bytes would let this body through. The limit has to apply to the unpacked size.
  Reply bomb = client_->newRequest().get(endpoint);
  ASSERT_TRUE(bomb.error);
  EXPECT_NE(bomb.error->text.find("16 MiB"), std::string::npos) << bomb.error->text;
  EXPECT_EQ(bomb.error->text.rfind("Get \"" + endpoint + "\": ", 0), 0u) << bomb.error->text;
  // Unlike the partial body of a dropped connection, a body over the limit is thrown away and not
  // handed over cut short. The status stays, because the header had been read.
  EXPECT_EQ(bomb.body, "");
  EXPECT_EQ(bomb.status, 200);
}

TEST_P(ClientTest, SetCookieHeadersPerReply) {
  std::string cookies;
  for (size_t i = 0; i < maxSetCookiesPerReply + 10; ++i) {
    // Builds a JSON list with a comma before each entry but the first. The names differ, so no
    // cookie replaces another and the jar's size equals the number stored.
    cookies += std::string(i == 0 ? "" : ",") + "\"c" + std::to_string(i) + "=v; Path=/\"";
  }
  standIn_.script(R"({"default":{"status":200,"setCookie":[)" + cookies + "]}}");
  ASSERT_FALSE(client_->newRequest().get(endpoint).error);
  std::shared_ptr<CookieJar> jar = client_->cookieJar();
  EXPECT_EQ(jar->size(), maxSetCookiesPerReply);
  std::vector<CookieJar::Pair> sent = jar->cookiesFor("steamcommunity.com", "/", true);
  // front() and back() on an empty vector are undefined, so the test has to stop here if nothing
  // was stored.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().name, "c0");
  // The cookies share one path length and so come back in the order stored. Ending just below the
  // limit shows that the first headers are kept and the ten surplus ones at the end are dropped.
  EXPECT_EQ(sent.back().name, "c" + std::to_string(maxSetCookiesPerReply - 1));
}

// gtest allows only letters, digits and underscores in a parameter's name. The slash and the dots
// of "http/1.1" are not allowed, so the lambda supplies Http11 and Http2.
INSTANTIATE_TEST_SUITE_P(Protocols, ClientTest, testing::Values("http/1.1", "h2"),
                         [](const testing::TestParamInfo<std::string>& p) {
                           return p.param == "h2" ? std::string("Http2") : std::string("Http11");
                         });

}  // namespace
}  // namespace market
