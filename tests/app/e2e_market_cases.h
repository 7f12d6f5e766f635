#pragma once

// End-to-end cases of the market's answers the tool handles: approval in the mobile app, an
// expired or mismatched session, rate limits, network failures, unclear outcomes checked against
// the account's buy orders, an existing order, the wallet currency and the explanation lines.
// Each case runs the real program in a scratch folder against the stand-in's market model and
// reads the workbook back with openpyxl. The Linux and the Wine runners share them.

#include <map>
#include <string>
#include <vector>

#include "app/e2e_fixture.h"

namespace e2e {

const char kNeedConfirmationFirst[] =
    R"({"need_confirmation":true,"confirmation":{"confirmation_id":"13755670579162464311"},)"
    R"("success":22})";
const char kFirstConfirmationId[] = "13755670579162464311";
const char kFirstOrderId[] = "7400000001";
const char kStopTail[] = "运行到此停止，后面的行未处理。";

inline std::string acceptedWith(const std::string& id) {
  return R"({"success":1,"buy_orderid":")" + id + R"("})";
}

inline std::string marketMessage(int success, const std::string& message) {
  return R"({"success":)" + std::to_string(success) + R"(,"message":")" + message + R"("})";
}

const char kMessage29[] =
    "You already have an active buy order for this item. You will need to either cancel that "
    "order, or wait for it to be fulfilled before you can place a new order.";
const char kMessage8[] =
    "Sorry! We had trouble hearing back from the Steam servers about your order. Double check "
    "whether or not your order has actually been created or not. If it has not, please try again "
    "later.";
const char kMessage84[] =
    "You have tried too many purchases without confirmation. Please wait a few minutes before "
    "trying again.";

class MarketCases : public EndToEnd {
 protected:
  void SetUp() override {
    // Shorter waits than the shipped ones: 0.1 s between repeats, 1 s and 2 s when limited.
    env_["BUYORDERS_TEST_CONFIRM_REPEAT_MS"] = "100";
    env_["BUYORDERS_TEST_BACKOFF_SECONDS"] = "1,2";
    EndToEnd::SetUp();
  }

  virtual testsupport::StandInOptions standInOptions() { return {}; }

  // A script that lets the stand-in's market model answer, with these settings.
  static std::string model(const std::string& settings) { return R"({"market":)" + settings + "}"; }

  std::string cell(const std::vector<std::vector<std::string>>& rows, size_t row, size_t column) {
    return row < rows.size() && column < rows[row].size() ? rows[row][column] : "";
  }

  // No item was ordered twice, and every order the market created is on a row recorded 下单成功.
  void expectCreatedOrdersRecorded(const testsupport::StandIn& market) {
    auto rows = readWorkbook();
    std::map<std::string, int> count;
    for (const auto& order : market.createdOrders()) {
      EXPECT_EQ(++count[order.hashName], 1) << "ordered twice: " << order.hashName;
      bool recorded = false;
      for (size_t i = 0; i < rows.size(); ++i) {
        recorded =
            recorded || (cell(rows, i, 2) == order.hashName && cell(rows, i, 3) == "下单成功");
      }
      EXPECT_TRUE(recorded) << "created but not recorded: " << order.hashName;
    }
  }

  // The form of the first request with the confirmation field where the form sorts it.
  static std::string withConfirmation(const std::string& body, const std::string& id) {
    const std::string before = "billing_state=&";
    std::string out = body;
    out.insert(out.find(before) + before.size(), "confirmation=" + id + "&");
    return out;
  }

  // A: the order waits for approval, is repeated with the confirmation id and placed once
  // approved; the next row goes on.
  void approvedAfterAWait() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(
        model(lines({R"({"items":{)", jsonText(kRedline), R"(:{"confirm":{"afterMs":1500}}}})"})));
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 30\n");
    writeWorkbook(lines({"[[0.29, 5, ", jsonText(kRedline), R"(], [1.1, 2, "Fracture Case"]])"}));

    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    auto created = market.createdOrders();
    ASSERT_EQ(created.size(), 2u) << r.out;
    EXPECT_EQ(created[0].hashName, kRedline);
    EXPECT_EQ(created[0].confirmationId, kFirstConfirmationId);
    EXPECT_EQ(created[0].priceTotal, 145);
    EXPECT_EQ(created[1].hashName, "Fracture Case");

