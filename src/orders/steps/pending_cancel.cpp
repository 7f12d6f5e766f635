// What an earlier run's unfinished cancel of a replaced order came to, asked of the market.
#include "orders/steps/pending_cancel.h"

#include <algorithm>

#include "market/cancel_order.h"
#include "orders/rows/replaced_order.h"

namespace orders {
namespace {

// Settles a cancel whose intent an earlier run recorded without recording its result.
// resolvePendingCancel asks for the old order's status, falls back to the list of active orders,
// and then either hands back a row to order, its quantity and total reduced, or ends the row with
// an outcome. The two helpers build the pieces: a refusal whose result carries the intent on, so
// that a later run can ask again, and the row as it stood before that cancel.
RowOutcome refusedKeeping(const OrderRow& row, const ReplaceIntent& intent, const std::string& why,
                          const std::string& reason) {
  RowOutcome out{OutcomeKind::refused, replaceIntentResult(intent, why), row.marketHashName};
  out.reason = reason;
  return out;
}

// The row as it read before the old order's cancel: its quantity less what the orders replaced
// before it bought.
OrderRow beforeTheCancel(const OrderRow& row, const ReplaceIntent& intent) {
  OrderRow next = row;
  // The total is rebuilt from the unit price to match the reduced quantity: 10 items for 5000 with
  // 3 bought before give a unit of 500, then 7 items for 3500. A quantity of 0 gives a unit of 0
  // instead of a division by zero.
  const std::int64_t unit = row.quantity > 0 ? row.priceTotal / row.quantity : 0;
  const std::int64_t before = std::min(intent.before, row.quantity);
  next.quantity = row.quantity - before;
  next.priceTotal = unit * next.quantity;
  next.boughtBefore = before;
  return next;
}

}  // namespace

PendingResolved resolvePendingCancel(TripMarket& market, const OrderRow& row) {
  PendingResolved out;
  if (!row.pending) {
    out.row = row;
    return out;
  }
  ReplaceIntent intent = *row.pending;
  const std::string shownId = "buy_orderid=" + intent.id;
  const std::optional<market::BuyOrderStatus> status =
      market::readBuyOrderStatus(market.buyOrderStatus(intent.id));
  bool stillActive = status && status->active;
  if (!status) {
    // An order still listed with items remaining counts as active. One missing from the list may
    // have bought some number nobody can tell, so the row is refused.
    util::Result<std::vector<market::MyBuyOrder>> mine = market.myBuyOrders();
    const bool listed =
        mine && std::any_of(mine->begin(), mine->end(), [&](const market::MyBuyOrder& order) {
          return order.buyOrderId == intent.id && order.quantityRemaining > 0;
        });
    if (!listed) {
      out.ended = refusedKeeping(
          row, intent,
          "上次运行取消旧订单（" + shownId +
              "）以改价，结果未知；本次无法读取它的状态，没有下单：请到网站的“我的求购”中核对，"
              "下次运行会再查",
          "上次取消旧订单的结果未知，没有下单");
      out.ended->stopsRun = !mine && mine.error().kind == util::ErrorKind::notLoggedIn;
      return out;
    }
    stillActive = true;
  }
  if (stillActive) {
    // The cancel never took: the row is ordered as before it, the old order met again.
    out.row = beforeTheCancel(row, intent);
    return out;
  }
  // status holds a value from here on: without one, the code above has returned or set
  // stillActive.
  const std::int64_t statusBought = status->bought();
  const bool contradicts = statusBought < intent.bought ||
                           (intent.quantity > 0 && status->quantity != intent.quantity) ||
                           status->remaining > status->quantity;
  const std::int64_t bought = std::max(statusBought, intent.bought);
  OrderRow next = beforeTheCancel(row, intent);
  const std::int64_t unit = next.quantity > 0 ? next.priceTotal / next.quantity : 0;
  // row.quantity is the row's full quantity here: with 10 wanted, 3 bought before and 4 by this
  // order, inAll is 7 and left is 3. The cap keeps left from going below 0.
  const std::int64_t inAll = std::min(next.boughtBefore + bought, row.quantity);
  const std::int64_t left = row.quantity - inAll;
  if (contradicts) {
    const std::string why = "上次运行取消的旧订单（" + shownId +
                            "）的状态与当时所见不符（当时已买 " + std::to_string(intent.bought) +
                            " 个，共 " + std::to_string(intent.quantity) + " 个；状态说已买 " +
                            std::to_string(statusBought) + " 个，共 " +
                            std::to_string(status->quantity) +
                            " 个），没有下单：请到网站的“我的求购”中核对后修改本行数量并清空 E 列";
    // The larger count goes into the kept mark; `why` was built first and quotes the count
    // recorded earlier.
    intent.bought = bought;
    out.ended = refusedKeeping(row, intent, why, "旧订单的状态与所见不符，没有下单");
    return out;
  }
  next.boughtBefore = inAll;
  next.quantity = left;
  next.priceTotal = unit * left;
  next.replacedId = intent.id;
  next.pending.reset();
  if (left <= 0) {
    out.ended =
        RowOutcome{OutcomeKind::ordered,
                   replacedOrderNote(intent.id, inAll) + "：旧订单已买满本行的数量，无需新订单",
                   row.marketHashName};
    return out;
  }
  out.row = next;
  return out;
}

}  // namespace orders
