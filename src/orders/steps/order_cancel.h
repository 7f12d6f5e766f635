#pragma once

// Cancelling one of the account's buy orders and making sure it is gone: the form the site's own
// item page sends, the query API's mutation where that is not there, then the order's own state
// until it reads inactive. The caller places a new order only after a cancel that ended `gone`.

#include <cstdint>
#include <optional>
#include <string>

#include "market/client.h"
#include "market/my_orders.h"
#include "orders/core/run_options.h"
#include "orders/trip/order_trip.h"
#include "orders/trip/trip_market.h"

namespace orders {

enum class CancelEnd {
  gone,           // its state reads inactive: `bought` is what it bought in all
  goneUncounted,  // its state could not be read, and it is not among the account's active orders
  unconfirmed,    // it may still be active
};

struct CancelOutcome {
  CancelEnd end = CancelEnd::unconfirmed;
  std::string id;
  std::int64_t bought = 0;    // gone
  std::int64_t quantity = 0;  // gone: the order's quantity
  market::Reply reply;        // the cancel request's reply
  bool interrupted = false;   // unconfirmed: an interrupt ended the waits
};

// Cancels buy order `id`: the form first, as the site's own page sends it; when it is not there
// (CancelAnswer notThere), the query API's mutation. Then looks at the order's state up to
// timings.cancelLooks times, cancelLookMillis apart, until it reads inactive (gone). A refused
// cancel whose order still reads active, the looks running out, or an interrupt leave it
// unconfirmed; when no look could be read at all, the account's buy orders decide between
// goneUncounted (the id is not among them) and unconfirmed. Emits cancelling, then cancelGone or
// cancelUnconfirmed.
CancelOutcome cancelOrder(TripMarket& market, Waiter& waiter, const RunOptions& options,
                          const std::string& id, const TripEvents& events);

// The item's first active order among `orders` (app 730 and the wallet's currency, or not said).
std::optional<market::MyBuyOrder> activeOrderFor(const std::vector<market::MyBuyOrder>& orders,
                                                 const std::string& marketHashName,
                                                 std::int64_t currency);

}  // namespace orders
