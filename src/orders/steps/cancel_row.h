#pragma once

// A row whose column D reads 取消: the item's active order is cancelled (the id column E holds,
// else the item's order among the account's), and the row reads 已取消.

#include "orders/core/outcome.h"
#include "orders/core/run_options.h"
#include "orders/rows/order_row.h"
#include "orders/trip/order_trip.h"
#include "orders/trip/trip_market.h"

namespace orders {

// Cancels the row's order after the run's pause: with an id from column E that one, else the
// item's active order among the account's buy orders. A cancel confirmed gone is cancelled with
// the id and what the order bought in column E; no active order for the item, cancelled with a
// note saying so; a cancel that cannot be confirmed, or buy orders that cannot be read,
// cancelFailed (D stays 取消), as is a group link without an id in column E. An interrupt before
// anything was sent: interrupted.
RowOutcome cancelRowOn(TripMarket& market, Waiter& waiter, const RunOptions& options,
                       const CancelRow& row, const TripEvents& events);

// cancelRowOn through world.market and world.clock, its steps said through world.out as they
// happen.
RowOutcome cancelRow(RunWorld world, const RunOptions& options, const CancelRow& row);

}  // namespace orders
