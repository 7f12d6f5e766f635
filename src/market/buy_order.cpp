// The buy-order endpoint: the form of one order and how its reply is read.

#include "market/buy_order.h"

#include "market/site.h"
#include "util/ascii.h"
#include "util/integers.h"
#include "util/lenient_json.h"

namespace market {

std::string buyOrderUrl() {
  return std::string(communityBaseUrl) + "/market/createbuyorder/";
}

std::string listingUrl(std::string_view marketHashName) {
  return std::string(listingPrefix) + std::string(marketHashName);
}

std::map<std::string, std::string> buyOrderForm(const BuyOrder& order,
                                                const std::string& sessionId) {
  // Amounts go out as plain decimal text with no separators: 3 items at 150 cents each carry
  // price_total "450" and quantity "3". The total is taken as given, not multiplied here.
  std::map<std::string, std::string> form{
      {"currency", std::to_string(order.currency)},
      {"appid", std::to_string(orderAppId)},
      {"first_name", ""},
      {"last_name", ""},
      {"billing_address", ""},
      {"billing_address_two", ""},
      {"billing_country", "US"},
      {"billing_city", ""},
      {"billing_state", ""},
      {"billing_postal_code", ""},
      {"save_my_address", "1"},
      {"sessionid", sessionId},
      {"market_hash_name", order.marketHashName},
      {"price_total", std::to_string(order.priceTotal)},
      {"quantity", std::to_string(order.quantity)},
  };
  // A first request has no "confirmation" key at all, rather than an empty one.
  if (!order.confirmationId.empty()) {
    form.emplace("confirmation", order.confirmationId);
  }
  return form;
}

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view jsonGuard = "while(1);";

std::string_view withoutBlanks(std::string_view text) {
  while (!text.empty() && util::isAsciiSpace(text.front())) {
    text.remove_prefix(1);
  }
  return text;
}

// Whether only blanks, a byte-order mark and a "while(1);" guard come before the object.
bool onlyGuardBefore(std::string_view prefix) {
  // The order is fixed and each part may occur once: blanks, mark, blanks, guard, blanks. A guard
  // placed before the mark leaves a remainder, so the result is false.
  prefix = withoutBlanks(prefix);
  if (prefix.starts_with(byteOrderMark)) {
    prefix = withoutBlanks(prefix.substr(byteOrderMark.size()));
  }
  if (prefix.starts_with(jsonGuard)) {
    prefix = withoutBlanks(prefix.substr(jsonGuard.size()));
  }
  return prefix.empty();
}

std::optional<std::int64_t> integer(const util::JsonMember& value) {
  // A quoted "1" is a string, not a number, and gives nothing.
  if (value.kind != util::JsonValue::Kind::Number) {
    return std::nullopt;
  }
  return util::int64Of(value.text);
}

bool digitsNotAllZero(std::string_view text) {
  // Starts false so that empty text fails as "000" does; "0012" passes.
  bool nonZero = false;
  for (char c : text) {
    if (!util::isAsciiDigit(c)) {
      return false;
    }
    nonZero = nonZero || c != '0';
  }
  return nonZero;
}

}  // namespace

OrderReplyBody readOrderReply(std::string_view body) {
  OrderReplyBody read;
  // Searching for both brackets lets an array that comes first win: [{"success":1}] returns the
  // default result, with none of its inner members read.
  const std::size_t start = body.find_first_of("{[");
  if (start == std::string_view::npos || body[start] != '{') {
    return read;
  }
  read.object = true;
  read.json = onlyGuardBefore(body.substr(0, start));
  // needConfirmation is false both before the member is seen and after a false one, so separate
  // flags are needed to keep a later duplicate from overriding the first.
  bool needSeen = false;
  bool confirmationSeen = false;
  util::scanObject(body.substr(start), [&](const std::string& name, const util::JsonMember& value) {
    // hasSuccess is set even when the value is no integer. The first "success" then blocks later
    // ones and leaves success empty.
    if (name == "success" && !read.hasSuccess) {
      read.hasSuccess = true;
      read.success = integer(value);
    } else if (name == "need_confirmation" && !needSeen) {
      needSeen = true;
      read.needConfirmation = value.kind == util::JsonValue::Kind::Bool && value.text == "true";
    } else if (name == "confirmation" && !confirmationSeen) {
      confirmationSeen = true;
      util::scanObject(value.raw, [&](const std::string& inner, const util::JsonMember& id) {
        if (inner != "confirmation_id") {
          return true;
        }
        read.confirmationId = id;
        read.confirmationId->raw = {};  // points into the body only while this runs
        // Ends the inner scan at the first id, while the outer scan goes on to the remaining
        // members.
        return false;
      });
    } else if (name == "buy_orderid" && !read.orderId) {
      read.orderId = value;
      read.orderId->raw = {};
    }
    return true;
  });
  return read;
}

bool orderAccepted(std::string_view body) {
  const OrderReplyBody read = readOrderReply(body);
  // An empty success never equals 1, so a "success" that is present but no integer refuses the
  // order, while an absent one does not. An id sent as a bare number is not accepted either.
  return read.json && (!read.hasSuccess || read.success == 1) && read.orderId &&
         read.orderId->kind == util::JsonValue::Kind::String && read.orderId->complete &&
         digitsNotAllZero(read.orderId->text);
}

bool mentionsOrderId(std::string_view body, const OrderReplyBody& read) {
  // When the first object has the member, its value alone decides: {"buy_orderid":null} gives
  // false although the name is in the body, and a bare 0 gives true. The text search is only for
  // bodies without that member.
  if (read.orderId) {
    const util::JsonMember& id = *read.orderId;
    return !(id.kind == util::JsonValue::Kind::Null ||
             (id.kind == util::JsonValue::Kind::String && id.text.empty()));
  }
  return body.find("buy_orderid") != std::string_view::npos;
}

Reply postBuyOrder(Session& session, const BuyOrder& order) {
  Request request = session.newRequest();
  request.setHeader("referer", listingUrl(order.marketHashName));
  for (const auto& [name, value] : buyOrderForm(order, session.sessionId())) {
    request.setFormField(name, value);
  }
  // No explicit body is set, so the client encodes the form fields as the body.
  return request.post(buyOrderUrl());
}

}  // namespace market
