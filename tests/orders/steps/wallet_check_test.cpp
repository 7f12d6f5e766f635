// The currency a run orders in, chosen from config.txt and the wallet read: the lines shown, the
// stops before any order and the warning about a total beyond what the balance allows.

#include "orders/steps/wallet_check.h"

#include <gtest/gtest.h>

namespace {

using orders::chooseCurrency;

market::Wallet wallet(std::int64_t currency, std::optional<std::int64_t> balance) {
  market::Wallet w;
  w.currency = currency;
  w.balanceCents = balance;
  return w;
}

const std::string kWarning =
    "本次要下单的合计超过钱包余额的 10 倍：求购的总额不能超过余额的 10 倍，市场可能拒绝其中一部分"
    "订单\n";

TEST(WalletCheck, TheBalanceBesideTheTotalAndTheWarningAboveTenTimes) {
  struct Case {
    std::optional<std::int64_t> balance;
    std::int64_t total;
    bool warns;
  };
  for (const Case& c : {
           Case{1000, 10000, false},  // exactly ten times
           Case{1000, 10001, true}, Case{0, 1, true}, Case{0, 0, false},
           Case{INT64_MAX / 5, INT64_MAX, false},  // ten times does not fit: never above
           Case{std::nullopt, 10'000'000, false},  // no balance told: nothing to compare
       }) {
    SCOPED_TRACE(std::to_string(c.balance.value_or(-1)) + " " + std::to_string(c.total));
    const auto choice = chooseCurrency(std::nullopt, wallet(23, c.balance), c.total);
    EXPECT_FALSE(choice.stops);
    EXPECT_EQ(choice.currency, 23);
    EXPECT_EQ(choice.error, "");
    EXPECT_EQ(choice.lines.find(kWarning) != std::string::npos, c.warns) << choice.lines;
    EXPECT_EQ(choice.lines.rfind("钱包货币代码: 23（人民币）\n", 0), 0u) << choice.lines;
    EXPECT_EQ(choice.lines.find("钱包余额: ") != std::string::npos, c.balance.has_value());
  }
  EXPECT_EQ(
      chooseCurrency(23, wallet(23, 12345), 150).lines,
      "钱包货币代码: 23（人民币）\n钱包余额: 123.45 人民币，本次要下单的行合计 1.50 人民币\n");
}

TEST(WalletCheck, ConfigsCurrencyAgainstTheWallets) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> configured;
    util::Result<market::Wallet> read;
    std::int64_t currency;
    bool stops;
    std::string firstLine;
  };
  const util::Error unreadable =
      util::makeError("读取钱包失败: userbillinginfo: HTTP 500；市场页面: HTTP 500");
  const util::Error expired =
      util::makeError(util::ErrorKind::notLoggedIn, "读取钱包失败: 重定向到登录页（登录已失效）");
  for (const Case& c : {
           Case{"none named: the wallet's", std::nullopt, wallet(3, 100), 3, false,
                "钱包货币代码: 3（欧元）"},
           Case{"the same", 3, wallet(3, 100), 3, false, "钱包货币代码: 3（欧元）"},
           Case{"another", 1, wallet(3, 100), 3, true,
                "config.txt 中的 currency: 1（美元）与 Steam 钱包的货币 3（欧元）不一致，本次没有下"
                "任何订单"},
           Case{"unreadable, named", 23, unreadable, 23, false,
                unreadable.text +
                    "；本次按 config.txt 中的 currency: 23（人民币）下单，未核对钱包的货币和余额"},
           Case{"unreadable, none named", std::nullopt, unreadable, 1, false,
                unreadable.text +
                    "；本次按货币代码 1（美元）下单，未核对钱包的货币和余额（可在 config.txt 中用 "
                    "currency 指定）"},
           Case{"expired", 23, expired, 23, true, expired.text + "，本次没有下任何订单"},
       }) {
    SCOPED_TRACE(c.name);
    const auto choice = chooseCurrency(c.configured, c.read, 100);
    EXPECT_EQ(choice.stops, c.stops);
    if (!c.stops) {
      EXPECT_EQ(choice.currency, c.currency);
    }
    EXPECT_EQ(choice.lines.substr(0, choice.lines.find('\n')), c.firstLine);
    EXPECT_EQ(choice.error.empty(), c.read.ok() && !c.stops) << choice.error;
  }
}

TEST(WalletCheck, AWalletCurrencyWithoutANameIsUsedByItsCode) {
  const auto choice = chooseCurrency(std::nullopt, wallet(37, 250), 1000);
  EXPECT_EQ(choice.currency, 37);
  EXPECT_EQ(choice.lines,
            "钱包货币代码: 37\n钱包余额: 2.50 （货币代码 37），本次要下单的行合计 "
            "10.00 （货币代码 37）\n");
}

}  // namespace
