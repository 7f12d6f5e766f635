#pragma once

// Types and values that the workbook, the order rows and the buy orders share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace util {

// Scheme and host of the market's community site, no trailing slash.
inline constexpr std::string_view communityBaseUrl = "https://steamcommunity.com";
// communityBaseUrl + "/market/listings/730/".
inline constexpr std::string_view listingPrefix = "https://steamcommunity.com/market/listings/730/";
// The store site's domain: cookies exported from there are the wrong ones.
inline constexpr std::string_view storeDomain = "store.steampowered.com";

// Status texts written to column D.
inline constexpr std::string_view statusOrdered = "下单成功";
inline constexpr std::string_view statusFailed = "下单失败";

// The error text of a row that an earlier run already ordered; recognised by its text alone.
inline constexpr std::string_view errAlreadyOrderedText = "已有下单成功记录";
inline Error errAlreadyOrdered() {
  return Error{std::string(errAlreadyOrderedText)};
}

// The error text of a row whose order was not sent because the run was interrupted (Ctrl+C,
// the console closing) before it; such a row is left as it was, and no later row is handled.
inline constexpr std::string_view errInterruptedText = "运行已中断，未下单";

// What handling one order row yields.
struct RowOutcome {
  std::string status;
  std::string result;
  std::optional<Error> error;  // absent on success
};

// The interpreted values of one row.
struct OrderRow {
  std::string MarketHashName;
  double OrderPrice = 0;  // unit price in US dollars, as read
  std::int64_t OrderCount = 0;
  std::int64_t priceTotal = 0;  // US cents
};

// Handles one data row given its cell texts (index 0 is column A).
using RowHandler = std::function<RowOutcome(const std::vector<std::string>& cells)>;

}  // namespace util
