#pragma once

// The run loop: every data row of the order workbook makes its whole trip (read, interpret,
// pause, order, write back), then the workbook is saved once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market/session.h"
#include "util/error.h"

namespace orders {

// The order workbook, looked up in the working directory.
inline constexpr std::string_view workbookFileName = "配置表.xlsx";

// The waits of an order's trip. The shipped tool keeps these values; only the test entry point
// shortens them.
struct OrderTimings {
  std::int64_t confirmRepeatMillis = 2000;  // between repeats while an approval is awaited
  std::vector<std::int64_t> backoffSeconds{60, 180};  // before each new try when rate limited
  std::int64_t countdownStepSeconds = 10;  // the console shows the time left at most this often
};

struct RunOptions {
  std::string workbookPath = std::string(workbookFileName);
  double intervalSeconds = 0;  // the pause before each order; whole seconds count
  std::int64_t currency = 1;   // the wallet currency code the form carries; column A is in it
  std::int64_t confirmWaitSeconds = 300;  // the longest wait for an approval; 0: do not wait
  std::string proxy;  // the proxy config.txt asked for, as the client got it; "" for none
  OrderTimings timings;
};

// Opens the workbook, applies a journal left by a run that did not save, takes every data row
// with an item (rows after the header row of the first sheet, up to the last one with an item)
// through its trip, saves the workbook and prints the run's summary (summary.h). A row without
// an item is passed over without a line and keeps its cells as the user wrote them.
// Returns an error, before any order, when the workbook cannot be opened, cannot be replaced
// (another program holds it) or its rows cannot be read; later failures are printed and logged.
// An interrupt, or a row whose outcome stops the run, ends the loop before the next request; the
// rows done so far are saved.
util::Status runOrders(market::Session& session, const RunOptions& options);

// The pause in whole seconds: the fraction dropped toward zero; nothing below 1 (NaN included).
std::int64_t pauseSeconds(double interval);

}  // namespace orders
