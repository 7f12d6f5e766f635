// The C++ harness of the stand-in market with its market model: requests sent by the curl command
// line, the model's events and created orders read back through StandIn, the state carried over
// to a stand-in started later with the same state file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace {

using testsupport::StandIn;
using testsupport::StandInOptions;

// The name has no "Case" in it, so the first test's rule for that word passes it by and the
// default applies. Its spaces, pipe and parentheses also need the URL encoding done in postOrder.
const char kRedline[] = "AK-47 | Redline (Field-Tested)";

// A status of 0 means curl itself failed, which no HTTP status can be mistaken for.
struct CurlReply {
  int status = 0;
  std::string body;
};

// A buy-order POST as the tool sends it (hash name, price_total, quantity, optional
// confirmation), through the curl command line.
CurlReply postOrder(const StandIn& market, const std::string& hashName, int priceTotal,
                    int quantity, const std::string& confirmation = "") {
  testsupport::ProcessSpec spec;
  spec.program = "/usr/bin/curl";
  spec.argv = {"curl",
               "-sS",
               "--max-time",
               "20",
               "--cacert",
               market.caFile(),
               "--connect-to",
               market.connectTo(),
               "-b",
               "sessionid=abc123; steamLoginSecure=7656%7C%7Ctoken",
               "--data-urlencode",
               "market_hash_name=" + hashName,
               "-d",
               "appid=730&currency=1&sessionid=abc123&price_total=" + std::to_string(priceTotal) +
                   "&quantity=" + std::to_string(quantity),
               "-w",
               "\n%{http_code}",
               "https://steamcommunity.com/market/createbuyorder/"};
  if (!confirmation.empty()) {
    // Inserting before the last element keeps the URL at the end of the command line.
    spec.argv.insert(spec.argv.end() - 1, {"-d", "confirmation=" + confirmation});
  }
  // Longer than curl's own 20 seconds, so a stalled request ends with curl's error message in
  // r.err.
  spec.timeoutSeconds = 30;
  testsupport::ProcessResult r = testsupport::runProcess(spec);
  CurlReply reply;
  // The body may hold newlines itself, so the last one is taken, which -w wrote. For {"success":1}
  // followed by a newline and 200, cut is 13: the 13 characters before it are the body and the
  // status is 200.
  size_t cut = r.out.rfind('\n');
  // Without --fail, curl exits with 0 on an HTTP error, so a 406 still reaches the caller as a
  // normal reply.
  if (r.exitStatus != 0 || cut == std::string::npos) {
    ADD_FAILURE() << "curl failed: " << r.err;
    return reply;
  }
  reply.body = r.out.substr(0, cut);
  reply.status = std::atoi(r.out.c_str() + cut + 1);
  return reply;
}

// Matches the exact text without spaces around the colon. A body with no id gives "", which
// postOrder treats as no confirmation.
std::string confirmationIdOf(const std::string& body) {
  const std::string key = "\"confirmation_id\":\"";
  size_t at = body.find(key);
  if (at == std::string::npos) {
    return "";
  }
  at += key.size();
  return body.substr(at, body.find('"', at) - at);
}

