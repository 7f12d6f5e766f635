#pragma once

// Every short reason the run's summary gives for a row that came to 下单失败, in one place, so
// that the guide's table of reasons can be checked against them. A reason is a pattern in which
// "{}" stands for a detail (a number, a code, an earlier reason).

#include <string>
#include <string_view>
#include <vector>

namespace orders {

enum class Reason {
  needsApproval,        // 需要在手机上确认，未确认
  approvalNotWaited,    // confirmWait 0
  approvalTimedOut,     // {}: the seconds waited
  approvalStopped,      // the wait was interrupted
  declinedInApp,        // the order was declined in the mobile app
  unusableApproval,     // {}: what is wrong with the confirmation id
  sessionExpired,       // 登录已失效
  sessionMismatch,      // "[]"
  tooManyRequests,      // HTTP 429
  tooManyPending,       // success 84
  pageRateLimited,      // HTTP 429 after every wait, reading a group's page
  networkFailure,       // the request never went out
  networkKeepsFailing,  // {}: the failures in a row
  aborted,              // the request was aborted before it went out
  abortedUnknown,       // aborted while under way
  unclearOffSite,       // a redirect away from the site
  unclear,              // {}: HTTP 500, success 8, ...
  activeOrder,          // {}: the success code (29)
  otherActiveOrder,     // success 29, another order for the item
  orderLimit,           // success 25
  noMatch,              // success 42
  marketRefused,        // {}: success N or HTTP N
  notAccepted,          // a reply without anything that says why
  pageUnreadable,       // {}: the HTTP status of a group's page
  pageTooLarge,         // a group's page beyond the reply bound
  rowError,             // {}: an unexpected error while handling the row
  // After another reason ({}):
  notAmongMine,         // the account's buy orders do not hold the order
  unverified,           // the account's buy orders could not be read
  unverifiedLoggedOut,  // they answered as to a visitor not logged in
  mineUnreadable,       // success 29, and they could not be read
};

// Every reason, in the order above.
const std::vector<Reason>& allReasons();

// The pattern of `reason`, "{}" where its detail goes.
std::string_view reasonPattern(Reason reason);

// The reason with its detail in place of "{}".
std::string reasonText(Reason reason, std::string_view detail = {});

// The pattern as the guide's table shows it: "…" in place of "{}".
std::string reasonInGuide(Reason reason);

// Column E of a failed row: the market's reply as it came, then the reason in full-width
// brackets. Brackets of the reason's own become commas, so that they do not nest: "HTTP 500" and
// "结果不明（HTTP 500）" give "HTTP 500（结果不明，HTTP 500）". An empty reason, or one that is the
// reply itself, leaves the reply alone.
std::string failedResult(std::string_view reply, std::string_view reason);

}  // namespace orders
