// One order's trip: pause, post, approval wait, backoffs and the look-up of an unclear reply.

#include "orders/trip/order_trip.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace orders {
namespace {

// Whole seconds in `millis`, rounded up.
std::int64_t secondsLeft(std::int64_t millis) {
  return (std::max<std::int64_t>(millis, 0) + 999) / 1000;
}

TripEvent event(TripEventKind kind, std::int64_t number = 0, std::string text = {}) {
  TripEvent out;
  out.kind = kind;
  out.number = number;
  out.text = std::move(text);
  return out;
}

// The wait for an approval in the mobile app.
struct Approval {
  std::int64_t since = 0;      // when it began (Waiter::nowMillis)
  std::int64_t lastShown = 0;  // when the time left was last shown
  market::Reply lastReply;     // the last reply that asked for approval
  ReplyInfo lastInfo;
};

// One attempt to place the order: the first post, the repeats while an approval is awaited and
// the tries after rate-limit backoffs. A new post of the order starts from a fresh Attempt.
struct Attempt {
  market::BuyOrder order;  // carries the confirmation id once an approval is awaited
  std::optional<Approval> approval;
  Backoffs backoffs;  // the rate-limit waits so far
};

class OrderTrip {
 public:
  OrderTrip(TripMarket& market, Waiter& waiter, const RunOptions& options, TripState& state,
            const OrderRow& row, const TripEvents& events)
      : market_(market),
        waiter_(waiter),
        options_(options),
        state_(state),
        row_(row),
        events_(events) {}

  TripOutcome run() {
    if (!waiter_.wait(millisOf(pauseSeconds(options_.intervalSeconds)))) {
      return ended(TripEnd::interrupted);
    }
    attempt_ = Attempt{market::BuyOrder{row_.marketHashName, row_.priceTotal, row_.quantity,
                                        options_.currency, ""},
                       std::nullopt, Backoffs{}};
    for (;;) {
      const bool repeat = attempt_.approval.has_value();
      if (repeat) {
        emit(event(TripEventKind::confirmRepeat, 0, attempt_.order.confirmationId));
      }
      const market::Reply reply = market_.postBuyOrder(attempt_.order);
      const ReplyInfo info = classifyReply(reply);
      countExchange(state_, ruleKindOf(info.kind));
      if (std::optional<TripOutcome> done = handle(reply, info, repeat)) {
        return std::move(*done);
      }
    }
  }

 private:
  void emit(TripEvent event) const {
    if (events_) {
      events_(event);
    }
  }

  static TripOutcome ended(TripEnd end, const market::Reply& reply = {},
                           const ReplyInfo& info = {}) {
    TripOutcome out;
    out.end = end;
    out.reply = reply;
    out.info = info;
    return out;
  }

  // An end while an approval is awaited: column E keeps the last reply that asked for it.
  TripOutcome endedAwaiting(TripEnd end) const {
    return ended(end, attempt_.approval->lastReply, attempt_.approval->lastInfo);
  }

  // What one reply leads to; nothing when the trip goes on with the next request.
  std::optional<TripOutcome> handle(const market::Reply& reply, const ReplyInfo& info,
                                    bool repeat) {
    if (repeat && info.kind == ReplyKind::needsConfirmation) {
      attempt_.approval->lastReply = reply;
      attempt_.approval->lastInfo = info;
      attempt_.order.confirmationId = info.confirmationId;
      return awaitApproval();
    }
    if (info.kind == ReplyKind::aborted) {
      // Nothing went out: the row stays as it was, unless an approval was awaited.
      return repeat ? endedAwaiting(TripEnd::approvalAborted) : ended(TripEnd::interrupted);
    }

    TripEvent replied = event(TripEventKind::replied);
    replied.reply = &reply;
    replied.info = &info;
    emit(replied);
    switch (followRules(ruleKindOf(info.kind), state_, attempt_.backoffs, waiter_, options_.timings,
                        backoffTold())) {
      case RuleStep::proceed:
        break;
      case RuleStep::again:
        return std::nullopt;
      case RuleStep::networkFailed:
        if (repeat) {
          return awaitApproval();  // nothing went out: the next repeat may get through
        }
        return ended(TripEnd::refusedByReply, reply, info);
      case RuleStep::networkKeepsFailing:
        return ended(TripEnd::networkKeepsFailing, reply, info);
      case RuleStep::interrupted:
        return ended(TripEnd::interrupted);  // nothing was created: the row stays as it was
      case RuleStep::stillLimited:
        return ended(TripEnd::stillLimited, reply, info);
      case RuleStep::sessionEnded:
        return ended(TripEnd::sessionEnded, reply, info);
    }
    switch (info.kind) {
      case ReplyKind::accepted:
        return ended(TripEnd::placed, reply, info);
      case ReplyKind::needsConfirmation:
        return startAwaiting(reply, info);
      case ReplyKind::unclear:
        return checkUnclear(reply, info);
      case ReplyKind::activeOrderExists:
        return checkExisting(reply, info);
      case ReplyKind::refused:
        if (repeat && isDecline(reply, info)) {
          return ended(TripEnd::declinedInApp, reply, info);
        }
        break;
      case ReplyKind::rateLimited:
      case ReplyKind::sessionExpired:
      case ReplyKind::sessionMismatch:
      case ReplyKind::networkFailure:
      case ReplyKind::aborted:
        break;  // the rules above have decided
    }
    return ended(TripEnd::refusedByReply, reply, info);
  }

