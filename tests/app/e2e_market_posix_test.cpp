// The market's answers end to end that need code: timings between requests, the forms sent
// again, the run log, ids the market made, replies built by the case, and the interrupts while
// the tool waits. The others are data in tests/app/cases/market (e2e_case_runner.h); all run as
// MarketRun.* with the Linux program and, where E2E_CASE names it, as WineMarketRun.* with the
// Windows .exe under Wine.
#include <map>
#include <string>
#include <vector>

#include "app/e2e_case_runner.h"
#include "app/e2e_market_fixture.h"

namespace {

using namespace e2e;

// A: the order waits for approval, is repeated with the confirmation id and placed once
// approved; the next row goes on.
E2E_CASE(MarketFixture, MarketRun, WineMarketRun, ApprovedAfterAWait) {
  testsupport::StandIn market(standInOptions());
  ASSERT_EQ(market.failure(), "");
  market.script(model(
      R"json({"items":{"AK-47 | Redline (Field-Tested)":{"confirm":{"afterMs":1500}}}})json"));
  writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 30\n");
  writeWorkbook(
      R"json([[0.29, 5, "AK-47 | Redline (Field-Tested)"], [1.1, 2, "Fracture Case"]])json");

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  auto created = market.createdOrders();
  ASSERT_EQ(created.size(), 2u) << r.out;
  EXPECT_EQ(created[0].hashName, kRedline);
  EXPECT_EQ(created[0].confirmationId, kFirstConfirmationId);
  EXPECT_EQ(created[0].priceTotal, 145);
  EXPECT_EQ(created[1].hashName, "Fracture Case");

  EXPECT_NE(
      r.out.find(lines({rowLine(1, 2), "第1行: ", kRedline, " 单价 0.29 × 5 = 1.45 美元\n",
                        kRedline, " ", kNeedConfirmationFirst,
                        "\n说明：这笔订单需要在 Steam 手机应用（或邮件）中确认，确认之前市场"
                        "不会创建它。\n第1行 ",
                        kRedline,
                        "：请在 Steam 手机应用中（或通过邮件）确认这笔求购订单。程序每 0.1 "
                        "秒重新提交一次，最多等待 30 秒；按 Ctrl+C 停止等待。\n",
                        kRedline, " ", acceptedWith(created[0].buyOrderId), "\n", rowLine(2, 2)})),
      std::string::npos)
      << r.out;

  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", kRedline, "下单成功",
                                               acceptedWith(created[0].buyOrderId)}));
  EXPECT_EQ(cell(rows, 1, 3), "下单成功");

  // The first request as always, then the same request with the confirmation id, fresh each
  // time, until the approval.
  auto requests = orderRequests(market);
  ASSERT_GE(requests.size(), 4u);
  const auto& first = requests[0];
  EXPECT_EQ(first.body.find("confirmation="), std::string::npos);
  std::vector<std::string> ids;
  for (size_t i = 1; i + 1 < requests.size(); ++i) {
    EXPECT_EQ(requests[i].body, withConfirmation(first.body, kFirstConfirmationId)) << i;
    EXPECT_EQ(requests[i].values("referer"), first.values("referer"));
    EXPECT_EQ(requests[i].values("cookie"), first.values("cookie"));
    EXPECT_EQ(requests[i].values("origin"), first.values("origin"));
    EXPECT_GE(requests[i].timeMs - requests[i - 1].timeMs, 90) << i;
    ids.push_back(kFirstConfirmationId);
  }
  EXPECT_GE(requests[requests.size() - 2].timeMs - first.timeMs, 1500);
  expectCreatedOrdersRecorded(market);

  // Each repeat is in the run log with its confirmation id.
  std::vector<std::string> repeats;
  for (const auto& line : logLines()) {
    auto v = util::readLeadingValue(line);
    if (v && util::stringMember(*v, "message") == "order confirm") {
      EXPECT_EQ(util::stringMember(*v, "MarketHashName"), kRedline);
      repeats.push_back(util::stringMember(*v, "confirmation_id"));
    }
  }
  EXPECT_EQ(repeats, ids);
}

