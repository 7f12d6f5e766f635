#pragma once

// The Chinese lines that tell the user what a market reply means and what to do about it.

#include <cstdint>
#include <optional>
#include <string>

#include "market/client.h"
#include "orders/core/outcome.h"
#include "orders/core/run_options.h"
#include "orders/rows/order_row.h"
#include "orders/trip/order_trip.h"
#include "orders/trip/reply_kind.h"

namespace orders {

// One line explaining a known reply, without a line break: need_confirmation (success 22 or HTTP
// 406), success 29, 25, 84, 8, 107, 16 and 42, "[]", HTTP 429, HTTP 5xx, the login page (or a
// redirect to it) and a transport failure after the request went out. Empty for any other reply.
std::string explainReply(const market::Reply& reply, const ReplyInfo& info);

// A few Chinese words on why a reply leaves its row 下单失败, for the run's summary: "登录已失效",
// "已有该物品的求购（success 29）", "市场拒绝（success 2）", "HTTP 503", ...
std::string failureReason(const market::Reply& reply, const ReplyInfo& info);

// The console line for an event of an order's trip that the user reads as it happens (the wait
// for an approval, the time left, a backoff, the look at the account's orders); empty for the
// events that are not a line of their own (a reply, a repeat, the look's answer). The cancel
// steps name the order "旧订单" when it is replaced, and "订单" for a 取消 row (`cancelRow`).
std::string eventNote(const TripEvent& event, const OrderRow& row, const RunOptions& options,
                      bool cancelRow = false);

// The lines of a run stopped by the rules every request of a row follows (request_rules.h):
// the session ended, the market still limits the rate, the network keeps failing (with how the
// requests leave the machine).
std::string sessionEndedNote();
std::string stillLimitedNote();
std::string networkStopNote(const market::Connection& connection);

// The console line that closes an order's trip when its end needs one (why it stops waiting, why
// the run stops, what the account's buy orders showed); empty otherwise.
std::string endNote(const TripOutcome& outcome, const OrderRow& row, const RunOptions& options);

// The row's outcome for the trip's end: status, column E (the reply, with what the account's
// buy orders showed when they were asked) and the summary's reason.
RowOutcome rowOutcome(const TripOutcome& outcome, const OrderRow& row, const RunOptions& options);

// "23（人民币）", or the bare code for a currency without a name here.
std::string describeCurrency(std::int64_t code);

// How requests leave the machine, for a line after repeated network errors (any user name and
// password in a proxy URL are not shown).
std::string describeConnection(const market::Connection& connection);

}  // namespace orders
