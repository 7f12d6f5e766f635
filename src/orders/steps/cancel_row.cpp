// 取消 rows: the item's active order cancelled and confirmed gone.

#include "orders/steps/cancel_row.h"

#include <cstdint>

#include "orders/rows/group_link.h"
#include "orders/steps/order_cancel.h"
#include "orders/texts/report.h"
#include "orders/trip/request_rules.h"

namespace orders {

// The outcome is built up in steps: pause, settle which order id to cancel, then hand that id to
// cancelOrder and turn its end into the row's text. Each step that cannot go on returns early,
// before anything is cancelled.
RowOutcome cancelRowOn(TripMarket& market, Waiter& waiter, const RunOptions& options,
                       const CancelRow& row, const TripEvents& events) {
  // Starts as cancelFailed, so a return that sets no other kind, such as the one for a group link,
  // reports a failure.
  RowOutcome out{OutcomeKind::cancelFailed, "", row.marketHashName};
  const std::int64_t pause = pauseSeconds(options.intervalSeconds);
  // The clamp keeps the change to milliseconds from overflowing: 2 seconds become 2000, while a
  // pause above INT64_MAX / 1000 becomes INT64_MAX.
  if (!waiter.wait(pause > INT64_MAX / 1000 ? INT64_MAX : pause * 1000)) {
    out.kind = OutcomeKind::interrupted;
    return out;
  }
  std::string id = row.orderId;
  // Reached only without an id, so a group link row that has one in column E is still cancelled.
  if (id.empty() && isGroupId(row.marketHashName)) {
    // A group link names no one item: which order to cancel is not known.
    out.result =
        "C 列是物品组的链接，无法确定要取消哪个物品的订单：请在 C 列填写物品的确切名称，"
        "或在 E 列填写订单的 buy_orderid";
    out.reason = "物品组链接，无法确定要取消的订单";
    return out;
  }
  if (id.empty()) {
    if (events) {
      TripEvent look;
      look.kind = TripEventKind::lookingUp;
      events(look);
    }
    util::Result<std::vector<market::MyBuyOrder>> mine = market.myBuyOrders();
    if (!mine) {
      out.result = "无法查询“我的求购”（" + mine.error().text + "），没有取消：请稍后重新运行";
      out.reason = "无法查询“我的求购”，没有取消";
      // Only a lost login stops the run; after another lookup error the later rows still get their
      // turn.
      out.stopsRun = mine.error().kind == util::ErrorKind::notLoggedIn;
      return out;
    }
    const std::optional<market::MyBuyOrder> active =
        activeOrderFor(*mine, row.marketHashName, options.currency);
    // Nothing to cancel counts as success, since the state the row asks for already holds.
    if (!active) {
      out.kind = OutcomeKind::cancelled;
      out.result = "“我的求购”中没有该物品的有效订单，无需取消";
      return out;
    }
    id = active->buyOrderId;
  }
  const CancelOutcome cancel = cancelOrder(market, waiter, options, id, events);
  // Only `gone` fills in the bought and total counts, so the text for `goneUncounted` leaves them
  // out. An interrupt during cancelOrder's waits arrives as `unconfirmed` and keeps cancelFailed,
  // because by then the cancel has been sent.
  switch (cancel.end) {
    case CancelEnd::gone:
      out.kind = OutcomeKind::cancelled;
      out.result = "已取消订单 buy_orderid=" + id + "，它已买到 " + std::to_string(cancel.bought) +
                   " 个（共 " + std::to_string(cancel.quantity) + " 个）";
      return out;
    case CancelEnd::goneUncounted:
      out.kind = OutcomeKind::cancelled;
      out.result = "订单 buy_orderid=" + id + " 已不在“我的求购”中（无法读取它已买的数量）";
      return out;
    case CancelEnd::unconfirmed:
      break;
  }
  out.result = "未能确认订单 buy_orderid=" + id +
               " 已取消：请到网站的“我的求购”中查看（本行仍为“取消”，下次运行会再试）";
  out.reason = "未能确认订单已取消";
  return out;
}

RowOutcome cancelRow(RunWorld world, const RunOptions& options, const CancelRow& row) {
  // reportTripEvent takes an OrderRow, so the row number and name are copied into one. The lambda
  // holds it by reference, so it has to outlive the call below.
  OrderRow named;
  named.dataRow = row.dataRow;
  named.marketHashName = row.marketHashName;
  reportNote(world.out, "第" + std::to_string(row.dataRow) + "行 " + row.marketHashName +
                            "：取消该物品的求购订单");
  return cancelRowOn(world.market, world.clock, options, row, [&](const TripEvent& event) {
    reportTripEvent(world.out, event, named, options, true);
  });
}

}  // namespace orders