// A: an approval that does not come in confirmWait seconds, and one that is declined, fail
// their rows; the run goes on.
E2E_CASE(MarketFixture, MarketRun, WineMarketRun, ApprovalThatRunsOutOrIsDeclined) {
  testsupport::StandIn market(standInOptions());
  ASSERT_EQ(market.failure(), "");
  market.script(model(R"json({"items":{"AK-47 | Redline (Field-Tested)":{"confirm":{}},)json"
                      R"("Fracture Case":{"confirm":{"afterRepeats":2,"decline":true}}}})"));
  writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 1\n");
  writeWorkbook(
      R"json([[0.29, 5, "AK-47 | Redline (Field-Tested)"], [1.1, 2, "Fracture Case"],)json"
      R"( [0.5, 1, "Revolution Case"]])");

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(
      r.out.find(lines({"第1行 ", kRedline,
                        "：等待确认已满 1 秒（config.txt 的 confirmWait），不再等待：订单未创建"
                        "，本行记为下单失败。\n",
                        rowLine(2, 3)})),
      std::string::npos)
      << r.out;
  const std::string declined = marketMessage(2, "The purchase was declined in the mobile app.");
  // The decline is told in Chinese after the reply, which is shown once.
  EXPECT_NE(
      r.out.find("Fracture Case " + declined +
                 "\n第2行 Fracture Case：这笔订单已在 Steam 手机应用中被拒绝，订单未创建。\n" +
                 rowLine(3, 3)),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  表格第3行 Fracture Case：已在手机应用中拒绝，订单未创建\n"),
            std::string::npos)
      << r.out;

  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "0.29", "5", kRedline, "下单失败",
                         kNeedConfirmationFirst + std::string("（等待手机确认超时，1 秒）")}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败",
                                               declined + "（已在手机应用中拒绝，订单未创建）"}));
  EXPECT_EQ(cell(rows, 2, 3), "下单成功");

  auto created = market.createdOrders();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].hashName, "Revolution Case");
  expectCreatedOrdersRecorded(market);

  // The first row waited its second: its repeats span it.
  auto requests = orderRequests(market);
  std::vector<double> redline;
  for (const auto& request : requests) {
    if (request.body.find("Redline") != std::string::npos) {
      redline.push_back(request.timeMs);
    }
  }
  ASSERT_GE(redline.size(), 3u);
  EXPECT_GE(redline.back() - redline.front(), 900);
}

// A: a confirmation id given as a number beyond 2^63 goes back digit for digit.
E2E_CASE(MarketFixture, MarketRun, WineMarketRun, NumericConfirmationIdGoesBackDigitForDigit) {
  testsupport::StandIn market(standInOptions());
  ASSERT_EQ(market.failure(), "");
  const std::string need =
      R"({"need_confirmation":true,"confirmation":{"confirmation_id":18446744073709551617},)"
      R"("success":22})";
  market.script(lines({R"({"paths":{"/market/createbuyorder/":[{"status":406,"body":)",
                       jsonText(need), R"(},{"status":406,"body":)", jsonText(need),
                       R"(},{"body":)", jsonText(kAccepted), "}]}}"}));
  writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 30\n");
  writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 3u) << r.out;
  EXPECT_EQ(requests[1].body, withConfirmation(requests[0].body, "18446744073709551617"));
  EXPECT_EQ(requests[2].body, requests[1].body);
  EXPECT_EQ(readWorkbook()[0],
            (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单成功", kAccepted}));
}

// C: HTTP 429, then success 84: the same row again after 1 s, then after 2 s; then placed.
E2E_CASE(MarketFixture, MarketRun, WineMarketRun, RateLimitedRowIsSentAgainAfterEachWait) {
  testsupport::StandIn market(standInOptions());
  ASSERT_EQ(market.failure(), "");
  market.script(model(R"({"createSequence":["rateLimited","84"]})"));
  writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string limited84 = marketMessage(84, kMessage84);
  EXPECT_NE(
      r.out.find(lines({"Fracture Case HTTP 429\n说明：请求过于频繁（HTTP 429），市场暂时拒绝了"
                        "请求，订单未创建。\n市场限制了请求频率：1 秒后重新提交本行（按 Ctrl+C "
                        "停止）。\nFracture Case ",
                        limited84,
                        "\n说明：未确认的购买太多（success 84），市场暂不接受新订单，订单未创建"
                        "；请先在 Steam 手机应用中处理待确认的订单，或等几分钟。\n市场限制了请"
                        "求频率：2 秒后重新提交本行（按 Ctrl+C 停止）。\nFracture Case ",
                        acceptedWith(kFirstOrderId), "\n"})),
      std::string::npos)
      << r.out;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[2].body, requests[0].body);
  EXPECT_GE(requests[1].timeMs - requests[0].timeMs, 1000);
  EXPECT_GE(requests[2].timeMs - requests[1].timeMs, 2000);
  EXPECT_EQ(readWorkbook()[0], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单成功",
                                                         acceptedWith(kFirstOrderId)}));
  ASSERT_EQ(market.createdOrders().size(), 1u);
  expectCreatedOrdersRecorded(market);
}

