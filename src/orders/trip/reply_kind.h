#pragma once

// What a reply to a buy order means for the row: the kinds of reply the order trip tells apart.

#include <cstdint>
#include <optional>
#include <string>

#include "market/client.h"
#include "market/logged_in_get.h"

namespace orders {

// What became of one request, as far as the exchange tells; derived from a reply by
// requestOutcome alone.
enum class RequestOutcome {
  replied,    // a whole reply with a 2xx status: its body says the rest
  httpError,  // a whole reply with another status
  notSent,    // a network failure before the request went out whole: nothing was acted on
  unclear,    // the exchange failed after the request went out: it may have been acted on
  aborted,    // an interrupt ended the exchange before the request went out whole
  overLimit,  // the reply went beyond a bound of ours: the request went out, the reply is lost
};
RequestOutcome requestOutcome(const market::Reply& reply);

enum class ReplyKind {
  accepted,           // a 2xx JSON reply that places the order (market::orderAccepted)
  needsConfirmation,  // "need_confirmation" true with a confirmation id: approve in the mobile app
  sessionExpired,     // a redirect to the login page, or the login page itself
  sessionMismatch,    // "[]": the form's sessionid is not the session cookie's
  rateLimited,        // HTTP 429, or success 84 (too many unapproved purchases): nothing created
  networkFailure,     // the exchange failed before the request went out whole: nothing created
  aborted,            // the abort check ended the exchange before the request went out whole
  unclear,            // success 8, 107 or 16, HTTP 5xx, a failure after the request went out,
                      // or an order id in a reply that does not place the order
  activeOrderExists,  // success 29: the account has an active order for the item
  refused,            // any other reply: the order was not created
};

// Why a reply that asks for approval (need_confirmation true) cannot be waited on.
enum class UnusableConfirmation {
  none,
  missing,          // no confirmation.confirmation_id
  empty,            // ""
  notWholeNumber,   // a number that is not written as decimal digits (1.5e3, -1)
  notTextOrNumber,  // an object, an array, true, false or null, or a value cut off
};

struct ReplyInfo {
  ReplyKind kind = ReplyKind::refused;
  std::optional<std::int64_t> success;  // the first object's "success" when it is an integer
  bool hasSuccess = false;              // the first object has a "success" of any kind
  std::string confirmationId;           // needsConfirmation: the id as decimal text
  bool mentionsOrderId = false;         // unclear because the reply names an order id
  UnusableConfirmation unusableConfirmation = UnusableConfirmation::none;
};

// The HTTP status codes and success codes the kinds are told by.
inline constexpr long statusTooManyRequests = 429;
inline constexpr std::int64_t successActiveOrder = 29;
inline constexpr std::int64_t successOrderLimit = 25;
inline constexpr std::int64_t successNeedsConfirmation = 22;
inline constexpr std::int64_t successTooManyPending = 84;
inline constexpr std::int64_t successNoMatch = 42;
inline constexpr std::int64_t successNoAnswer = 8;
inline constexpr std::int64_t successNoAnswerToo = 107;
inline constexpr std::int64_t successTimeout = 16;

using market::loggedOutMarker;

// Tells a reply's kind, in this order: a transport failure, abort or oversized reply by its
// requestOutcome; a login redirect; need_confirmation true with confirmation.confirmation_id
// (text or number) in the first object (from the body's first "{", whatever the status); a 2xx
// reply whose body places the order (market::orderAccepted); any other reply that names an order
// id (market::mentionsOrderId) or says success 1 is unclear; HTTP 429 or success 84; a body of
// "[]" (blanks around it allowed); a page containing loggedOutMarker; HTTP 5xx or success 8, 107
// or 16; success 29; anything else is refused.
ReplyInfo classifyReply(const market::Reply& reply);

// Whether a refused reply to a repeat of an order awaiting approval is what the market answers
// when the order is declined in the mobile app: a 2xx reply with success 2 (a plain failure) and
// nothing else the reply kinds tell. A refusal with a code of its own (success 25, 42, ...) keeps
// its own meaning.
inline constexpr std::int64_t successFailed = 2;
bool isDecline(const market::Reply& reply, const ReplyInfo& info);

// The most of a reply body the console and column E show, and the most the run log keeps.
inline constexpr std::size_t shownReplyBytes = 4096;
inline constexpr std::size_t loggedReplyBytes = 64 * 1024;

// `text` when it has at most `maxBytes` bytes; else its first `maxBytes` bytes (never half a
// UTF-8 character) and "…（回复共 <n> 字节，只显示了前 <maxBytes> 字节）".
std::string cutReply(std::string_view text, std::size_t maxBytes);

// The reply as column E and the console show it: "网络错误: <error>" after a transport failure,
// "重定向到登录页（HTTP <status>，来自 <url>）" for a login redirect without a body, "HTTP
// <status>" for another empty body whose status is not 2xx, else the body cut to
// shownReplyBytes.
std::string replyText(const market::Reply& reply);

}  // namespace orders
