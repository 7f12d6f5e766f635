// The wallet read before the first order and the run's currency settled from it.

#include "orders/steps/wallet_check.h"

#include <algorithm>
#include <chrono>

#include "orders/texts/currency.h"
#include "orders/texts/explain.h"
#include "orders/texts/report.h"
#include "util/runlog.h"

namespace orders {
namespace {

// What to do when the wallet cannot be read and config.txt names no currency.
constexpr std::string_view unreadableAdvice =
    "没有读到钱包，不知道 A 列的单价是哪种货币：请确认网络和代理（config.txt 中的 httpProxy）"
    "可用后重新运行；或在 config.txt 中写上钱包的货币代码（例如 currency: 23 表示人民币），"
    "程序就按它下单\n";

// Reads the wallet before ordering and decides which currency the run uses, or that it must not
// order at all. settleCurrency drives it: it makes the read, prints waiting lines timed by
// WalletWaitNotes, passes the result to chooseCurrency, then prints and logs the choice.
// chooseCurrency does no input or output itself; it returns the currency, the stop flag, the
// console lines and the error for the log. The remaining helpers word those lines.
std::string amountIn(std::int64_t cents, std::int64_t currency) {
  return amountText(cents) + " " + currencyLabel(currency);
}

// The line naming the currency the run orders in ("钱包货币代码: 23（人民币）", or config.txt's
// when the wallet was not read), then the balance beside the total, and the warning when the
// market may refuse part of the orders.
std::string walletLines(std::int64_t currency, std::optional<std::int64_t> balanceCents,
                        std::optional<std::int64_t> toOrderCents, bool fromConfig = false) {
  // The source of the currency is named because a code taken from config.txt has not been compared
  // with the wallet.
  std::string text = fromConfig ? "货币代码: " + describeCurrency(currency) +
                                      "，来自 config.txt 的 currency，不是从钱包读取的\n"
                                : "钱包货币代码: " + describeCurrency(currency) + "\n";
  if (!toOrderCents) {
    // Only cancels: no total to show.
    return balanceCents ? text + "钱包余额: " + amountIn(*balanceCents, currency) + "\n" : text;
  }
  const std::int64_t totalCents = *toOrderCents;
  const std::string total = "本次要下单的行合计 " + amountIn(totalCents, currency);
  if (!balanceCents) {
    return text + total + "\n";
  }
  text += "钱包余额: " + amountIn(*balanceCents, currency) + "，" + total + "\n";
  const std::int64_t balance = *balanceCents;
  // With a balance of 5000 a total of 50000 is still within the limit and 50001 is above it. A
  // balance of 0 or less is exceeded by any positive total. The division comes first because
  // multiplying a balance over INT64_MAX / 10 would overflow; such a balance counts as large
  // enough.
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

// chooseCurrency copies the text up to the first line break into the log's error, so the first
// line has to make sense alone.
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
                              const util::Result<market::Wallet>& wallet,
                              std::optional<std::int64_t> totalCents) {
  CurrencyChoice choice;
  // Comes before the other failures so that an expired login stops the run even when config.txt
  // names a currency.
  if (!wallet && wallet.error().kind == util::ErrorKind::notLoggedIn) {
    choice.stops = true;
    choice.error = wallet.error().text;
    choice.lines = consoleText(wallet.error().text) +
                   "，本次没有下任何订单\n登录已失效：请在浏览器中重新登录 steamcommunity.com，"
                   "再重新导出 cookies.txt 后重新运行\n";
    return choice;
  }
  if (!wallet && !configured) {
    // Without the wallet nothing tells which currency column A is in: no order goes out on a
    // guess. The rows stay as they are for the next run.
    choice.stops = true;
    choice.error = wallet.error().text;
    choice.lines =
        consoleText(wallet.error().text) + "，本次没有下任何订单\n" + std::string(unreadableAdvice);
    return choice;
  }
  // configured has a value here, since the branch above returned without one. The error is set but
  // stops stays false: the failure is logged and the run goes on.
  if (!wallet) {
    choice.currency = *configured;
    choice.error = wallet.error().text;
    choice.lines = consoleText(wallet.error().text) +
                   "；本次按 config.txt 中的 currency: " + describeCurrency(choice.currency) +
                   "下单，未核对钱包的货币和余额\n" +
                   walletLines(choice.currency, std::nullopt, totalCents, true);
    return choice;
  }
  // Set before the two stops below, so that their log entry carries the wallet's code and not the
  // default 1.
  choice.currency = wallet->currency;
  // A code missing from the currency table stops the run even if config.txt names the same code,
  // because this test precedes the comparison.
  if (currencyUnit(wallet->currency).empty()) {
    choice.stops = true;
    choice.lines = unknownWalletCurrencyText(wallet->currency) + "\n";
    choice.error = choice.lines.substr(0, choice.lines.find('\n'));
    return choice;
  }
  if (configured && *configured != wallet->currency) {
    choice.stops = true;
    choice.lines = mismatchText(*configured, wallet->currency);
    choice.error = choice.lines.substr(0, choice.lines.find('\n'));
    return choice;
  }
  choice.lines = walletLines(choice.currency, wallet->balanceCents, totalCents);
  return choice;
}

std::string WalletWaitNotes::next(const market::RequestProgress& progress,
                                  std::int64_t elapsedMillis, bool interrupted) {
  // Each exchange has its own waiting time, so a new one starts again with the first delay.
  if (progress.exchange != exchange_) {
    exchange_ = progress.exchange;
    shownMillis_ = -1;
  }
  // The first line is due at 5000 ms. Later ones count from the time last shown, not from a fixed
  // grid: with a step of 10 seconds, a line shown at 5200 ms makes the next due at 15200.
  const std::int64_t due =
      shownMillis_ < 0 ? walletNoteAfterSeconds * 1000 : shownMillis_ + stepMillis_;
  if (interrupted || elapsedMillis < due) {
    return {};
  }
  shownMillis_ = elapsedMillis;
  // Rounded up, so 114001 ms left reads as 115 seconds, and a limit already passed reads as 0.
  const std::int64_t left = (std::max<std::int64_t>(progress.left.count(), 0) + 999) / 1000;
  return "正在读取钱包（货币和余额），已等待 " + std::to_string(elapsedMillis / 1000) +
         " 秒，最多还需 " + std::to_string(left) + " 秒";
}

std::optional<std::int64_t> settleCurrency(RunWorld world, std::optional<std::int64_t> configured,
                                           std::optional<std::int64_t> totalCents,
                                           std::int64_t stepSeconds) {
  WalletWaitNotes notes(stepSeconds);
  std::uint64_t exchange = 0;
  std::int64_t started = world.clock.nowMillis();
  const util::Result<market::Wallet> wallet = world.market.wallet([&](const market::RequestProgress&
                                                                          progress) {
    const std::int64_t now = world.clock.nowMillis();
    // Elapsed time is measured from the first progress report of each exchange, which matches the
    // reset inside WalletWaitNotes::next.
    if (progress.exchange != exchange) {
      exchange = progress.exchange;
      started = now;
    }
    const std::string line = notes.next(progress, now - started, world.clock.interrupted());
    if (!line.empty()) {
      world.out.log().info().int64("seconds_left", progress.left.count() / 1000).msg("wallet wait");
      world.out.write(line + "\n");
      // The wallet call has not returned yet, so the line is flushed now and not left until the
      // read ends.
      world.out.flush();
    }
  });
  const CurrencyChoice choice = chooseCurrency(configured, wallet, totalCents);
  world.out.write(choice.lines);
  if (wallet) {
    util::LogEvent event = world.out.log().info();
    event.int64("currency", wallet->currency).str("country", wallet->country);
    if (wallet->balanceCents) {
      event.int64("balanceCents", *wallet->balanceCents);
    }
    // A run without a total is logged as 0.
    event.int64("totalCents", totalCents.value_or(0)).msg("wallet");
  }
  // An error does not by itself end the run; the message tells a stop from a failure that
  // config.txt's currency made up for.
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
