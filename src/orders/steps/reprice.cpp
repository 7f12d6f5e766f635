// An item's order at another price replaced: cancel, confirm, keep the step, order what is left.

#include "orders/steps/reprice.h"

#include "orders/rows/replaced_order.h"
#include "orders/texts/explain.h"
#include "orders/texts/report.h"

namespace orders {

// Orders a row and, when the market already holds a different order for the item, swaps that order
// for a new one. placeOrder runs the first trip; if it ends at such an order and replacing is on,
// replaceOrder records the intent, cancels, records the step and runs a second trip for what is
// left. repriceRowOutcome then turns the RepriceOutcome, whose flags and optionals tell how far
// the swap got, into the row's result. The order of those steps matters: each record is kept
// before the request that depends on it.
RepriceOutcome replaceOrder(TripMarket& market, Waiter& waiter, const RunOptions& options,
                            TripState& state, const OrderRow& row, const market::MyBuyOrder& old,
                            const TripEvents& events, const RepriceStep& keep,
                            const RepriceIntentStep& intent) {
  RepriceOutcome out;
  out.cancel.id = old.buyOrderId;
  // A remaining count below 0 or not below the quantity says nothing usable about purchases and
  // counts as 0 bought; 10 asked with 6 remaining gives 4.
  const std::int64_t looked = old.quantity > old.quantityRemaining && old.quantityRemaining >= 0
                                  ? old.quantity - old.quantityRemaining
                                  : 0;
  std::int64_t seen = looked;
  // An earlier run may have recorded more bought for this same order than the look shows; the
  // larger count wins.
  if (row.pending && row.pending->id == old.buyOrderId) {
    seen = std::max(seen, row.pending->bought);
  }
  out.intent = ReplaceIntent{old.buyOrderId, row.boughtBefore, seen, old.quantity};
  // Recorded before the cancel goes out: if the run ends in between, resolvePendingCancel can find
  // the order id and counts in the next one.
  if (intent && !intent(out.intent)) {
    out.intentNotKept = true;
    return out;
  }
  out.cancel = cancelOrder(market, waiter, options, old.buyOrderId, events);
  // While the old order may still be active, or its count is unknown, a new order could buy more
  // than the row asks for.
  if (out.cancel.end != CancelEnd::gone) {
    return out;
  }
  // A status that contradicts the look just made is taken the way that orders less.
  if (out.cancel.bought < seen || out.cancel.quantity != old.quantity) {
    out.contradiction = "旧订单的状态与刚才的查看不符（查看：已买 " + std::to_string(seen) +
                        " 个，共 " + std::to_string(old.quantity) + " 个；状态：已买 " +
                        std::to_string(out.cancel.bought) + " 个，共 " +
                        std::to_string(out.cancel.quantity) + " 个），按已买较多的计";
  }
  // row.quantity is already less what earlier replaced orders bought. With quantity 7,
  // boughtBefore 3, seen 4 and a status of 5, bought is 5, boughtInAll 8 and newQuantity 2. The
  // cap keeps newQuantity from going negative when the old order bought more than the row wants.
  const std::int64_t bought = std::min(std::max(out.cancel.bought, seen), row.quantity);
  out.boughtInAll = row.boughtBefore + bought;
  out.newQuantity = row.quantity - bought;
  if (out.newQuantity <= 0) {
    return out;
  }
  if (keep && !keep(old.buyOrderId, out.boughtInAll)) {
    out.stepNotKept = true;
    return out;
  }
  OrderRow next = row.forItems(out.newQuantity);
  next.boughtBefore = out.boughtInAll;
  next.replacedId = old.buyOrderId;
  // This cancel is settled, so the new order's row must not carry an intent for it.
  next.pending.reset();
  out.newRow = next;
  // Sent before the trip, so that placeOrder's reporter switches to the new quantity before the
  // trip's own events arrive.
  if (events) {
    TripEvent event;
    event.kind = TripEventKind::reordering;
    event.number = out.newQuantity;
    events(event);
  }
  out.trip = runTrip(market, waiter, options, state, *out.newRow, events);
  return out;
}

std::string withReplacedNote(const OrderRow& row, const std::string& result) {
  if (row.replacedId.empty()) {
    return result;
  }
  return replacedOrderNote(row.replacedId, row.boughtBefore) + "；" + result;
}

std::string replacedRowNote(const OrderRow& row) {
  return "第" + std::to_string(row.dataRow) + "行：旧订单（buy_orderid=" + row.replacedId +
         "）已取消，已买到 " + std::to_string(row.boughtBefore) + " 个，本行按剩余的 " +
         std::to_string(row.quantity) + " 个下单";
}

RowOutcome repriceRowOutcome(const RepriceOutcome& reprice, const TripOutcome& first,
                             const OrderRow& row, const RunOptions& options) {
  const std::string id = reprice.cancel.id;
  const std::string text = replyText(first.reply);
  RowOutcome out{OutcomeKind::refused, "", row.marketHashName};
  // Tested first: no cancel was sent in this case, so reprice.cancel holds no result to read.
  if (reprice.intentNotKept) {
    out.result = text + "（已有该物品价格或数量不同的求购 buy_orderid=" + id +
                 "；结果日志无法写入，没有取消它，也没有下新订单）";
    out.reason = "结果日志无法写入，没有下新订单";
    out.stopsRun = true;
    return out;
  }
  // Until the market says what the cancel did, column E keeps the intent: the next run asks
  // before it orders anything for the row.
  const std::string mark = " " + replaceIntentTag(reprice.intent);
  switch (reprice.cancel.end) {
    case CancelEnd::unconfirmed:
      out.result = withReplacedNote(
                       row, text + "（已有该物品价格或数量不同的求购 buy_orderid=" + id +
                                "，取消它未能确认，没有下新订单：请到网站的“我的求购”中查看）") +
                   mark;
      out.reason = "取消旧订单未能确认，没有下新订单";
      return out;
    case CancelEnd::goneUncounted:
      out.result =
          withReplacedNote(
              row,
              text + "（旧订单 buy_orderid=" + id +
                  " 已不在“我的求购”中，但无法读取它已买的数量，没有下新订单：请到网站的“我的求购”"
                  "中核对后修改本行数量）") +
          mark;
      out.reason = "无法读取旧订单已买的数量，没有下新订单";
      return out;
    case CancelEnd::gone:
      break;
  }
  const std::string note = replacedOrderNote(id, reprice.boughtInAll);
  // Must come before the plain check below, which would report the row as ordered on the strength
  // of a count that the look and the status disagree on.
  if (reprice.newQuantity <= 0 && !reprice.contradiction.empty()) {
    // Nothing is ordered, and nothing is taken as bought either: the row waits for the trader.
    ReplaceIntent kept = reprice.intent;
    kept.bought = std::max(kept.bought, reprice.cancel.bought);
    out.result = replaceIntentResult(
        kept, note + "：" + reprice.contradiction +
                  "，没有下新订单：请到网站的“我的求购”中核对后修改本行数量并清空 E 列");
    out.reason = "旧订单的状态与查看不符，没有下新订单";
    return out;
  }
  if (reprice.newQuantity <= 0) {
    return RowOutcome{OutcomeKind::ordered, note + "：旧订单已买满本行的数量，无需新订单",
                      row.marketHashName};
  }
  if (reprice.stepNotKept) {
    out.result = note + "：结果日志无法写入，没有下新订单";
    out.reason = "结果日志无法写入，没有下新订单";
    out.stopsRun = true;
    return out;
  }
  // Both optionals are set here: each early return of replaceOrder has been answered by one of the
  // branches above.
  RowOutcome placed = rowOutcome(*reprice.trip, *reprice.newRow, options);
  if (placed.writesCells()) {
    placed.result = withReplacedNote(*reprice.newRow, placed.result);
    if (!reprice.contradiction.empty()) {
      placed.result += "（" + reprice.contradiction + "）";
    }
  }
  return placed;
}

RowOutcome placeOrder(RunWorld world, const RunOptions& options, TripState& state,
                      const OrderRow& row, const RepriceStep& keep,
                      const RepriceIntentStep& intent) {
  TripMarket& market = world.market;
  Waiter& waiter = world.clock;
  // After a reprice's cancel the events and the run log name the new order's quantity and total.
  OrderRow shown = row;
  // Captures `shown` by reference, so once a reordering event has come, it and the later events
  // are reported with the new order's row.
  const TripEvents report = [&](const TripEvent& event) {
    if (event.kind == TripEventKind::reordering && row.quantity > 0) {
      shown = row.forItems(event.number);
    }
    reportTripEvent(world.out, event, shown, options);
  };
  const TripOutcome outcome = runTrip(market, waiter, options, state, row, report);
  if (outcome.end == TripEnd::existingOther && options.replaceOrders && outcome.other) {
    const RepriceOutcome reprice =
        replaceOrder(market, waiter, options, state, row, *outcome.other, report, keep, intent);
    if (reprice.trip) {
      reportNote(world.out, endNote(*reprice.trip, *reprice.newRow, options));
    }
    RowOutcome replaced = repriceRowOutcome(reprice, outcome, row, options);
    // When the old order had bought everything, the outcome is ordered as well but no trip ran, so
    // no amount is added for it.
    if (replaced.kind == OutcomeKind::ordered && reprice.trip && reprice.newRow) {
      replaced.placedCents = reprice.newRow->priceTotal;
    }
    return replaced;
  }
  reportNote(world.out, endNote(outcome, row, options));
  RowOutcome placed = rowOutcome(outcome, row, options);
  if (placed.kind == OutcomeKind::ordered) {
    placed.placedCents = row.priceTotal;
  }
  // The row may arrive already reduced by an earlier run's replacement; its result then starts
  // with that order's note.
  if (placed.writesCells()) {
    placed.result = withReplacedNote(row, placed.result);
  }
  return placed;
}

}  // namespace orders
