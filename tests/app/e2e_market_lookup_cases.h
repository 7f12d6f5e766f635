#pragma once

// End-to-end cases settled by the look-up of the account's buy orders: unclear outcomes, a look-up
// that fails, an active order already there, and the wallet currency in every form. Shared by
// the Linux and the Wine runners through MarketCases (e2e_market_cases.h).

#include <string>
#include <vector>

#include "app/e2e_market_session_cases.h"

namespace e2e {

// The methods stay void because an ASSERT_ failure returns from the method it stands in. That
// return ends the scenario early but not the test body that called it.
class MarketLookupCases : public MarketSessionCases {
 protected:
  // E: replies that leave the outcome open are settled by the account's buy orders.
  void unclearOutcomesAreChecked() {
    struct Case {
      std::string item;
      std::string outcome;  // the model's result for the item
      bool created;
    };
    // A bare "503" is expected to leave no order and a bare "drop" to leave one. The opposite drop
    // case therefore has to say "created":false. Item names must stay unique, as they key both the
    // script and the id map.
    const std::vector<Case> cases{
        {"Unclear 8 Created", R"({"result":"8","created":true})", true},
        {"Unclear 107 Not Created", R"({"result":"107","created":false})", false},
        {"Unclear 16 Created", R"({"result":"16","created":true})", true},
        {"Unclear 502 Created", R"({"result":"502","created":true})", true},
        {"Unclear 503 Not Created", R"("503")", false},
        {"Unclear Drop Created", R"("drop")", true},
        {"Unclear Drop Not Created", R"({"result":"drop","created":false})", false},
    };
    std::string items;
    std::string rows = "[";
    for (const Case& c : cases) {
      items += (items.empty() ? "" : ",") + jsonText(c.item) + R"(:{"result":)" + c.outcome + "}";
      // The string starts as "[", so a size of 1 means no row has been added yet and no comma is
      // due.
      rows += (rows.size() == 1 ? "" : ",") + std::string("[0.5, 2, ") + jsonText(c.item) + "]";
    }
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"items":{)" + items + "}}"));
    writeWorkbook(rows + "]");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    std::map<std::string, std::string> ids;
    for (const auto& order : market.createdOrders()) {
      // A second order for the same item would overwrite the first here; the count of order
      // requests at the end is what catches a row sent twice.
      ids[order.hashName] = order.buyOrderId;
    }
    auto book = readWorkbook();
    ASSERT_EQ(book.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.item);
      // This count comes before the ids[...] look-ups below, because operator[] would insert an
      // empty id for a missing item.
      EXPECT_EQ(ids.count(c.item), c.created ? 1u : 0u);
      const std::string result = cell(book, i, 4);
      if (c.created) {
        const std::string note = "（已在“我的求购”中找到该订单，buy_orderid=" + ids[c.item] + "）";
        EXPECT_EQ(cell(book, i, 3), "下单成功");
        // The sizes are unsigned: with a result shorter than the note, the subtraction below would
        // wrap and substr would throw.
        ASSERT_GE(result.size(), note.size());
        EXPECT_EQ(result.substr(result.size() - note.size()), note);
        EXPECT_NE(r.out.find("已在“我的求购”中找到这笔订单（buy_orderid=" + ids[c.item] +
                             "），记为下单成功。\n"),
                  std::string::npos);
      } else {
        EXPECT_EQ(cell(book, i, 3), "下单失败");
        const std::string reason = "，“我的求购”中没有这笔订单）";
        ASSERT_GE(result.size(), reason.size());
        EXPECT_EQ(result.substr(result.size() - reason.size()), reason) << result;
      }
    }
    // The loop checks only how each cell ends; this row is compared whole, to show that the
    // market's reply stays in front of the note.
    EXPECT_EQ(cell(book, 0, 4), marketMessage(8, kMessage8) +
                                    "（已在“我的求购”中找到该订单，"
                                    "buy_orderid=" +
                                    ids["Unclear 8 Created"] + "）");
    // Index 5 is "Unclear Drop Created": with no reply to show, the cell has to begin with the
    // network error instead.
    EXPECT_EQ(cell(book, 5, 4).rfind("网络错误: Post ", 0), 0u) << cell(book, 5, 4);
    EXPECT_NE(r.out.find("\n说明：请求已经发出，但在收到回复之前连接出错，订单可能已经创建。\n正在"
                         "查询“我的求购”…\n已在“我的求购”中找到这笔订单（buy_orderid=" +
                         ids["Unclear Drop Created"] + "）"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("“我的求购”中没有这笔订单：订单未创建。\n"), std::string::npos);
    // One look at the account's orders for each row, one read for the sheet 我的求购 at the end,
    // and no order sent twice.
    EXPECT_EQ(orderRequests(market).size(), cases.size());
    // With seven cases this is 16: seven orders, seven look-ups and the two single reads.
    EXPECT_EQ(market.marketRequests().size(), 2 * cases.size() + 2);  // the wallet, 我的求购
    expectCreatedOrdersRecorded(market);
  }

  // E: when the look at the account's orders fails, the row is not called ordered, and says so.
  void uncheckedOutcomeIsNoted() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    // The order is created, but the listing that would prove it answers HTTP 429. The row must
    // therefore end as failed with a note, although the market holds the order.
    market.script(model(
        R"({"default":{"result":{"result":"8","created":true}},"listingsResult":"rateLimited"})"));
    writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string reply = marketMessage(8, kMessage8);
    EXPECT_NE(r.out.find("无法核实订单是否已创建（查询“我的求购”失败: HTTP 429）：请到网站的“我的"
                         "求购”中查看该订单。\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readWorkbook()[0],
              (std::vector<std::string>{
                  "1.1", "2", "Fracture Case", "下单失败",
                  reply + "（结果不明，success 8，无法核实，请到“我的求购”查看）"}));
  }

  // F: success 29 against the account's orders: the same order counts as placed, another one
  // must be cancelled first.
  void activeOrderAlreadyThere() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    // Prices here are in cents and the workbook's are in units. Row 1 asks 1.1 × 2 against 110 and
    // 2, a full match. Row 2 asks 0.6 against 50, so only the price differs. Row 3 asks 5 pieces
    // against 10 at the same price of 3, so only the quantity differs.
    market.script(model(
        R"({"orders":[)"
        R"({"buy_orderid":"5000000001","hash_name":"Fracture Case","price":110,"quantity":2},)"
        R"({"buy_orderid":"5000000002","hash_name":"Revolution Case","price":50,"quantity":3},)"
        R"({"buy_orderid":"5000000003","hash_name":"Snakebite Case","price":3,"quantity":10}]})"));
    writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.6, 3, "Revolution Case"],
                      [0.03, 5, "Snakebite Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string reply = marketMessage(29, kMessage29);
    const std::string other =
        "该物品已有价格或数量不同的求购订单：需先在网站上取消它，才能按本行下单；或在 "
        "config.txt 中设 replaceOrders: true，由程序取消它并按本行重新下单。\n";
    EXPECT_NE(r.out.find("“我的求购”中已有价格和数量都相同的这笔订单（buy_orderid=5000000001），"
                         "记为下单成功。\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Revolution Case " + reply +
                         "\n说明：你已有该物品的有效求购订单（success "
                         "29）；同一物品只能有一个求购，需先取消它或等它完成。\n正在查询“我的求购”"
                         "…\n" +
                         other),
              std::string::npos)
        << r.out;
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单成功",
                                        reply + "（该订单此前已存在，buy_orderid=5000000001）"}));
    const std::string otherReason = kReplaceHint;
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0.6", "3", "Revolution Case", "下单失败",
                                                 reply + otherReason}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"0.03", "5", "Snakebite Case", "下单失败",
                                                 reply + otherReason}));
    // Orders seeded by the script are not counted as created, so an empty list shows that the run
    // added none, even for the row marked as placed.
    EXPECT_TRUE(market.createdOrders().empty());
  }

  // G: the wallet currency goes into every form and is named once.
  void walletCurrency() {
    // Each pair holds a currency code and the exact lines expected for it. The total comes from
    // the rows below: 7.5 × 2 + 3 × 1 = 18.00, and the balance of 5000 is shown as 50.00.
    for (const auto& [code, line] : std::vector<std::pair<std::string, std::string>>{
             {"23",
              "钱包货币代码: 23（人民币）\n钱包余额: 50.00 人民币，本次要下单的行合计 18.00 "
              "人民币\n"}}) {
      SCOPED_TRACE(code);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(
          model(R"({"wallet":{"wallet_currency":)" + code + R"(,"wallet_balance":"5000"}})"));
      // The configured currency is the same code as the wallet's, so the two agree in this run.
      writeConfig("httpProxy: 0\ninterval: 0\ncurrency: " + code + "\n");
      writeWorkbook(R"([[7.5, 2, "Fracture Case"], [3, 1, "Revolution Case"]])");
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      // Skips the first output line, then requires the currency lines at once, followed directly
      // by the first row's line. Text printed in between fails the check.
      EXPECT_EQ(r.out.substr(r.out.find('\n') + 1).rfind(line + rowLine(1, 2), 0), 0u) << r.out;
      auto requests = orderRequests(market);
      ASSERT_EQ(requests.size(), 2u);
      // The ampersands on both sides make the code match as a whole value, so 23 would not be
      // found inside 230.
      EXPECT_NE(requests[0].body.find("&currency=" + code + "&"), std::string::npos);
      // The form carries the row's total in cents, not the unit price: 7.5 × 2 gives 1500.
      EXPECT_NE(requests[0].body.find("&price_total=1500&quantity=2&"), std::string::npos);
      EXPECT_NE(requests[1].body.find("&currency=" + code + "&"), std::string::npos);
      EXPECT_EQ(cell(readWorkbook(), 1, 3), "下单成功");
    }
  }
};

}  // namespace e2e
