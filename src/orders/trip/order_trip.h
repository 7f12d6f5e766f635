#pragma once

// One order's whole exchange with the market: the pause before it, the first request, the wait
// while the user approves it in the mobile app, the waits when the market limits the rate, and
// the look at the account's buy orders when a reply leaves the outcome unclear. The trip decides;
// it neither prints nor words anything. It tells what happens as typed events, as they happen,
// and ends with a typed outcome; explain.h turns both into Chinese text, report.h prints them.
// The rules it shares with every request of a row (network failures, rate limits, an expired
// session) are request_rules.h's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "market/client.h"
#include "market/session.h"
#include "orders/core/outcome.h"
#include "orders/core/run_options.h"
#include "orders/rows/order_row.h"
#include "orders/trip/reply_kind.h"
#include "orders/trip/request_rules.h"
#include "orders/trip/trip_market.h"

namespace orders {

// What happened on the way, in the order it happened.
enum class TripEventKind {
  replied,            // a reply to a request came (or its transport failure): `reply`, `info`
  confirmRepeat,      // the order goes again with confirmation id `text`
  awaitingApproval,   // the wait for an approval begins
  stillAwaiting,      // `number` whole seconds of the approval wait are left
  backoff,            // the market limits the rate: the same request again in `number` seconds
  backoffLeft,        // `number` seconds of the backoff are left
  lookingUp,          // the account's buy orders are asked for
  lookedUp,           // they answered: `text` the id of the same order, "" for none; or `error`
  cancelling,         // buy order `text` is being cancelled
  cancelGone,         // buy order `text` is gone (cancelled or filled); `number` it bought
  cancelUnconfirmed,  // buy order `text` could not be confirmed gone
  reordering,         // the row's order goes anew for `number` items
};

struct TripEvent {
  TripEventKind kind = TripEventKind::replied;
  std::int64_t number = 0;
  std::string text;
  std::optional<util::Error> error;
  // replied only; valid while the event is handled.
  const market::Reply* reply = nullptr;
  const ReplyInfo* info = nullptr;
};

// How the trip ended.
enum class TripEnd {
  placed,               // the reply placed the order
  refusedByReply,       // the reply did not place it; the reply's own reason
  interrupted,          // an interrupt came before a request went out: nothing was sent
  noApprovalWait,       // approval needed, confirmWait 0
  approvalTimedOut,     // approval needed, not given within confirmWait
  approvalStopped,      // approval needed, the wait for it was interrupted
  approvalAborted,      // approval needed, a repeat was aborted before it went out
  declinedInApp,        // approval needed, and a repeat was refused as a decline looks
  sessionEnded,         // expired or mismatched session; the run stops
  stillLimited,         // rate limited after every backoff; the run stops
  networkKeepsFailing,  // networkFailuresToStop network failures in a row; the run stops
  unclearFound,         // an unclear reply, the order found among the account's
  unclearNotFound,      // an unclear reply, the order not among the account's
  unclearUnchecked,     // an unclear reply, the account's orders could not be read
  existingSame,         // success 29, and the same order is there: placed before
  existingOther,        // success 29, another order for the item is there
  existingNone,         // success 29, no order for the item is there any more
  existingUnchecked,    // success 29, the account's orders could not be read
  uncheckedLoggedOut,   // unclear or 29, and the account's orders answered as to a visitor who
                        // is not logged in; the run stops
};

struct TripOutcome {
  TripEnd end = TripEnd::interrupted;
  // The reply that column E shows (the last one that asked for approval when the trip ended
  // waiting for it), and what it was taken for. Empty when nothing was sent.
  market::Reply reply;
  ReplyInfo info;
  std::string orderId;  // unclearFound, existingSame: the id among the account's orders
  // existingOther: the item's active order among the account's.
  std::optional<market::MyBuyOrder> other{};
  std::optional<util::Error> lookError;  // unclearUnchecked, existingUnchecked, uncheckedLoggedOut
};

// Receives each event as it happens.
using TripEvents = std::function<void(const TripEvent&)>;

// Takes `row` to the market and tells what it came to:
//   pause                             intervalSeconds (whole seconds) first; an interrupt:
//   interrupted accepted                          placed need_confirmation                 the same
//   form again every confirmRepeatMillis with
//                                     confirmation=<id> added, until a reply without
//                                     need_confirmation decides as below, confirmWaitSeconds pass
//                                     (approvalTimedOut, the last such reply), or an interrupt
//                                     (approvalStopped); a repeat refused as a decline looks
//                                     (isDecline) is declinedInApp. confirmWaitSeconds 0:
//                                     noApprovalWait
//   HTTP 429 or success 84            the same request again after each of backoffSeconds
//                                     (interruptible: then interrupted); when still limited,
//                                     stillLimited
//   login redirect or page, "[]"      sessionEnded
//   network failure before sending    refusedByReply; the networkFailuresToStop-th in a row
//                                     networkKeepsFailing. While an approval is awaited the
//                                     earlier ones are waited out
//   unclear (8, 107, 16, 5xx, a       the account's buy orders decide: an active one with the same
//   failure after sending)            hash name, unit price and quantity is unclearFound, none
//                                     unclearNotFound, a failed look unclearUnchecked
//   success 29                        the same look: existingSame, existingOther, existingNone,
//                                     existingUnchecked. A look answered with the login page:
//                                     uncheckedLoggedOut. Only orders of app 730 and of the
//                                     wallet's currency count (an order that does not say counts).
//                                     Once an interrupt has come the look takes
//                                     lookUpAfterInterruptSeconds at most, else requestTimeLimit
//   anything else                     refusedByReply
// Each attempt (the first post and its repeats and backoffs) keeps its state in one value.
TripOutcome runTrip(TripMarket& market, Waiter& waiter, const RunOptions& options, TripState& state,
                    const OrderRow& row, const TripEvents& events);

// Whether the trip's end stops the run.
bool stopsRun(TripEnd end);

}  // namespace orders
