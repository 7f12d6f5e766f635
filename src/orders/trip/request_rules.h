#pragma once

// The rules every request a row sends to the market follows, whatever it asks for (the order's
// post in order_trip.h, a group's listing page in group_resolve.h), decided here once: network
// failures in a row stop the run at the networkFailuresToStop-th; a rate limit is waited out once
// for each of backoffSeconds and stops the run when the market still limits after the last; an
// expired session stops the run; an interrupt sends nothing more.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "orders/core/run_options.h"
#include "orders/trip/reply_kind.h"
#include "orders/trip/trip_market.h"

namespace orders {

// Network failures in a row (requests that never went out whole) at which the run stops.
inline constexpr int networkFailuresToStop = 3;

// What the requests of one run share.
struct TripState {
  int networkFailuresInARow = 0;  // reset by any request that went out whole
};

// What one exchange is to these rules; each caller tells it from its reply by its own reading.
enum class RuleKind {
  answered,        // none of the rules applies: the caller reads the reply
  networkFailure,  // the exchange failed and nothing was acted on
  aborted,         // an interrupt ended the exchange before the request went out whole
  rateLimited,     // the market limits the rate: nothing was acted on
  sessionEnded,    // the session is no longer valid (expired, or not the cookie's)
};

// An order reply's kind as these rules see it.
RuleKind ruleKindOf(ReplyKind kind);

// Counts one exchange into state.networkFailuresInARow: one more for a network failure, none for
// an aborted exchange, back to 0 for any other. Called after every exchange, before followRules.
void countExchange(TripState& state, RuleKind kind);

// What the rules make of one exchange.
enum class RuleStep {
  proceed,              // answered: the caller goes on with the reply
  again,                // a backoff was waited out: the same request again
  networkFailed,        // a network failure, fewer than networkFailuresToStop in a row
  networkKeepsFailing,  // the networkFailuresToStop-th network failure in a row: the run stops
  interrupted,          // aborted, or an interrupt ended a backoff: nothing more is sent
  stillLimited,         // rate limited after every backoff: the run stops
  sessionEnded,         // the session ended: the run stops
};

// Whether a step stops the run.
bool stopsRun(RuleStep step);

// Told as a backoff goes: once as it begins, with its whole length in seconds, then with the
// seconds left after each countdown step but the last.
using BackoffTold = std::function<void(bool begins, std::int64_t seconds)>;

// The backoffs taken for one request since its first try; a new request starts from a fresh one.
class Backoffs {
 public:
  // Waits the next of timings.backoffSeconds (negative as zero) through `waiter`, in steps of
  // countdownStepSeconds (at least 1): again when it was waited out, interrupted when an
  // interrupt ended it, stillLimited when every backoff has been taken.
  RuleStep wait(Waiter& waiter, const OrderTimings& timings, const BackoffTold& told);

 private:
  std::size_t taken_ = 0;
};

// What the rules make of an exchange of kind `kind`, already counted into `state`
// (countExchange). A rate limit is waited out here, as the next of `backoffs`.
RuleStep followRules(RuleKind kind, const TripState& state, Backoffs& backoffs, Waiter& waiter,
                     const OrderTimings& timings, const BackoffTold& told);

// `seconds` in milliseconds for Waiter::wait (negative as zero), at most the largest int64.
std::int64_t millisOf(std::int64_t seconds);

// The pause in whole seconds: the fraction dropped toward zero; nothing below 1 (NaN included).
std::int64_t pauseSeconds(double interval);

}  // namespace orders
