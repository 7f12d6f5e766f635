#pragma once

// End-to-end cases of the market's answers the tool handles: approval in the mobile app, an
// expired or mismatched session, rate limits, network failures, unclear outcomes checked against
// the account's buy orders, an existing order, the wallet currency and the explanation lines.
// Each case runs the real program in a scratch folder against the stand-in's market model and
// reads the workbook back with openpyxl. The Linux and the Wine runners share them.

#include <string>
#include <vector>

#include "app/e2e_market_lookup_cases.h"

namespace e2e {

// Every case of the market's answers: the groups of the headers it builds on, then the acceptance
// table, a long reply cut and the explanation lines.
class MarketCases : public MarketLookupCases {
 protected:
  // I: only a clear acceptance is placed; any other reply that names an order id is settled by
  // the account's buy orders, so no order goes unrecorded and no failure is called a success.
  void acceptanceTable() {
    struct Case {
      std::string item;
      int status;
      std::string body;
      bool looked;          // the account's buy orders were asked
      std::string foundId;  // the id the account's orders show for it ("" none)
      bool ordered;
    };
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::vector<Case> cases{
        {"Placed Plain", 200, R"({"success":1,"buy_orderid":"7400000001"})", false, "", true},
        {"Placed Bom", 200, "\xEF\xBB\xBF{\"success\":1,\"buy_orderid\":\"7400000002\"}", false, "",
         true},
        {"Placed Guard", 200, R"(while(1);{"success":1,"buy_orderid":"7400000003"})", false, "",
         true},
        {"Placed Cut", 200, R"({"success":1,"buy_orderid":"7400000004")", false, "", true},
        {"Placed Escaped", 200, R"({"success":1,"buy_order\u0069d":"7400000005"})", false, "",
         true},
        {"Page 500 With Id", 500, R"(<html><script>var r={"buy_orderid":"1"};</script></html>)",
         true, "", false},
        {"Limited With Id", 429, R"({"buy_orderid":"1"})", true, "5000000007", true},
        {"Active With Zero Id", 200, R"({"success":29,"message":"active","buy_orderid":"0"})", true,
         "", false},
        {"Nested Id", 200, R"({"success":1,"data":{"buy_orderid":"7400000009"}})", true,
         "5000000009", true},
        {"Number Id", 200, R"({"success":1,"buy_orderid":7400000010})", true, "", false},
        {"Deep Id", 200, R"({"success":1,"x":)" + deep + R"(,"buy_orderid":"7400000011"})", true,
         "", false},
    };
    std::string replies;
    std::string rows = "[";
    std::string mine;
    std::string mineQuery;  // the same orders as the query API answers them
    std::size_t looks = 0;
    for (const Case& c : cases) {
      replies += (replies.empty() ? "" : ",") + std::string(R"({"status":)") +
                 std::to_string(c.status) + R"(,"body":)" + jsonText(c.body) + "}";
      rows += (rows.size() == 1 ? "" : ",") + std::string("[0.5, 1, ") + jsonText(c.item) + "]";
      if (!c.foundId.empty()) {
        mine += (mine.empty() ? "" : ",") + std::string(R"({"buy_orderid":")") + c.foundId +
                R"(","hash_name":)" + jsonText(c.item) +
                R"(,"price":"50","quantity":"1","quantity_remaining":"1"})";
        mineQuery += (mineQuery.empty() ? "" : ",") + std::string(R"({"order":{"buy_orderid":")") +
                     c.foundId + R"(","appid":730,"hash_name":)" + jsonText(c.item) +
                     R"(,"wallet_currency":1,"price":"50","quantity":"1",)" +
                     R"("quantity_remaining":"1"}})";
      }
      looks += c.looked ? 1 : 0;
    }
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(R"({"paths":{"/market/createbuyorder/":[)" + replies +
                  R"(],"/market/mylistings/":{"body":)" +
                  jsonText(R"({"success":true,"buy_orders":[)" + mine + "]}") +
                  R"(},"/market/actions":{"body":)" +
                  jsonText(R"({"data":{"eResult":1,"rgBuyOrders":[)" + mineQuery +
                           R"(],"cTotalBuyOrders":)" + std::to_string(looks) +
                           R"(,"bMore":false}})") +
                  "}}}");
    writeWorkbook(rows + "]");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    auto book = readWorkbook();
    ASSERT_EQ(book.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.item);
      EXPECT_EQ(cell(book, i, 3), c.ordered ? "下单成功" : "下单失败");
      const std::string result = cell(book, i, 4);
      EXPECT_EQ(result.rfind(c.body, 0), 0u) << result;
      if (!c.foundId.empty()) {
        EXPECT_EQ(result, c.body + "（已在“我的求购”中找到该订单，buy_orderid=" + c.foundId + "）");
      }
    }
    EXPECT_EQ(orderRequests(market).size(), cases.size());
    EXPECT_EQ(market.marketRequests().size(), cases.size() + looks + 2)
        << r.out;  // + the wallet, + 我的求购
  }

  // J: a long reply is shown cut, with a note, on the console, in column E and in the run log.
  void longReplyIsCut() {
    const std::string body = R"({"success":2,"message":")" + std::string(20000, 'x') + R"("})";
    const std::string shown = body.substr(0, 4096) + "…（回复共 " + std::to_string(body.size()) +
                              " 字节，只显示了前 4096 字节）";
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(R"({"paths":{"/market/createbuyorder/":{"body":)" + jsonText(body) + "}}}");
    writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Fracture Case " + shown + "\n"), std::string::npos);
    EXPECT_EQ(r.out.find(std::string(4097, 'x')), std::string::npos);
    EXPECT_EQ(readWorkbook()[0], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败",
                                                           shown + "（市场拒绝，success 2）"}));
  }

  // H: after the reply line, one line explains each known reply; unknown ones get none. Column E
  // keeps the raw reply and adds the summary's reason in brackets of its own.
  void explanationLines() {
    struct Case {
      std::string item;
      int status;
      std::string body;
      std::string explanation;  // "" for none
      std::string reason;       // after the reply in column E
    };
    const std::string none = "，“我的求购”中没有这笔订单）";
    const std::vector<Case> cases{
        {"Needs Approval", 406, kNeedConfirmationFirst,
         "说明：这笔订单需要在 Steam 手机应用（或邮件）中确认，确认之前市场不会创建它。",
         "（需要在手机上确认，confirmWait 为 0，不等待）"},
        {"Has Active Order", 200, R"({"success":29})",
         "说明：你已有该物品的有效求购订单（success 29）；同一物品只能有一个求购，需先取消它或等它"
         "完成。",
         "（已有该物品的求购，success 29）"},
        {"Order Limit", 200, R"({"success":25,"message":"limit"})",
         "说明：求购订单数量已达上限（success 25），请先在网站上取消一些求购订单。",
         "（求购订单数量已达上限，success 25）"},
        {"No Answer 8", 200, R"({"success":8})",
         "说明：市场没能从 Steam 服务器得到这笔订单的结果（success 8），订单可能已经创建。",
         "（结果不明，success 8" + none},
        {"No Answer 107", 200, R"({"success":107})",
         "说明：市场没能从 Steam 服务器得到这笔订单的结果（success 107），订单可能已经创建。",
         "（结果不明，success 107" + none},
        {"Timed Out 16", 200, R"({"success":16})",
         "说明：市场处理这笔订单超时（success 16），订单可能已经创建。",
         "（结果不明，success 16" + none},
        {"No Match 42", 200, R"({"success":42})",
         "说明：市场没有找到与表单相符的内容（success 42），请检查物品名称是否正确，以及 "
         "config.txt 的 currency 是否与钱包货币一致。",
         "（市场找不到相符的内容，success 42）"},
        {"Server Error", 503, "<html>Service Unavailable</html>",
         "说明：市场服务器出错（HTTP 503），订单可能已经创建。", "（结果不明，HTTP 503" + none},
        {"Unknown Reply", 200, R"({"success":2,"message":"something else"})", "",
         "（市场拒绝，success 2）"},
    };
    std::string replies;
    std::string rows = "[";
    for (const Case& c : cases) {
      replies += (replies.empty() ? "" : ",") + std::string(R"({"status":)") +
                 std::to_string(c.status) + R"(,"body":)" + jsonText(c.body) + "}";
      rows += (rows.size() == 1 ? "" : ",") + std::string("[0.5, 1, ") + jsonText(c.item) + "]";
    }
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(R"({"paths":{"/market/createbuyorder/":[)" + replies +
                  R"(],"/market/mylistings/":{"body":"{\"success\":true,\"buy_orders\":[]}"}}})");
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 0\n");
    writeWorkbook(rows + "]");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    for (const Case& c : cases) {
      // The reply is shown once: no line repeats it.
      const std::string shown = c.item + " " + c.body + "\n";
      EXPECT_NE(r.out.find(shown + c.explanation), std::string::npos) << c.item << "\n" << r.out;
      EXPECT_EQ(r.out.find(shown + c.body + "\n"), std::string::npos) << c.item << "\n" << r.out;
    }
    auto book = readWorkbook();
    ASSERT_EQ(book.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(cell(book, i, 3), "下单失败") << cases[i].item;
      EXPECT_EQ(cell(book, i, 4), cases[i].body + cases[i].reason) << cases[i].item;
    }
  }
};

}  // namespace e2e