    EXPECT_NE(r.out.find(
                  lines({rowLine(1, 2), "第1行: ", kRedline, " 单价 0.29 × 5 = 1.45 美元\n",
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
  void waitRunsOutOrDeclined() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(
        model(lines({R"({"items":{)", jsonText(kRedline), R"(:{"confirm":{}},)",
                     R"("Fracture Case":{"confirm":{"afterRepeats":2,"decline":true}}}})"})));
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 1\n");
    writeWorkbook(lines({"[[0.29, 5, ", jsonText(kRedline),
                         R"(], [1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])"}));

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

  // A: confirmWait 0 does not wait: the first reply is the row's result.
  void confirmWaitZero() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"default":{"confirm":true}})"));
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 0\n");
    writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(
        r.out.find(lines({"Fracture Case ", kNeedConfirmationFirst,
                          "\n说明：这笔订单需要在 Steam 手机应用（或邮件）中确认，确认之前市场"
                          "不会创建它。\nconfig.txt 的 confirmWait 为 0：不等待确认，订单未创建"
                          "。\n",
                          kNoOrdersWritten, kSummaryHead})),
        std::string::npos)
        << r.out;
    EXPECT_EQ(orderRequests(market).size(), 1u);
    EXPECT_EQ(readWorkbook()[0],
              (std::vector<std::string>{
                  "1.1", "2", "Fracture Case", "下单失败",
                  kNeedConfirmationFirst +
                      std::string("（需要在手机上确认，confirmWait 为 0，不等待）")}));
    EXPECT_TRUE(market.createdOrders().empty());
  }

  // A: a confirmation id given as a number beyond 2^63 goes back digit for digit.
  void numericConfirmationId() {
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

  // B: an expired or mismatched session fails the row and ends the run; later rows are left. The
  // session expires between the wallet read and the order (an expiry the wallet read meets stops
  // the run before any order: e2e_wallet_cases.h).
  void sessionEndsTheRun() {
    struct Case {
      std::string model;   // the market model's fields
      std::string result;  // the reply, on the console and in column E before the reason
      std::string lines;   // what the console shows after the reply line
      std::string reason;  // in column E after the reply
    };
    const std::string loginLine =
        std::string(
            "登录已失效：请在浏览器中重新登录 steamcommunity.com，再重新导出 cookies.txt。") +
        kStopTail + "\n";
    const std::string loginPage =
        "<!DOCTYPE html>\n<html><head><title>Sign In</title></head><body>\n<script>\n"
        "\tg_steamID = false;\n</script>\n<div id=\"login\">Sign in</div>\n</body></html>\n";
    const std::string expiredNote = "说明：登录已失效，市场把请求转到了登录页，订单未创建。\n";
    for (const Case& c : {
             Case{R"({"createSequence":["sessionExpired"]})",
                  "重定向到登录页（HTTP 302，来自 "
                  "https://steamcommunity.com/market/createbuyorder/）",
                  expiredNote + loginLine, "（登录已失效）"},
             Case{R"({"createSequence":["sessionExpiredPage"]})", loginPage,
                  expiredNote + loginLine, "（登录已失效）"},
             Case{R"({"session":"mismatch"})", "[]",
                  std::string("说明：表单中的 sessionid 与登录会话的 cookie 不一致（cookies.txt 中"
                              "的 sessionid 不属于当前会话），订单未创建。\n") +
                      "cookies.txt 中的 sessionid 与登录会话不一致：请在浏览器中重新登录，再重新"
                      "导出 cookies.txt。" +
                      kStopTail + "\n",
                  "（sessionid 与登录会话不一致，回复 []）"},
         }) {
      SCOPED_TRACE(c.model);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(model(c.model));
      writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_NE(r.out.find(rowLine(1, 2) +
                           "第1行: Fracture Case 单价 1.10 × 2 = 2.20 美元\nFracture Case " +
                           c.result + "\n" + c.lines + kSummaryHead),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("正在处理第2行的数据"), std::string::npos) << r.out;
      EXPECT_EQ(market.marketRequests().size(), 2u);  // the wallet read, the order
      auto rows = readWorkbook();
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败",
                                                   c.result + c.reason}));
      EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
    }
  }

