#pragma once

// The run loop: every data row of the order workbook makes its whole trip (read, interpret,
// pause, order, write back), then the workbook is saved once.

#include <string>
#include <string_view>

#include "market/session.h"
#include "util/error.h"

namespace orders {

// The order workbook, looked up in the working directory.
inline constexpr std::string_view workbookFileName = "配置表.xlsx";

struct RunOptions {
  std::string workbookPath = std::string(workbookFileName);
  double intervalSeconds = 0;  // the pause before each order; whole seconds count
};

// Opens the workbook, takes every data row (every row after the header row of the first sheet)
// through its trip, saves the workbook. Returns an error only when the workbook cannot be opened
// or its rows cannot be read; later failures are printed and logged. An interrupt ends the loop
// before the next request; the rows done so far are saved.
util::Status runOrders(market::Session& session, const RunOptions& options);

// The pause in whole seconds: the fraction dropped toward zero; nothing below 1 (NaN included).
std::int64_t pauseSeconds(double interval);

}  // namespace orders
