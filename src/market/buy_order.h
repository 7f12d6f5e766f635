#pragma once

// Placing one buy order on the market: the second half of the row handler.

#include <optional>
#include <string>
#include <string_view>

#include "util/orders.h"

namespace market {

// The market's buy-order endpoint.
std::string buyOrderUrl();

// Whether a reply body accepts the order: from its first "{" (every byte before it skipped; an
// array first never accepts), the object's first member named "buy_orderid" holds a non-empty
// string.
bool orderAccepted(std::string_view body);

// Waits `intervalSeconds` (whole seconds; none below 1), sets the row's "referer" in
// defaultHeaders, posts the buy-order form through marketClient, logs and prints the reply and
// returns the ordered or failed outcome. Returns an outcome with util::errInterruptedText, without
// sending anything, when an interrupt arrives during the pause.
util::RowOutcome placeBuyOrder(const util::OrderRow& row, double intervalSeconds);

}  // namespace market
