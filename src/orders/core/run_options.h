#pragma once

// What a run of the order rows is told: the workbook, the pause, the currency, the waits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/connection.h"

namespace orders {

// The order workbook, looked up in the working directory.
inline constexpr std::string_view workbookFileName = "配置表.xlsx";

// The waits of an order's trip. The shipped tool keeps these values; only the test entry point
// shortens them.
struct OrderTimings {
  std::int64_t confirmRepeatMillis = 2000;  // between repeats while an approval is awaited
  std::vector<std::int64_t> backoffSeconds{60, 180};  // before each new try when rate limited
  std::int64_t countdownStepSeconds = 10;  // the console shows the time left at most this often
  // The look at the account's buy orders after an interrupt, the whole of it: the user is
  // waiting for the run to end.
  std::int64_t lookUpAfterInterruptSeconds = 15;
  std::int64_t cancelLookMillis = 2000;  // between looks at a cancelled order's state
  int cancelLooks = 5;                   // the looks before a cancel counts as unconfirmed
};

struct RunOptions {
  std::string workbookPath = std::string(workbookFileName);
  double intervalSeconds = 0;  // the pause before each order; whole seconds count
  std::int64_t currency = 1;   // the wallet currency code the form carries; column A is in it
  // The code config.txt names; absent: the run reads it from the wallet before the first order
  // and sets `currency` to it.
  std::optional<std::int64_t> configCurrency;
  std::int64_t confirmWaitSeconds = 300;  // the longest wait for an approval; 0: do not wait
  // Success 29 with the item's order at another price or quantity: cancel it and order anew.
  bool replaceOrders = false;
  market::Connection connection;  // how the requests leave the machine, as the client has it
  OrderTimings timings;
  // The most bytes of rows the first pass over the sheet keeps for the second (some 100,000 rows
  // as traders fill them); a sheet with more is read again.
  std::size_t keptRowBytes = 16 * 1024 * 1024;
};

}  // namespace orders
