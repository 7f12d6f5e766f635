#pragma once

// End to end against the stand-in market: the wallet read before the first order. Its currency
// is used when config.txt names none, whichever of its two pages tells it; a currency in
// config.txt that differs from it stops the run before any order; a wallet that cannot be read
// leaves config.txt's currency after one warning; an expired session met there stops the run.
// The cases run with the Linux executable (e2e_wallet_posix_test.cpp) and with the Windows one
// under Wine (e2e_wine_wallet_posix_test.cpp).

#include <string>
#include <vector>

#include "app/e2e_market_cases.h"

namespace e2e {

class WalletCases : public MarketCases {
 protected:
  // Three rows, two of them to order: 7.50 × 2 and 3.00 × 1, 18.00 in all.
  static constexpr char kRows[] = R"([[7.5, 2, "Fracture Case"], [3, 1, "Revolution Case"],
                                      [1, 1, "Snakebite Case", "下单成功", "earlier reply"]])";

  static std::string afterBanner(const std::string& out) { return out.substr(out.find('\n') + 1); }

  // The currency code the form of every order carried ("" when they differ).
  static std::string formCurrency(const std::vector<testsupport::LoggedRequest>& orders) {
    std::string code;
    for (const auto& order : orders) {
      const std::size_t at = order.body.find("&currency=") + 10;
      const std::string one = order.body.substr(at, order.body.find('&', at) - at);
      if (!code.empty() && one != code) {
        return "";
      }
      code = one;
    }
    return code;
  }

  std::vector<std::string> paths(const testsupport::StandIn& market) {
    std::vector<std::string> out;
    for (const auto& request : market.marketRequests()) {
      out.push_back(request.method + " " + request.url);
    }
    return out;
  }

  // config.txt names no currency: the wallet's is used, from userbillinginfo or, when that
  // fails, from the market page (asked with the opt-out cookie on the new site), in the forms, on
  // the console and in the summary; the balance stands beside the total, with a warning when the
  // total is above ten times the balance. A code the tool has no name for is used by its code.
  void walletCurrencyIsUsedWhenConfigNamesNone() {
    struct Case {
      std::string name;
      std::string model;  // the market model's fields
      std::string code;
      std::string lines;  // the console's lines before the first row
      std::string total;  // the summary's total line
      std::vector<std::string> reads;
    };
    const std::string wallet23 = R"({"wallet_currency":23,"wallet_balance":"150"})";
    const std::vector<std::string> billing{"GET /market/userbillinginfo"};
    for (const Case& c : {
             Case{"userbillinginfo, the total above ten times the balance",
                  R"({"wallet":)" + wallet23 + "}", "23",
                  "钱包货币代码: 23（人民币）\n钱包余额: 1.50 人民币，本次要下单的行合计 18.00 "
                  "人民币\n本次要下单的合计超过钱包余额的 10 倍：求购的总额不能超过余额的 10 "
                  "倍，市场可能拒绝其中一部分订单\n",
                  "本次下单总额 18.00 人民币\n", billing},
             Case{"the market page after userbillinginfo failed",
                  R"({"newSite":true,"walletResult":500,"wallet":{"wallet_currency":23,)"
                  R"("wallet_balance":"1800"}})",
                  "23",
                  "钱包货币代码: 23（人民币）\n钱包余额: 18.00 人民币，本次要下单的行合计 18.00 "
                  "人民币\n",
                  "本次下单总额 18.00 人民币\n",
                  {"GET /market/userbillinginfo", "GET /market/"}},
         }) {
      SCOPED_TRACE(c.name);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(model(c.model));
      writeWorkbook(kRows);
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(afterBanner(r.out).rfind(c.lines + rowLine(1, 3), 0), 0u) << r.out;
      const std::string unit = c.code == "23" ? "人民币" : "（货币代码 37）";
      EXPECT_NE(r.out.find("第1行: Fracture Case 单价 7.50 × 2 = 15.00 " + unit + "\n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("未处理 0 行\n" + c.total), std::string::npos) << r.out;
      const auto orders = orderRequests(market);
      ASSERT_EQ(orders.size(), 2u);
      EXPECT_EQ(formCurrency(orders), c.code);
      std::vector<std::string> expected = c.reads;
      expected.insert(expected.end(), 2, "POST /market/createbuyorder/");
      // and the read for the sheet 我的求购 at the end
      expected.push_back("GET /market/actions?q=QueryMyBuyOrders&qp=%5B0%2C50%2Ctrue%5D");
      EXPECT_EQ(paths(market), expected);
      if (c.reads.size() == 2) {
        EXPECT_EQ(market.marketRequests()[1].values("cookie").size(), 1u);
        EXPECT_NE(market.marketRequests()[1].values("cookie")[0].find("bMarketOptOut=1"),
                  std::string::npos);
      }
      EXPECT_EQ(cell(readWorkbook(), 1, 3), "下单成功");
    }
  }

  // config.txt names a currency other than the wallet's: nothing is sent after the wallet read,
  // the console names both and what to change, the workbook's rows stay as they were. A workbook
  // with nothing to order does not read the wallet at all.
  void currencyMismatchStopsBeforeAnyOrder() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"wallet":{"wallet_currency":23,"wallet_balance":"99999"}})"));
    writeConfig("httpProxy: 0\ninterval: 0\ncurrency: 1\n");
    writeWorkbook(kRows);
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(maskDuration(afterBanner(r.out)),
              lines({"config.txt 中的 currency: 1（美元）与 Steam 钱包的货币 23（人民币）"
                     "不一致，本次没有下任何订单\n请把 config.txt 中的 currency 改成 23，或删去 "
                     "currency 这一行（程序会使用钱包的货币），并确认 A 列的单价是钱包货币的金额，"
                     "然后重新运行\n",
                     kSummaryHead,
                     "下单成功 0 行，下单失败 0 行，跳过 0 行（此前已下单），无物品 0 行，未处理 "
                     "3 行\n",
                     "未处理的行保持原样，再次运行时会处理它们。\n", "配置表.xlsx 没有改动\n",
                     "用时 …\n", kPrompt}));
    EXPECT_EQ(paths(market), std::vector<std::string>{"GET /market/userbillinginfo"});
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"7.5", "2", "Fracture Case"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"3", "1", "Revolution Case"}));
    const std::vector<std::string> messages = logMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "wallet stop");

    writeWorkbook(R"([[1, 1, "Snakebite Case", "下单成功", "earlier reply"]])");
    r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(afterBanner(r.out).rfind(rowLine(1, 1) + "Snakebite Case 已下单", 0), 0u) << r.out;
    // No second wallet read: only the read for the sheet 我的求购 at the end.
    EXPECT_EQ(paths(market), (std::vector<std::string>{
                                 "GET /market/userbillinginfo",
                                 "GET /market/actions?q=QueryMyBuyOrders&qp=%5B0%2C50%2Ctrue%5D"}));
  }

  // The wallet cannot be read (neither page has it): one warning, then config.txt's currency,
  // named as config.txt's; the orders go out in it. (When config.txt names none the run stops:
  // e2e_trader_posix_test.cpp.)
  void unreadableWalletLeavesConfigsCurrency() {
    struct Case {
      std::string config;
      std::string code;
      std::string lines;
    };
    const std::string failed = "读取钱包失败: userbillinginfo: HTTP 404；市场页面中没有钱包信息；";
    for (const Case& c : {
             Case{"currency: 23\n", "23",
                  failed +
                      "本次按 config.txt 中的 currency: 23（人民币）下单，未核对钱包的货币和余额\n"
                      "货币代码: 23（人民币），来自 config.txt 的 currency，不是从钱包读取的\n"
                      "本次要下单的行合计 18.00 人民币\n"},
         }) {
      SCOPED_TRACE(c.code);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(model(R"({"wallet":null})"));
      writeConfig("httpProxy: 0\ninterval: 0\n" + c.config);
      writeWorkbook(kRows);
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(afterBanner(r.out).rfind(c.lines + rowLine(1, 3), 0), 0u) << r.out;
      const auto orders = orderRequests(market);
      ASSERT_EQ(orders.size(), 2u);
      EXPECT_EQ(formCurrency(orders), c.code);
      EXPECT_EQ(cell(readWorkbook(), 0, 3), "下单成功");
      EXPECT_EQ(logMessages().front(), "wallet error");
    }
  }

  // The session has expired when the wallet is read: the run stops before any order, as an
  // order's reply would stop it, and says what to do.
  void expiredSessionAtTheWalletStopsTheRun() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"session":"expired"})"));
    writeWorkbook(kRows);
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(afterBanner(r.out).rfind(
                  lines({"读取钱包失败: 重定向到登录页（登录已失效），本次没有下任何订单\n登录已失"
                         "效：请在浏览器中重新登录 steamcommunity.com，再重新导出 cookies.txt "
                         "后重新运行\n",
                         kSummaryHead}),
                  0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("未处理 3 行\n"), std::string::npos) << r.out;
    EXPECT_TRUE(orderRequests(market).empty());
    EXPECT_EQ(cell(readWorkbook(), 0, 3), "");
  }
};

}  // namespace e2e
