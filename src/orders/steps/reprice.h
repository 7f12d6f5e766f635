#pragma once

// A row whose item already has an active order at another price or quantity (success 29), with
// replaceOrders on: the old order is cancelled, confirmed gone, and the row ordered anew for what
// the old one did not buy. The new order is placed only after the old one is confirmed gone and
// that step is kept (journaled), so a run that ends between the two leaves the row to be
// ordered, with its remaining quantity, by the next run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "market/my_orders.h"
#include "orders/core/outcome.h"
#include "orders/core/run_options.h"
#include "orders/rows/order_row.h"
#include "orders/rows/replace_intent.h"
#include "orders/steps/order_cancel.h"
#include "orders/trip/order_trip.h"
#include "orders/trip/trip_market.h"

namespace orders {

// RepriceStep (order_trip.h) keeps the step "the row's old order `id` is gone, having bought
// `boughtInAll` of the row's items" before anything further is sent; false when it could not be
// kept.

// Keeps a reprice's step (reprice.h) before its new order is sent.
using RepriceStep = std::function<bool(const std::string& id, std::int64_t boughtInAll)>;

// Keeps a reprice's intent (replace_intent.h) before the old order's cancel is sent; false when
// it could not be kept: nothing is sent.
using RepriceIntentStep = std::function<bool(const ReplaceIntent& intent)>;

struct RepriceOutcome {
  CancelOutcome cancel;
  std::int64_t boughtInAll = 0;  // what the row's replaced orders bought, this one included
  std::int64_t newQuantity = 0;  // what the new order asks for; 0: the old ones bought it all
  bool stepNotKept = false;      // the step could not be kept: nothing further was sent
  bool intentNotKept = false;    // the intent could not be kept: nothing was sent
  ReplaceIntent intent;          // the intent as kept before the cancel
  // gone: the old order's status contradicts the look made just before (another quantity, less
  // bought): the most bought was taken, and this says so; "" when they agree.
  std::string contradiction;
  std::optional<OrderRow> newRow;   // the row as the new order goes
  std::optional<TripOutcome> trip;  // the new order's trip
};

// Keeps the intent, then cancels `old` (cancelOrder); when it is gone, keeps the step and takes
// the row, for its quantity less the most that the look (`old`), the status or the row's pending
// intent says `old` bought, on a new trip (runTrip, its pause first). Emits reordering before
// that trip.
RepriceOutcome replaceOrder(TripMarket& market, Waiter& waiter, const RunOptions& options,
                            TripState& state, const OrderRow& row, const market::MyBuyOrder& old,
                            const TripEvents& events, const RepriceStep& keep,
                            const RepriceIntentStep& intent = {});

// The row's outcome for a reprice that followed the first trip `first` (success 29).
RowOutcome repriceRowOutcome(const RepriceOutcome& reprice, const TripOutcome& first,
                             const OrderRow& row, const RunOptions& options);

// Column E of a row whose earlier order was replaced: replacedOrderNote first, then `result`.
std::string withReplacedNote(const OrderRow& row, const std::string& result);

// The line for a row whose earlier order an earlier run replaced: "第N行：旧订单（buy_orderid=X）
// 已取消，已买到 n 个，本行按剩余的 q 个下单".
std::string replacedRowNote(const OrderRow& row);

// The trip of `row` (runTrip) through world.market and world.clock and, when it ends with
// another order for the item and options.replaceOrders is on, its reprice; events said through
// world.out as they happen, the outcome as the row's.
RowOutcome placeOrder(RunWorld world, const RunOptions& options, TripState& state,
                      const OrderRow& row, const RepriceStep& keep,
                      const RepriceIntentStep& intent = {});

}  // namespace orders
