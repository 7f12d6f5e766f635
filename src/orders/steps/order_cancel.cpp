// A cancel sent and confirmed: the order's state looked at until it is gone.

#include "orders/steps/order_cancel.h"

#include <algorithm>

#include "market/buy_order.h"
#include "market/cancel_order.h"

namespace orders {
namespace {

void emit(const TripEvents& events, TripEventKind kind, const std::string& id,
          std::int64_t number = 0) {
  if (events) {
    TripEvent event;
    event.kind = kind;
    event.text = id;
    event.number = number;
    events(event);
  }
}

}  // namespace

CancelOutcome cancelOrder(TripMarket& market, Waiter& waiter, const RunOptions& options,
                          const std::string& id, const TripEvents& events) {
  CancelOutcome out;
  out.id = id;
  emit(events, TripEventKind::cancelling, id);
  // As the site's own item page cancels; the query API's mutation where the form is not there.
  out.reply = market.cancelByForm(id);
  market::CancelAnswer answer = market::readCancelForm(out.reply);
  if (answer == market::CancelAnswer::notThere) {
    out.reply = market.cancelByAction(id);
    answer = market::readCancelAction(out.reply);
  }
  bool anyRead = false;
  const int looks = std::max(options.timings.cancelLooks, 1);
  for (int look = 0; look < looks; ++look) {
    // The market may take a moment to end an order it was told to cancel.
    if ((look > 0 || answer == market::CancelAnswer::cancelling) &&
        !waiter.wait(options.timings.cancelLookMillis)) {
      out.interrupted = true;
      break;
    }
    const std::optional<market::BuyOrderStatus> status =
        market::readBuyOrderStatus(market.buyOrderStatus(id));
    if (!status) {
      continue;
    }
    anyRead = true;
    if (!status->active) {
      out.end = CancelEnd::gone;
      out.bought = status->bought();
      out.quantity = status->quantity;
      emit(events, TripEventKind::cancelGone, id, out.bought);
      return out;
    }
    if (answer == market::CancelAnswer::refused) {
      break;  // the market would not cancel it, and it is still active
    }
  }
  if (!anyRead && !out.interrupted) {
    util::Result<std::vector<market::MyBuyOrder>> mine = market.myBuyOrders();
    if (mine && std::none_of(mine->begin(), mine->end(), [&](const market::MyBuyOrder& order) {
          return order.buyOrderId == id && order.quantityRemaining > 0;
        })) {
      out.end = CancelEnd::goneUncounted;
      emit(events, TripEventKind::cancelGone, id, -1);
      return out;
    }
  }
  emit(events, TripEventKind::cancelUnconfirmed, id);
  return out;
}

std::optional<market::MyBuyOrder> activeOrderFor(const std::vector<market::MyBuyOrder>& orders,
                                                 const std::string& marketHashName,
                                                 std::int64_t currency) {
  for (const market::MyBuyOrder& order : orders) {
    if (order.hashName == marketHashName && order.quantityRemaining > 0 &&
        (order.appid == 0 || order.appid == market::orderAppId) &&
        (order.walletCurrency == 0 || order.walletCurrency == currency)) {
      return order;
    }
  }
  return std::nullopt;
}

}  // namespace orders
