#pragma once

// A row whose earlier run began to replace its old order and ended before the cancel's outcome
// was kept (column E's replace_intent.h mark): the market says what the cancel did before
// anything is ordered. The old order's status first; when that cannot be read, the account's buy
// orders. Nothing is ordered while the outcome is unknown, and never more than the row's quantity
// less the most that any look, status or record says the old order bought.

#include <optional>

#include "orders/core/outcome.h"
#include "orders/rows/order_row.h"
#include "orders/trip/trip_market.h"

namespace orders {

struct PendingResolved {
  // The row to take on its trip: its quantity less what the old order and the ones before it
  // bought once that order is gone; as before that order's cancel while it is still active.
  std::optional<OrderRow> row;
  std::optional<RowOutcome> ended;  // the row ends here: its outcome
};

// What `row`'s pending intent (row.pending) came to, asked of `market`. A row without one is
// returned as it is.
PendingResolved resolvePendingCancel(TripMarket& market, const OrderRow& row);

}  // namespace orders
