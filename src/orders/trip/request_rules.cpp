// The rules every request of a row follows: network failures, rate limits, an expired session.

#include "orders/trip/request_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orders {

// An unclear reply counts as answered, even when the exchange failed after sending: these rules
// then neither repeat the request nor add to the network failures.
RuleKind ruleKindOf(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::networkFailure:
      return RuleKind::networkFailure;
    case ReplyKind::aborted:
      return RuleKind::aborted;
    case ReplyKind::rateLimited:
      return RuleKind::rateLimited;
    case ReplyKind::sessionExpired:
    case ReplyKind::sessionMismatch:
      return RuleKind::sessionEnded;
    case ReplyKind::accepted:
    case ReplyKind::needsConfirmation:
    case ReplyKind::unclear:
    case ReplyKind::activeOrderExists:
    case ReplyKind::refused:
      break;
  }
  return RuleKind::answered;
}

void countExchange(TripState& state, RuleKind kind) {
  if (kind == RuleKind::networkFailure) {
    ++state.networkFailuresInARow;
  } else if (kind != RuleKind::aborted) {
    // Failure, rate limit, failure leaves the count at 1, while failure, abort, failure leaves it
    // at 2.
    state.networkFailuresInARow = 0;
  }
}

bool stopsRun(RuleStep step) {
  return step == RuleStep::networkKeepsFailing || step == RuleStep::stillLimited ||
         step == RuleStep::sessionEnded;
}

RuleStep Backoffs::wait(Waiter& waiter, const OrderTimings& timings, const BackoffTold& told) {
  const std::vector<std::int64_t>& waits = timings.backoffSeconds;
  // Checked before indexing, so an empty backoffSeconds gives stillLimited at the first rate
  // limit, without a wait.
  if (taken_ >= waits.size()) {
    return RuleStep::stillLimited;
  }
  // taken_ moves on before the wait, so an interrupted backoff is used up as well.
  std::int64_t left = std::max<std::int64_t>(waits[taken_++], 0);
  told(true, left);
  const std::int64_t step = std::max<std::int64_t>(timings.countdownStepSeconds, 1);
  // A backoff of 25 with a step of 10 waits 10, 10 and 5 seconds; told hears 25 as it begins, then
  // 15 and 5, and the end is signalled only by the return.
  while (left > 0) {
    const std::int64_t chunk = std::min(step, left);
    if (!waiter.wait(millisOf(chunk))) {
      return RuleStep::interrupted;
    }
    left -= chunk;
    if (left > 0) {
      told(false, left);
    }
  }
  return RuleStep::again;
}

RuleStep followRules(RuleKind kind, const TripState& state, Backoffs& backoffs, Waiter& waiter,
                     const OrderTimings& timings, const BackoffTold& told) {
  switch (kind) {
    case RuleKind::answered:
      break;
    case RuleKind::networkFailure:
      // The count already includes this failure, so the third in a row compares 3 >= 3 and stops
      // the run.
      return state.networkFailuresInARow >= networkFailuresToStop ? RuleStep::networkKeepsFailing
                                                                  : RuleStep::networkFailed;
    case RuleKind::aborted:
      return RuleStep::interrupted;
    case RuleKind::rateLimited:
      return backoffs.wait(waiter, timings, told);
    case RuleKind::sessionEnded:
      return RuleStep::sessionEnded;
  }
  return RuleStep::proceed;
}

std::int64_t millisOf(std::int64_t seconds) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // Compares with most / 1000 before multiplying, because the product itself could overflow.
  return seconds > most / 1000 ? most : std::max<std::int64_t>(seconds, 0) * 1000;
}

std::int64_t pauseSeconds(double interval) {
  // Written as a negation because every comparison with NaN is false, so `interval < 1` would let
  // it through to the cast.
  if (!(interval >= 1)) {
    return 0;
  }
  // Converting a double beyond int64's range is undefined, so values from just under that limit,
  // infinity included, are capped before the cast.
  if (interval >= 9.2e18) {
    return INT64_MAX;
  }
  return static_cast<std::int64_t>(std::trunc(interval));
}

}  // namespace orders