  // C: HTTP 429, then success 84: the same row again after 1 s, then after 2 s; then placed.
  void rateLimitedThenPlaced() {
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

  // C: still limited after both waits: the row fails and the run ends.
  void stillRateLimited() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"createSequence":["rateLimited","rateLimited","rateLimited"]})"));
    writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("市场仍在限制请求：请稍后再运行，并调大 config.txt 中的 "
                                     "interval。") +
                         kStopTail + "\n" + kSummaryHead),
              std::string::npos)
        << r.out;
    EXPECT_EQ(orderRequests(market).size(), 3u);
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败",
                                                 "HTTP 429（请求过于频繁，HTTP 429）"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
  }

  // D: three network failures in a row end the run, naming how the tool connects.
  void networkFailuresEndTheRun() {
    struct Case {
      std::string config;
      std::map<std::string, std::string> env;
      std::string connection;
    };
    for (const Case& c : {
             Case{"httpProxy: 0\ninterval: 0\n", {}, "当前为直连（未使用代理）"},
             Case{"httpProxy: 1\ninterval: 0\n",
                  {},
                  "当前使用的代理: http://127.0.0.1:1（config.txt 的 httpProxy）"},
             Case{"httpProxy: 0\ninterval: 0\n",
                  {{"HTTPS_PROXY", "http://127.0.0.1:1"}},
                  "config.txt 未设置代理；环境变量 HTTPS_PROXY 已设置"},
         }) {
      SCOPED_TRACE(c.connection);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.stop();  // nothing listens on its port any more
      writeConfig(c.config);
      for (const auto& [name, value] : c.env) {
        env_[name] = value;
      }
      writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"],
                        [0.6, 1, "Snakebite Case"], [0.7, 1, "Danger Zone Case"]])");
      auto r = run(market);
      for (const auto& [name, value] : c.env) {
        env_.erase(name);
      }
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_NE(r.out.find(std::string("连续 3 次网络错误，") + kStopTail + c.connection),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("正在处理第4行的数据"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(kPrompt), std::string::npos);
      auto rows = readWorkbook();
      ASSERT_EQ(rows.size(), 4u);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cell(rows, i, 3), "下单失败") << i;
        EXPECT_EQ(cell(rows, i, 4)
                      .rfind("网络错误: Post \"https://steamcommunity.com/market/"
                             "createbuyorder/\": ",
                             0),
                  0u)
            << cell(rows, i, 4);
      }
      EXPECT_EQ(rows[3], (std::vector<std::string>{"0.7", "1", "Danger Zone Case"}));
    }
  }

  // E: replies that leave the outcome open are settled by the account's buy orders.
  void unclearOutcomesAreChecked() {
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

  // E: when the look at the account's orders fails, the row is not called ordered, and says so.
  void uncheckedOutcomeIsNoted() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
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
        "该物品已有价格或数量不同的求购订单：需先在网站上取消它，才能按本行下单。\n";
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
    EXPECT_TRUE(market.createdOrders().empty());
  }

  // G: the wallet currency goes into every form and is named once.
  void walletCurrency() {
    for (const auto& [code, line] : std::vector<std::pair<std::string, std::string>>{
             {"23",
              "钱包货币代码: 23（人民币）\n钱包余额: 50.00 人民币，本次要下单的行合计 18.00 "
              "人民币\n"}}) {
      SCOPED_TRACE(code);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(
          model(R"({"wallet":{"wallet_currency":)" + code + R"(,"wallet_balance":"5000"}})"));
      writeConfig("httpProxy: 0\ninterval: 0\ncurrency: " + code + "\n");
      writeWorkbook(R"([[7.5, 2, "Fracture Case"], [3, 1, "Revolution Case"]])");
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.out.substr(r.out.find('\n') + 1).rfind(line + rowLine(1, 2), 0), 0u) << r.out;
      auto requests = orderRequests(market);
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_NE(requests[0].body.find("&currency=" + code + "&"), std::string::npos);
      EXPECT_NE(requests[0].body.find("&price_total=1500&quantity=2&"), std::string::npos);
      EXPECT_NE(requests[1].body.find("&currency=" + code + "&"), std::string::npos);
      EXPECT_EQ(cell(readWorkbook(), 1, 3), "下单成功");
    }
  }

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