// E: replies that leave the outcome open are settled by the account's buy orders.
E2E_CASE(MarketFixture, MarketRun, WineMarketRun, UnclearOutcomesAreSettledByTheAccountsOrders) {
  struct Case {
    std::string item;
    std::string outcome;  // the model's result for the item
    bool created;
  };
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
    ids[order.hashName] = order.buyOrderId;
  }
  auto book = readWorkbook();
  ASSERT_EQ(book.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.item);
    EXPECT_EQ(ids.count(c.item), c.created ? 1u : 0u);
    const std::string result = cell(book, i, 4);
    if (c.created) {
      const std::string note = "（已在“我的求购”中找到该订单，buy_orderid=" + ids[c.item] + "）";
      EXPECT_EQ(cell(book, i, 3), "下单成功");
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
  EXPECT_EQ(cell(book, 0, 4), marketMessage(8, kMessage8) +
                                  "（已在“我的求购”中找到该订单，"
                                  "buy_orderid=" +
                                  ids["Unclear 8 Created"] + "）");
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
  EXPECT_EQ(market.marketRequests().size(), 2 * cases.size() + 2);  // the wallet, 我的求购
  expectCreatedOrdersRecorded(market);
}

// I: only a clear acceptance is placed; any other reply that names an order id is settled by
// the account's buy orders, so no order goes unrecorded and no failure is called a success.
E2E_LINUX_CASE(MarketFixture, MarketRun, OnlyAClearAcceptanceIsPlaced) {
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
      {"Placed Escaped", 200, R"({"success":1,"buy_order\u0069d":"7400000005"})", false, "", true},
      {"Page 500 With Id", 500, R"(<html><script>var r={"buy_orderid":"1"};</script></html>)", true,
       "", false},
      {"Limited With Id", 429, R"({"buy_orderid":"1"})", true, "5000000007", true},
      {"Active With Zero Id", 200, R"({"success":29,"message":"active","buy_orderid":"0"})", true,
       "", false},
      {"Nested Id", 200, R"({"success":1,"data":{"buy_orderid":"7400000009"}})", true, "5000000009",
       true},
      {"Number Id", 200, R"({"success":1,"buy_orderid":7400000010})", true, "", false},
      {"Deep Id", 200, R"({"success":1,"x":)" + deep + R"(,"buy_orderid":"7400000011"})", true, "",
       false},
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
  market.script(
      R"({"paths":{"/market/createbuyorder/":[)" + replies + R"(],"/market/mylistings/":{"body":)" +
      jsonText(R"({"success":true,"buy_orders":[)" + mine + "]}") +
      R"(},"/market/actions":{"body":)" +
      jsonText(R"({"data":{"eResult":1,"rgBuyOrders":[)" + mineQuery + R"(],"cTotalBuyOrders":)" +
               std::to_string(looks) + R"(,"bMore":false}})") +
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
E2E_LINUX_CASE(MarketFixture, MarketRun, LongReplyIsCut) {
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

// Ctrl+C while an approval is awaited: the row fails with the last reply, the run ends as an
// interrupted run does, later rows are left.
E2E_LINUX_CASE(MarketFixture, MarketRun, InterruptWhileAwaitingApproval) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(model(R"({"default":{"confirm":{}}})"));
  writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 60\n");
  writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  auto r = run(market, "\n", [&market] { return orderRequests(market).size() >= 3; });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("已停止等待确认：订单未创建，本行记为下单失败。\n" +
                       std::string(kSheetSkipped) + kSummaryHead),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("运行已中断"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kPrompt), std::string::npos) << "an interrupted run ends at the prompt too";
  EXPECT_EQ(r.out.find("正在处理第2行的数据"), std::string::npos) << r.out;
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "1.1", "2", "Fracture Case", "下单失败",
                         kNeedConfirmationFirst + std::string("（已停止等待手机确认）")}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
  EXPECT_TRUE(market.createdOrders().empty());
}

// Ctrl+C during the wait after a rate limit: nothing was created, the row is left as it was.
E2E_LINUX_CASE(MarketFixture, MarketRun, InterruptWhileRateLimited) {
  env_["BUYORDERS_TEST_BACKOFF_SECONDS"] = "30";
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(model(R"({"createSequence":["rateLimited"]})"));
  writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  auto r = run(market, "\n", [&market] { return !orderRequests(market).empty(); });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("运行已中断"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 1u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1.1", "2", "Fracture Case"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
}

}  // namespace