  std::optional<TripOutcome> startAwaiting(const market::Reply& reply, const ReplyInfo& info) {
    if (options_.confirmWaitSeconds <= 0) {
      return ended(TripEnd::noApprovalWait, reply, info);
    }
    const std::int64_t now = waiter_.nowMillis();
    attempt_.approval = Approval{now, now, reply, info};
    attempt_.order.confirmationId = info.confirmationId;
    emit(event(TripEventKind::awaitingApproval));
    return awaitApproval();
  }

  // The pause before the next repeat; an outcome when the wait is over.
  std::optional<TripOutcome> awaitApproval() {
    Approval& approval = *attempt_.approval;
    const std::int64_t now = waiter_.nowMillis();
    const std::int64_t limit = millisOf(options_.confirmWaitSeconds);
    const std::int64_t waited = now - approval.since;
    if (waited >= limit) {
      return endedAwaiting(TripEnd::approvalTimedOut);
    }
    if (now - approval.lastShown >= millisOf(options_.timings.countdownStepSeconds)) {
      emit(event(TripEventKind::stillAwaiting, secondsLeft(limit - waited)));
      approval.lastShown = now;
    }
    if (!waiter_.wait(std::min(options_.timings.confirmRepeatMillis, limit - waited))) {
      return endedAwaiting(TripEnd::approvalStopped);
    }
    return std::nullopt;
  }

  // The backoff's beginning and the seconds left, as the trip's events.
  BackoffTold backoffTold() const {
    return [this](bool begins, std::int64_t seconds) {
      emit(event(begins ? TripEventKind::backoff : TripEventKind::backoffLeft, seconds));
    };
  }

  // What the account's buy orders say about this row's order.
  struct Look {
    std::optional<market::MyBuyOrder> same;  // active, same hash name, unit price and quantity
    std::optional<market::MyBuyOrder> item;  // the first active order for the item, of any kind
  };

  util::Result<Look> lookUp() {
    emit(event(TripEventKind::lookingUp));
    // After an interrupt the user waits for the run to end: the look gets a short limit, and one
    // that runs out leaves the outcome unchecked.
    const std::chrono::milliseconds limit =
        waiter_.interrupted()
            ? std::chrono::milliseconds(millisOf(options_.timings.lookUpAfterInterruptSeconds))
            : market::requestTimeLimit;
    util::Result<std::vector<market::MyBuyOrder>> mine = market_.myBuyOrders(limit);
    if (!mine) {
      TripEvent failed = event(TripEventKind::lookedUp);
      failed.error = mine.error();
      emit(failed);
      return mine.error();
    }
    const std::int64_t cents = row_.unitCents();
    Look look;
    for (const market::MyBuyOrder& order : *mine) {
      // An app or wallet currency the listing names must be this order's; 0: not named.
      if (order.hashName != row_.marketHashName || order.quantityRemaining <= 0 ||
          (order.appid != 0 && order.appid != market::orderAppId) ||
          (order.walletCurrency != 0 && order.walletCurrency != options_.currency)) {
        continue;
      }
      if (!look.item) {
        look.item = order;
      }
      if (order.priceCents == cents && order.quantity == row_.quantity && !look.same) {
        look.same = order;
      }
    }
    emit(event(TripEventKind::lookedUp, 0, look.same ? look.same->buyOrderId : ""));
    return look;
  }

  // The end when the account's orders could not be read: a login that is no longer valid stops
  // the run.
  static TripEnd unchecked(const util::Error& error, TripEnd otherwise) {
    return error.kind == util::ErrorKind::notLoggedIn ? TripEnd::uncheckedLoggedOut : otherwise;
  }

  TripOutcome checkUnclear(const market::Reply& reply, const ReplyInfo& info) {
    util::Result<Look> look = lookUp();
    if (!look) {
      TripOutcome out = ended(unchecked(look.error(), TripEnd::unclearUnchecked), reply, info);
      out.lookError = look.error();
      return out;
    }
    if (!look->same) {
      return ended(TripEnd::unclearNotFound, reply, info);
    }
    TripOutcome out = ended(TripEnd::unclearFound, reply, info);
    out.orderId = look->same->buyOrderId;
    return out;
  }

  TripOutcome checkExisting(const market::Reply& reply, const ReplyInfo& info) {
    util::Result<Look> look = lookUp();
    if (!look) {
      TripOutcome out = ended(unchecked(look.error(), TripEnd::existingUnchecked), reply, info);
      out.lookError = look.error();
      return out;
    }
    if (look->same) {
      TripOutcome out = ended(TripEnd::existingSame, reply, info);
      out.orderId = look->same->buyOrderId;
      return out;
    }
    TripOutcome out =
        ended(look->item ? TripEnd::existingOther : TripEnd::existingNone, reply, info);
    out.other = look->item;
    return out;
  }

  TripMarket& market_;
  Waiter& waiter_;
  const RunOptions& options_;
  TripState& state_;
  const OrderRow& row_;
  const TripEvents& events_;
  Attempt attempt_;
};

}  // namespace

TripOutcome runTrip(TripMarket& market, Waiter& waiter, const RunOptions& options, TripState& state,
                    const OrderRow& row, const TripEvents& events) {
  return OrderTrip(market, waiter, options, state, row, events).run();
}

bool stopsRun(TripEnd end) {
  return end == TripEnd::sessionEnded || end == TripEnd::uncheckedLoggedOut ||
         end == TripEnd::stillLimited || end == TripEnd::networkKeepsFailing;
}

}  // namespace orders
