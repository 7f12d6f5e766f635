#include "orders/steps/wallet_check.h"

#include "orders/texts/currency.h"
#include "orders/texts/explain.h"
#include "orders/texts/report.h"
#include "util/runlog.h"

namespace orders {
namespace {

std::string amountIn(std::int64_t cents, std::int64_t currency) {
  return amountText(cents) + " " + currencyLabel(currency);
}

// The line naming the currency the run orders in ("钱包货币代码: 23（人民币）"), then the balance
// beside the total, and the warning when the market may
// refuse part of the orders.
std::string walletLines(std::int64_t currency, std::optional<std::int64_t> balanceCents,
                        std::int64_t totalCents) {
  std::string text = "钱包货币代码: " + describeCurrency(currency) + "\n";
  const std::string total = "本次要下单的行合计 " + amountIn(totalCents, currency);
  if (!balanceCents) {
    return text + total + "\n";
  }
  text += "钱包余额: " + amountIn(*balanceCents, currency) + "，" + total + "\n";
  const std::int64_t balance = *balanceCents;
  const bool above = balance <= 0 ? totalCents > 0
                     : balance > INT64_MAX / balanceMultiple
                         ? false
                         : totalCents > balance * balanceMultiple;
  if (above) {
    text += "本次要下单的合计超过钱包余额的 " + std::to_string(balanceMultiple) +
            " 倍：求购的总额不能超过余额的 " + std::to_string(balanceMultiple) +
            " 倍，市场可能拒绝其中一部分订单\n";
  }
  return text;
}

std::string mismatchText(std::int64_t configured, std::int64_t wallet) {
  return "config.txt 中的 currency: " + describeCurrency(configured) + "与 Steam 钱包的货币 " +
         describeCurrency(wallet) +
         "不一致，本次没有下任何订单\n请把 config.txt 中的 currency 改成 " +
         std::to_string(wallet) +
         "，或删去 currency 这一行（程序会使用钱包的货币），并确认 A 列的单价是钱包货币的金额，"
         "然后重新运行\n";
}

}  // namespace

CurrencyChoice chooseCurrency(std::optional<std::int64_t> configured,
                              const util::Result<market::Wallet>& wallet, std::int64_t totalCents) {
  CurrencyChoice choice;
  if (!wallet && wallet.error().kind == util::ErrorKind::notLoggedIn) {
    choice.stops = true;
    choice.error = wallet.error().text;
    choice.lines = consoleText(wallet.error().text) +
                   "，本次没有下任何订单\n登录已失效：请在浏览器中重新登录 steamcommunity.com，"
                   "再重新导出 cookies.txt 后重新运行\n";
    return choice;
  }
  if (!wallet) {
    choice.currency = configured.value_or(1);
    choice.error = wallet.error().text;
    choice.lines = consoleText(wallet.error().text) + "；本次按" +
                   (configured ? " config.txt 中的 currency: " : "货币代码 ") +
                   describeCurrency(choice.currency) + "下单，未核对钱包的货币和余额" +
                   (configured ? "" : "（可在 config.txt 中用 currency 指定）") + "\n" +
                   walletLines(choice.currency, std::nullopt, totalCents);
    return choice;
  }
  choice.currency = wallet->currency;
  if (configured && *configured != wallet->currency) {
    choice.stops = true;
    choice.lines = mismatchText(*configured, wallet->currency);
    choice.error = choice.lines.substr(0, choice.lines.find('\n'));
    return choice;
  }
  choice.lines = walletLines(choice.currency, wallet->balanceCents, totalCents);
  return choice;
}

std::optional<std::int64_t> settleCurrency(RunWorld world, std::optional<std::int64_t> configured,
                                           std::int64_t totalCents) {
  const util::Result<market::Wallet> wallet = world.market.wallet();
  const CurrencyChoice choice = chooseCurrency(configured, wallet, totalCents);
  world.out.write(choice.lines);
  if (wallet) {
    util::LogEvent event = world.out.log().info();
    event.int64("currency", wallet->currency).str("country", wallet->country);
    if (wallet->balanceCents) {
      event.int64("balanceCents", *wallet->balanceCents);
    }
    event.int64("totalCents", totalCents).msg("wallet");
  }
  if (!choice.error.empty()) {
    world.out.log()
        .error()
        .str("error", choice.error)
        .int64("currency", choice.currency)
        .msg(choice.stops ? "wallet stop" : "wallet error");
  }
  if (choice.stops) {
    return std::nullopt;
  }
  return choice.currency;
}

}  // namespace orders
