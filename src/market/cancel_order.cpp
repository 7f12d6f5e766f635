// Cancelling a buy order (the query API's mutation, the old form) and reading an order's state.

#include "market/cancel_order.h"

#include <map>

#include "market/json_scan.h"
#include "market/site.h"

namespace market {
namespace {

// The reply's object from its first "{" when no "[" comes before it; nothing when there is none.
std::optional<std::string_view> objectOf(const Reply& reply) {
  const std::string_view body = reply.body;
  const std::size_t brace = body.find_first_of("{[");
  // A reply with an error can still hold a body, for example after a redirect off the site, so the
  // error is tested as well as the text.
  if (reply.error || brace == std::string_view::npos || body[brace] != '{') {
    return std::nullopt;
  }
  // The view points into reply.body and is valid only while the reply lives unchanged.
  return body.substr(brace);
}

// One pair is encoded at a time so that the caller fixes the order in the URL; a single map would
// sort buy_orderid before sessionid.
std::string field(std::string_view name, std::string_view value) {
  return encodeForm({{std::string(name), std::string(value)}});
}

Request cancelRequest(Session& session) {
  Request request = session.newRequest();
  request.setHeader("referer", std::string(communityBaseUrl) + "/market/");
  return request;
}

}  // namespace

std::string cancelActionUrl() {
  return std::string(communityBaseUrl) + "/market/actions";
}

std::string cancelFormUrl() {
  return std::string(communityBaseUrl) + "/market/cancelbuyorder/";
}

std::string buyOrderStatusUrl(std::string_view sessionId, std::string_view id) {
  return std::string(communityBaseUrl) + "/market/getbuyorderstatus/?" +
         field("sessionid", sessionId) + "&" + field("buy_orderid", id);
}

std::string cancelActionBody(std::string_view id) {
  // The id is the market's own digits; anything else is sent escaped as a JSON text.
  std::string quoted;
  for (char c : id) {
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
    }
    // Control bytes are dropped, not escaped. The cast matters where char is signed: bytes from
    // 0x80 up would compare as negative and be lost.
    if (static_cast<unsigned char>(c) >= 0x20) {
      quoted.push_back(c);
    }
  }
  return R"({"m":"CancelBuyOrder","mp":[")" + quoted + R"("]})";
}

CancelAnswer readCancelAction(const Reply& reply) {
  if (reply.error) {
    return CancelAnswer::refused;
  }
  if (reply.status == 404 || reply.status == 405) {
    return CancelAnswer::notThere;
  }
  const std::optional<std::string_view> object = objectOf(reply);
  // An array such as [] counts as not there too, unlike in readCancelForm. This test must stay
  // ahead of the next one, which dereferences object on a 200.
  if (reply.status == 200 && !object) {
    return CancelAnswer::notThere;
  }
  if (reply.status == 200 && scan::digitsNumber(scan::memberOf(*object, "data")) == 1) {
    return CancelAnswer::requested;
  }
  return CancelAnswer::refused;
}

CancelAnswer readCancelForm(const Reply& reply) {
  if (reply.error) {
    return CancelAnswer::refused;
  }
  // Searches the body itself instead of using objectOf, which gives nothing for an array as well
  // as for a page. A 200 with [] therefore passes this test and is refused below.
  if (reply.status == 404 || reply.status == 405 ||
      (reply.status == 200 && reply.body.find_first_of("{[") == std::string::npos)) {
    return CancelAnswer::notThere;
  }
  const std::optional<std::string_view> object = objectOf(reply);
  if (!object || reply.status != 200) {
    return CancelAnswer::refused;
  }
  // A missing or unreadable "success" leaves this empty, which equals neither 1 nor 40 and ends as
  // refused.
  const std::optional<std::int64_t> success =
      scan::digitsNumber(scan::memberOf(*object, "success"));
  if (success == 1) {
    return CancelAnswer::requested;
  }
  return success == 40 ? CancelAnswer::cancelling : CancelAnswer::refused;
}

std::optional<BuyOrderStatus> readBuyOrderStatus(const Reply& reply) {
  const std::optional<std::string_view> object = objectOf(reply);
  // The object is tested first because the last condition dereferences it.
  if (!object || reply.status != 200 ||
      scan::digitsNumber(scan::memberOf(*object, "success")) != 1) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> active = scan::digitsNumber(scan::memberOf(*object, "active"));
  const std::optional<std::int64_t> quantity =
      scan::digitsNumber(scan::memberOf(*object, "quantity"));
  const std::optional<std::int64_t> remaining =
      scan::digitsNumber(scan::memberOf(*object, "quantity_remaining"));
  // A missing count must not pass as 0: with quantity 5 and remaining taken as 0, bought() would
  // report 5 items. With a real remaining of 2 it reports 3.
  if (!active || *active > 1 || !quantity || !remaining) {
    return std::nullopt;
  }
  return BuyOrderStatus{*active == 1, *quantity, *remaining};
}

Reply postCancelAction(Session& session, std::string_view id) {
  Request request = cancelRequest(session);
  request.setHeader("x-valve-request-type", "mutationAction");
  // Set explicitly because the client otherwise labels a POST body as a URL-encoded form.
  request.setHeader("Content-Type", "application/json; charset=utf-8");
  // An explicit body replaces the form, so fields set on this request would not be sent.
  request.setBody(cancelActionBody(id));
  return request.post(cancelActionUrl());
}

Reply postCancelForm(Session& session, std::string_view id) {
  Request request = cancelRequest(session);
  request.setFormField("sessionid", session.sessionId());
  request.setFormField("buy_orderid", id);
  return request.post(cancelFormUrl());
}

Reply getBuyOrderStatus(Session& session, std::string_view id) {
  // A GET carries no form, so the session id and order id travel in the query string.
  return cancelRequest(session).get(buyOrderStatusUrl(session.sessionId(), id));
}

}  // namespace market
