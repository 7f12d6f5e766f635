// The wallet read before the first order, end to end: the case of two runs against one stand-in
// as code here; the others are data in tests/app/cases/wallet (e2e_case_runner.h). Each runs as
// WalletRun.* with the Linux program and as WineWalletRun.* with the Windows .exe under Wine.
#include <string>
#include <vector>

#include "app/e2e_case_runner.h"
#include "app/e2e_market_fixture.h"

namespace e2e {
namespace {

// Three rows, two of them to order: 7.50 × 2 and 3.00 × 1, 18.00 in all.
constexpr char kRows[] = R"([[7.5, 2, "Fracture Case"], [3, 1, "Revolution Case"],
                             [1, 1, "Snakebite Case", "下单成功", "earlier reply"]])";

std::string afterBanner(const std::string& out) {
  return out.substr(out.find('\n') + 1);
}

std::vector<std::string> paths(const testsupport::StandIn& market) {
  std::vector<std::string> out;
  for (const auto& request : market.marketRequests()) {
    out.push_back(request.method + " " + request.url);
  }
  return out;
}

// config.txt names a currency other than the wallet's: nothing is sent after the wallet read,
// the console names both and what to change, the workbook's rows stay as they were. A workbook
// with nothing to order does not read the wallet at all.
E2E_CASE(MarketFixture, WalletRun, WineWalletRun, ACurrencyOtherThanTheWalletsStopsBeforeAnyOrder) {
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

}  // namespace
}  // namespace e2e
