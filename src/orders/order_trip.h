#pragma once

// One order's whole exchange with the market: the first request, the wait while the user approves
// it in the mobile app, the waits when the market limits the rate, and the look at the account's
// buy orders when a reply leaves the outcome unclear. What it comes to is one row outcome.

#include <cstddef>

#include "market/session.h"
#include "orders/order_row.h"
#include "orders/outcome.h"
#include "orders/run_options.h"

namespace orders {

// Network failures in a row (requests that never went out whole) at which the run stops.
inline constexpr int networkFailuresToStop = 3;

// What the order trips of one run share.
struct TripState {
  int networkFailuresInARow = 0;  // reset by any request that went out whole
};

// Places the order of data row `dataRow` (counted from 1) and tells what it came to:
//   accepted                          ordered, column E the reply
//   need_confirmation                 the same form again every confirmRepeatMillis with
//                                     confirmation=<id> added, until a reply without
//                                     need_confirmation decides as below, confirmWaitSeconds pass
//                                     (refused, the last reply), or an interrupt (refused, the last
//                                     reply; the run loop then stops). confirmWaitSeconds 0: the
//                                     first reply is refused at once
//   HTTP 429 or success 84            the same request again after each of backoffSeconds
//                                     (interruptible: then interrupted); when still limited,
//                                     refused and the run stops
//   login redirect or page, "[]"      refused; the run stops
//   network failure before sending    refused with "网络错误: ..."; the networkFailuresToStop-th in
//                                     a row stops the run. While an approval is awaited the
//                                     earlier ones are waited out
//   unclear (8, 107, 16, 5xx, a       the account's buy orders decide: an active one with the same
//   failure after sending)            hash name, unit price and quantity makes it ordered (its id
//                                     noted in column E), none refused; a failed look refused with
//                                     a note to check on the site
//   success 29                        the same look: the same order already there is ordered,
//                                     another one refused with a line to cancel it first
//   anything else                     refused
// Every reply shown is followed by its explanation line when it has one.
RowOutcome placeOrder(market::Session& session, const RunOptions& options, TripState& state,
                      std::size_t dataRow, const OrderRow& row);

}  // namespace orders
