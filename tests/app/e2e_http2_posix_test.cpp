// The tool's run over HTTP/2 end to end on Linux: thousands of orders on one connection, and a
// server that ends the connection with GOAWAY in the middle of a run (the request it did not
// process goes again on a new connection; one it processed is settled by the account's orders).
#include <set>

#include "app/e2e_market_fixture.h"

namespace {

using namespace e2e;

class Http2Run : public MarketFixture {
 protected:
  testsupport::StandInOptions standInOptions() override {
    testsupport::StandInOptions options;
    options.alpn = "h2";
    options.lifetimeSeconds = 600;
    return options;
  }

  static std::string rowsOf(size_t count) {
    std::string rows = "[";
    for (size_t i = 0; i < count; ++i) {
      rows += (i == 0 ? "" : ",") + std::string("[0.5, 1, \"Case ") + std::to_string(i + 1) + "\"]";
    }
    return rows + "]";
  }

  std::vector<testsupport::MarketEvent> events(const testsupport::StandIn& market,
                                               const std::string& name) {
    std::vector<testsupport::MarketEvent> out;
    for (testsupport::MarketEvent& e : market.marketEvents()) {
      if (e.event == name) {
        out.push_back(std::move(e));
      }
    }
    return out;
  }
};

// 5,000 orders in one run, every one over HTTP/2 on the same connection: no stream reset by the
// client, no GOAWAY, every order created once and recorded.
TEST_F(Http2Run, FiveThousandOrdersOnOneConnection) {
  constexpr size_t count = 5000;
  testsupport::StandIn market(standInOptions());
  ASSERT_EQ(market.failure(), "");
  market.script(model("{}"));
  writeWorkbook(rowsOf(count));
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  spec.timeoutSeconds = 540;
  auto r = testsupport::runProcess(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.err;

  auto orders = orderRequests(market);
  ASSERT_EQ(orders.size(), count);
  std::set<int> connections;
  for (const auto& order : orders) {
    connections.insert(order.connection);
    EXPECT_EQ(order.httpVersion, "2.0");
  }
  EXPECT_EQ(connections.size(), 1u);
  EXPECT_TRUE(events(market, "clientReset").empty());
  EXPECT_TRUE(events(market, "goaway").empty());
  EXPECT_EQ(market.createdOrders().size(), count);
  auto book = readWorkbook();
  ASSERT_EQ(book.size(), count);
  size_t ordered = 0;
  for (size_t i = 0; i < count; ++i) {
    ordered += cell(book, i, 3) == "下单成功" ? 1 : 0;
  }
  EXPECT_EQ(ordered, count);
  expectCreatedOrdersRecorded(market);
}

// The server sends GOAWAY at every connection's third request. Not processed: the order goes
// again on a new connection and is placed once, without a look at the account's orders.
// Processed: the reply never comes; the account's orders show the order, the row is recorded
// 下单成功 with its id, and it is not sent again.
TEST_F(Http2Run, GoawayInTheMiddleOfARun) {
  for (bool processed : {false, true}) {
    SCOPED_TRACE(processed ? "processed" : "not processed");
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(std::string(R"({"goaway":{"afterRequests":3,"processed":)") +
                  (processed ? "true" : "false") + R"(},"market":{}})");
    writeWorkbook(rowsOf(5));
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    auto created = market.createdOrders();
    ASSERT_EQ(created.size(), 5u);
    auto book = readWorkbook();
    ASSERT_EQ(book.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(cell(book, i, 3), "下单成功") << i;
    }
    expectCreatedOrdersRecorded(market);
    // Two during the orders, and a third at the read for the sheet 我的求购, the third request
    // on the last connection.
    auto goaways = events(market, "goaway");
    EXPECT_EQ(goaways.size(), 3u);
    auto orders = orderRequests(market);
    EXPECT_EQ(orders.size(), 5u);  // an unprocessed request is not handled, so not logged
    // Besides the orders: the wallet read, the first request on the first connection, and the
    // looks at the account's orders, the read for the sheet 我的求购 at the end included.
    size_t lookups = market.marketRequests().size() - orders.size() - 1;
    if (!processed) {
      EXPECT_EQ(lookups, 1u);
      EXPECT_EQ(r.out.find("正在查询“我的求购”"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(lookups, 3u);
      for (size_t row : {1u, 3u}) {  // each connection's third request, after the wallet read
        const std::string note =
            "（已在“我的求购”中找到该订单，buy_orderid=" + created[row].buyOrderId + "）";
        const std::string result = cell(book, row, 4);
        ASSERT_GE(result.size(), note.size()) << result;
        EXPECT_EQ(result.substr(result.size() - note.size()), note);
      }
    }
  }
}

}  // namespace