TEST(StandInMarket, EventsAndCreatedOrdersAreReadBack) {
  StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(R"({"market":{"default":{"confirm":true},
                     "rules":[{"contains":"Case","confirm":false}]}})");

  CurlReply pending = postOrder(market, kRedline, 58, 2);
  EXPECT_EQ(pending.status, 406);
  std::string id = confirmationIdOf(pending.body);
  // Fatal on mismatch, because the id is sent back in the next request.
  ASSERT_EQ(id.size(), 20u) << pending.body;
  EXPECT_EQ(pending.body, R"({"need_confirmation":true,"confirmation":{"confirmation_id":")" + id +
                              R"("},"success":22})");
  CurlReply placed = postOrder(market, kRedline, 58, 2, id);
  EXPECT_EQ(placed.status, 200);
  CurlReply caseOrder = postOrder(market, "Fracture Case", 100, 3);
  CurlReply twice = postOrder(market, "Fracture Case", 100, 3);
  EXPECT_NE(twice.body.find("\"success\":29"), std::string::npos) << twice.body;

  // Event lines are not requests.
  auto requests = market.marketRequests();
  // Fatal, since requests[0] and requests[1] are indexed below.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
  }

  auto orders = market.createdOrders();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(placed.body, R"({"success":1,"buy_orderid":")" + orders[0].buyOrderId + "\"}");
  EXPECT_EQ(orders[0].hashName, kRedline);
  EXPECT_EQ(orders[0].price, 29);
  EXPECT_EQ(orders[0].priceTotal, 58);
  EXPECT_EQ(orders[0].quantity, 2);
  EXPECT_EQ(orders[0].confirmationId, id);
  EXPECT_EQ(orders[0].kind, "accept");
  EXPECT_TRUE(orders[0].told);
  // The order belongs to the second request, which carried the id, and not to the first, which
  // opened the confirmation.
  EXPECT_EQ(orders[0].requestSeq, requests[1].seq);
  EXPECT_EQ(caseOrder.body, R"({"success":1,"buy_orderid":")" + orders[1].buyOrderId + "\"}");
  // The unit price is rounded down: 100 / 3 gives 33.
  EXPECT_EQ(orders[1].price, 33);
  EXPECT_EQ(orders[1].confirmationId, "");
  EXPECT_NE(orders[0].buyOrderId, orders[1].buyOrderId);

  std::vector<std::string> names;
  for (const auto& e : market.marketEvents()) {
    names.push_back(e.event);
  }
  // Four requests leave five events: the Redline order takes confirmation, approved and created,
  // the first case order only created, and its repeat ends in refused.
  EXPECT_EQ(names, (std::vector<std::string>{"confirmation", "approved", "created", "created",
                                             "refused"}));
  auto events = market.marketEvents();
  EXPECT_EQ(events[0].fields["confirmation_id"], id);
  EXPECT_EQ(events[0].fields["price_total"], "58");
  EXPECT_EQ(events[0].requestSeq, requests[0].seq);
  EXPECT_EQ(events[4].fields["success"], "29");
  EXPECT_GT(events[4].timeMs, 0);
}

TEST(StandInMarket, StateFileCarriesOrdersAndConfirmationsToTheNextStandIn) {
  testsupport::ScratchDir dir;
  StandInOptions options;
  options.stateFile = dir.file("market-state.json");
  const std::string script = R"({"market":{"default":{"confirm":true}}})";
  std::string id;
  std::string firstOrder;
  {
    StandIn market(options);
    ASSERT_EQ(market.failure(), "");
    market.script(script);
    id = confirmationIdOf(postOrder(market, "Fracture Case", 30, 1).body);
    ASSERT_FALSE(id.empty());
    // The inner call runs first and opens the confirmation; the outer one repeats the order with
    // its id.
    postOrder(market, kRedline, 58, 2, confirmationIdOf(postOrder(market, kRedline, 58, 2).body));
    ASSERT_EQ(market.createdOrders().size(), 1u);
    firstOrder = market.createdOrders()[0].buyOrderId;
  }
  StandIn market(options);
  ASSERT_EQ(market.failure(), "");
  market.script(script);
  // The order placed before the restart still blocks its item; the confirmation opened before
  // it still places its order, under a new id.
  EXPECT_NE(postOrder(market, kRedline, 58, 2).body.find("\"success\":29"), std::string::npos);
  CurlReply placed = postOrder(market, "Fracture Case", 30, 1, id);
  EXPECT_EQ(placed.status, 200) << placed.body;
  auto orders = market.createdOrders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].confirmationId, id);
  EXPECT_NE(orders[0].buyOrderId, firstOrder);
}

}  // namespace
