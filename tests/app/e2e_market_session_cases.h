#pragma once

// End-to-end cases of the replies that hold up or end the run: an expired or mismatched session,
// rate limits and their waits, network failures in a row. Shared by the Linux and the Wine
// runners through MarketCases (e2e_market_cases.h).

#include <string>
#include <vector>

#include "app/e2e_market_approval_cases.h"

namespace e2e {

class MarketSessionCases : public MarketApprovalCases {
 protected:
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
             // A currency named: without one the unreadable wallet stops the run first.
             Case{"httpProxy: 0\ninterval: 0\ncurrency: 1\n", {}, "当前为直连（未使用代理）"},
             Case{"httpProxy: 1\ninterval: 0\ncurrency: 1\n",
                  {},
                  "当前使用的代理: http://127.0.0.1:1（config.txt 的 httpProxy）"},
             Case{"httpProxy: 0\ninterval: 0\ncurrency: 1\n",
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
};

}  // namespace e2e
