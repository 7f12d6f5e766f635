#pragma once

// The wallet before the first order: the currency the run orders in (config.txt's, checked
// against the wallet's, or the wallet's when config.txt names none), its balance beside the total
// of the rows to order, and the stops before any order.

#include <cstdint>
#include <optional>
#include <string>

#include "market/client.h"
#include "market/wallet.h"
#include "orders/trip/trip_market.h"
#include "util/error.h"

namespace orders {

// How many times the balance the market lets the account's buy orders add up to.
inline constexpr std::int64_t balanceMultiple = 10;

// What the wallet read came to for the run.
struct CurrencyChoice {
  std::int64_t currency = 1;  // the code the orders carry and the amounts are shown in
  bool stops = false;         // no order: the currencies differ, or the session has expired
  std::string lines;          // the console lines, each ending in a line break
  std::string error;          // for the run log when the wallet stops the run or cannot be read
};

// The choice for a run that will order rows adding up to `totalCents` (none: a run of cancels
// only, which shows no total), given the currency
// config.txt names (none: absent) and the wallet read (or why it could not be read):
//   - a wallet read: its currency, unless config.txt names another, which stops the run naming
//     both; then the currency line and, when the wallet tells it, the balance beside the total,
//     and a warning when the total is above balanceMultiple times the balance;
//   - an expired session (kind notLoggedIn): a stop;
//   - any other failure: config.txt's currency after one warning line, then a line naming it as
//     config.txt's (not the wallet's) and the total; a stop, saying why and what to do, when
//     config.txt names none: nothing else tells which currency column A is in.
// A wallet currency the tool has no name for is used by its code.
CurrencyChoice chooseCurrency(std::optional<std::int64_t> configured,
                              const util::Result<market::Wallet>& wallet,
                              std::optional<std::int64_t> totalCents);

// While the wallet read waits for a reply: "正在读取钱包（货币和余额），已等待 5 秒，最多还需
// 115 秒" after noteAfterSeconds of an exchange, then each stepSeconds more of it; nothing after
// an interrupt (the reply countdown tells the wait then).
inline constexpr std::int64_t walletNoteAfterSeconds = 5;
class WalletWaitNotes {
 public:
  explicit WalletWaitNotes(std::int64_t stepSeconds) : stepMillis_(stepSeconds * 1000) {}
  // The line to show now for an exchange `elapsedMillis` along with `leftMillis` before its
  // limit; "" when none is due.
  std::string next(const market::RequestProgress& progress, std::int64_t elapsedMillis,
                   bool interrupted);

 private:
  std::int64_t stepMillis_;
  std::uint64_t exchange_ = 0;
  std::int64_t shownMillis_ = -1;  // the elapsed time last shown in exchange_; -1: none yet
};

// Reads the wallet through world.market, with WalletWaitNotes through world.out while it waits,
// says chooseCurrency's lines and writes its run-log event through world.out. The currency of the
// run, or nothing when the run stops before any order.
std::optional<std::int64_t> settleCurrency(RunWorld world, std::optional<std::int64_t> configured,
                                           std::optional<std::int64_t> totalCents,
                                           std::int64_t stepSeconds);

}  // namespace orders
