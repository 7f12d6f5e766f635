// The kind of a reply to a buy order, and the text of a reply as shown.

#include "orders/trip/reply_kind.h"

#include <charconv>

#include "market/buy_order.h"
#include "util/ascii.h"
#include "util/lenient_json.h"
#include "util/utf8.h"

namespace orders {
namespace {

// A confirmation id: a non-empty text, or a number written as decimal digits (kept as text, for
// ids beyond 2^63).
std::string confirmationIdOf(const std::optional<util::JsonMember>& id) {
  // A value cut off is dropped even when its text looks usable, since part of an id would name
  // another confirmation.
  if (!id || !id->complete || id->text.empty()) {
    return {};
  }
  if (id->kind == util::JsonValue::Kind::String) {
    return id->text;
  }
  if (id->kind != util::JsonValue::Kind::Number) {
    return {};
  }
  // One character that is not a digit rejects the whole number: 1.5e3 fails at its point, -1 at
  // its sign. A String id has already returned and is not held to this.
  for (char c : id->text) {
    if (!util::isAsciiDigit(c)) {
      return {};
    }
  }
  return id->text;
}

// Tells why confirmationIdOf came back empty, and holds only after that: the last return is what
// remains for a number with a non-digit in it, but a usable id such as 123 would end there too.
UnusableConfirmation problemOf(const std::optional<util::JsonMember>& id) {
  if (!id) {
    return UnusableConfirmation::missing;
  }
  if (!id->complete ||
      (id->kind != util::JsonValue::Kind::String && id->kind != util::JsonValue::Kind::Number)) {
    return UnusableConfirmation::notTextOrNumber;
  }
  if (id->text.empty()) {
    return UnusableConfirmation::empty;
  }
  return UnusableConfirmation::notWholeNumber;
}

bool isSuccessStatus(long status) {
  return status >= 200 && status <= 299;
}

}  // namespace

RequestOutcome requestOutcome(const market::Reply& reply) {
  if (reply.error) {
    if (reply.error->kind == util::ErrorKind::tooLarge) {
      return RequestOutcome::overLimit;
    }
    // An abort counts as aborted only while the request had not gone out whole. Once sent, it
    // falls through to unclear, because the market may already have acted on the order.
    if (!reply.sent) {
      return reply.error->kind == util::ErrorKind::aborted ? RequestOutcome::aborted
                                                           : RequestOutcome::notSent;
    }
    return RequestOutcome::unclear;
  }
  return isSuccessStatus(reply.status) ? RequestOutcome::replied : RequestOutcome::httpError;
}

ReplyInfo classifyReply(const market::Reply& reply) {
  ReplyInfo info;
  const RequestOutcome request = requestOutcome(reply);
  switch (request) {
    case RequestOutcome::aborted:
      info.kind = ReplyKind::aborted;
      return info;
    case RequestOutcome::notSent:
      info.kind = ReplyKind::networkFailure;
      return info;
    case RequestOutcome::unclear:
    case RequestOutcome::overLimit:
      info.kind = ReplyKind::unclear;
      return info;
    case RequestOutcome::replied:
    case RequestOutcome::httpError:
      break;
  }
  if (reply.loginRedirect) {
    info.kind = ReplyKind::sessionExpired;
    return info;
  }
  const market::OrderReplyBody read = market::readOrderReply(reply.body);
  // Copied before a kind is chosen, so that isDecline can still read the code from a refused
  // reply. The returns above leave both fields at their defaults.
  info.success = read.success;
  info.hasSuccess = read.hasSuccess;
  if (read.needConfirmation) {
    info.confirmationId = confirmationIdOf(read.confirmationId);
    if (!info.confirmationId.empty()) {
      info.kind = ReplyKind::needsConfirmation;
      return info;
    }
    // No return here: the tests below still choose the kind, and the reason travels with it for
    // isDecline.
    info.unusableConfirmation = problemOf(read.confirmationId);
  }
  // An absent or non-integer success becomes 0, which equals none of the codes compared below.
  const auto success = info.success.value_or(0);
  if (request == RequestOutcome::replied && market::orderAccepted(reply.body)) {
    info.kind = ReplyKind::accepted;
  } else if (market::mentionsOrderId(reply.body, read) || success == 1) {
    // Tested before the rate limit and the refusal, which both mean that nothing was created: a
    // 429 that names an order id must end here, not be sent again after a backoff.
    info.kind = ReplyKind::unclear;
    info.mentionsOrderId = true;
  } else if (reply.status == statusTooManyRequests || success == successTooManyPending) {
    info.kind = ReplyKind::rateLimited;
  } else if (util::trimAscii(reply.body) == "[]") {
    info.kind = ReplyKind::sessionMismatch;
  } else if (reply.body.find(loggedOutMarker) != std::string::npos) {
    info.kind = ReplyKind::sessionExpired;
  } else if ((reply.status >= 500 && reply.status <= 599) || success == successNoAnswer ||
             success == successNoAnswerToo || success == successTimeout) {
    // Comes before the success 29 test, so HTTP 502 with success 29 and no order id is unclear,
    // not activeOrderExists.
    info.kind = ReplyKind::unclear;
  } else if (success == successActiveOrder) {
    info.kind = ReplyKind::activeOrderExists;
  } else {
    info.kind = ReplyKind::refused;
  }
  return info;
}

bool isDecline(const market::Reply& reply, const ReplyInfo& info) {
  // `info` must come from classifyReply on this same `reply`. An empty success never equals
  // successFailed, and success 2 beside an unusable confirmation is no decline.
  return info.kind == ReplyKind::refused && isSuccessStatus(reply.status) &&
         info.success == successFailed && info.unusableConfirmation == UnusableConfirmation::none;
}

std::string cutReply(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) {
    return std::string(text);
  }
  // The notice is added after the cut, so the result can be longer than maxBytes.
  return std::string(util::cutUtf8(text, maxBytes)) + "…（回复共 " + std::to_string(text.size()) +
         " 字节，只显示了前 " + std::to_string(maxBytes) + " 字节）";
}

std::string replyText(const market::Reply& reply) {
  if (reply.error) {
    return "网络错误: " + reply.error->text;
  }
  if (reply.loginRedirect && reply.body.empty()) {
    return "重定向到登录页（HTTP " + std::to_string(reply.status) + "，来自 " + reply.finalUrl +
           "）";
  }
  // An empty 2xx body passes this test and comes out of cutReply as an empty string.
  if (reply.body.empty() && (reply.status < 200 || reply.status > 299)) {
    return "HTTP " + std::to_string(reply.status);
  }
  return cutReply(reply.body, shownReplyBytes);
}

}  // namespace orders
