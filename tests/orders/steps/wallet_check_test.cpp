// The currency a run orders in, chosen from config.txt and the wallet read: the lines shown, the
// stops before any order and the warning about a total beyond what the balance allows.

#include "orders/steps/wallet_check.h"

#include <gtest/gtest.h>

#include "orders/texts/currency.h"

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
           // Nothing tells which currency column A is in: no order on a guess.
           Case{"unreadable, none named", std::nullopt, unreadable, 0, true,
                unreadable.text + "，本次没有下任何订单"},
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

// A wallet in a currency the tool does not know stops the run before any order, as the same code
// in config.txt does: every order would go out in it with prices read as another's.
TEST(WalletCheck, AWalletCurrencyOutsideTheKnownListStopsTheRun) {
  for (const std::optional<std::int64_t> configured :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(9999),
        std::optional<std::int64_t>(1)}) {
    const auto choice = chooseCurrency(configured, wallet(9999, 250), 1000);
    EXPECT_TRUE(choice.stops);
    EXPECT_EQ(choice.lines, orders::unknownWalletCurrencyText(9999) + "\n");
    EXPECT_EQ(choice.error,
              "Steam 钱包的货币代码 9999 不是本程序认识的钱包货币代码，本次没有下任何订单");
  }
  EXPECT_NE(orders::unknownWalletCurrencyText(37).find("本程序认识的货币代码: 1 美元，"),
            std::string::npos)
      << orders::unknownWalletCurrencyText(37);
}

TEST(WalletCheck, TheCurrencyOfAnUnreadWalletIsNamedAsConfigsAndNeverGuessed) {
  const util::Error unreadable = util::makeError("读取钱包失败: 网络错误");
  EXPECT_EQ(
      chooseCurrency(23, unreadable, 1800).lines,
      "读取钱包失败: 网络错误；本次按 config.txt 中的 currency: 23（人民币）下单，未核对钱包的"
      "货币和余额\n货币代码: 23（人民币），来自 config.txt 的 currency，不是从钱包读取的\n"
      "本次要下单的行合计 18.00 人民币\n");
  EXPECT_EQ(
      chooseCurrency(std::nullopt, unreadable, 1800).lines,
      "读取钱包失败: 网络错误，本次没有下任何订单\n没有读到钱包，不知道 A 列的单价是哪种货币："
      "请确认网络和代理（config.txt 中的 httpProxy）可用后重新运行；或在 config.txt 中写上钱"
      "包的货币代码（例如 currency: 23 表示人民币），程序就按它下单\n");
}

TEST(WalletCheck, ARunOfCancelsOnlyShowsNoTotal) {
  EXPECT_EQ(chooseCurrency(std::nullopt, wallet(23, 12345), std::nullopt).lines,
            "钱包货币代码: 23（人民币）\n钱包余额: 123.45 人民币\n");
  EXPECT_EQ(chooseCurrency(std::nullopt, wallet(23, std::nullopt), std::nullopt).lines,
            "钱包货币代码: 23（人民币）\n");
}

// The notes while the wallet read waits: after five seconds of an exchange, then every step; a
// new exchange starts again; none after an interrupt.
TEST(WalletCheck, TheWaitForTheWalletIsShown) {
  orders::WalletWaitNotes notes(10);
  const auto at = [](std::uint64_t exchange, std::int64_t leftMillis) {
    return market::RequestProgress{exchange, std::chrono::milliseconds(leftMillis)};
  };
  EXPECT_EQ(notes.next(at(1, 116000), 4000, false), "");
  EXPECT_EQ(notes.next(at(1, 115000), 5000, false),
            "正在读取钱包（货币和余额），已等待 5 秒，最多还需 115 秒");
  EXPECT_EQ(notes.next(at(1, 106000), 14000, false), "");
  EXPECT_EQ(notes.next(at(1, 105000), 15000, false),
            "正在读取钱包（货币和余额），已等待 15 秒，最多还需 105 秒");
  EXPECT_EQ(notes.next(at(1, 95000), 25000, true), "");
  EXPECT_EQ(notes.next(at(2, 119000), 1000, false), "");
  EXPECT_EQ(notes.next(at(2, 114500), 5500, false),
            "正在读取钱包（货币和余额），已等待 5 秒，最多还需 115 秒");
}

}  // namespace
