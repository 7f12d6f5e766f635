#pragma once

// The wallet before the first order: the currency the run orders in (config.txt's, checked
// against the wallet's, or the wallet's when config.txt names none), its balance beside the total
// of the rows to order, and the stops before any order.

#include <cstdint>
#include <optional>
#include <string>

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

// The choice for a run that will order rows adding up to `totalCents`, given the currency
// config.txt names (none: absent) and the wallet read (or why it could not be read):
//   - a wallet read: its currency, unless config.txt names another, which stops the run naming
//     both; then the currency line and, when the wallet tells it, the balance beside the total,
//     and a warning when the total is above balanceMultiple times the balance;
//   - an expired session (kind notLoggedIn): a stop;
//   - any other failure: config.txt's currency (or 1) after one warning line, then the currency
//     line and the total.
// A wallet currency the tool has no name for is used by its code.
CurrencyChoice chooseCurrency(std::optional<std::int64_t> configured,
                              const util::Result<market::Wallet>& wallet, std::int64_t totalCents);

// Reads the wallet through world.market, says chooseCurrency's lines and writes its run-log event
// through world.out. The currency of the run, or nothing when the run stops before any order.
std::optional<std::int64_t> settleCurrency(RunWorld world, std::optional<std::int64_t> configured,
                                           std::int64_t totalCents);

}  // namespace orders
