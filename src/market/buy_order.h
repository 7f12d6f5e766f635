#pragma once

// The market's buy-order endpoint: the form one order sends, and whether a reply accepted it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "market/client.h"
#include "market/session.h"
#include "util/lenient_json.h"

namespace market {

// The app whose items the tool orders (CS2).
inline constexpr std::int64_t orderAppId = 730;

// One buy order as the market's form takes it.
struct BuyOrder {
  std::string marketHashName;
  std::int64_t priceTotal = 0;  // unit price in cents of the wallet currency × quantity
  std::int64_t quantity = 0;
  std::int64_t currency = 1;  // the wallet's currency code (1 US dollar, 23 yuan, ...)
  // The confirmation the market opened for this order, as its decimal text; empty for the first
  // request. A repeat after the user approved in the mobile app carries it.
  std::string confirmationId;
};

// The market's buy-order endpoint.
std::string buyOrderUrl();

// The listing page of an item, sent as the order's referer.
std::string listingUrl(std::string_view marketHashName);

// The fifteen fields of the buy-order form, the session's id among them, and "confirmation" when
// the order carries a confirmation id.
std::map<std::string, std::string> buyOrderForm(const BuyOrder& order,
                                                const std::string& sessionId);

// What the first object of a buy-order reply says, read from the body's first "{" when no "["
// comes before it (every byte before it skipped), member by member, nested values passed over.
// For each name the first member counts.
struct OrderReplyBody {
  bool object = false;  // there is such an object
  // The object is the body: only blanks, a byte-order mark and a "while(1);" guard before it.
  bool json = false;
  bool hasSuccess = false;                         // a member "success" of any kind
  std::optional<std::int64_t> success;             // its value when it is an integer
  bool needConfirmation = false;                   // "need_confirmation" is true
  std::optional<util::JsonMember> confirmationId;  // "confirmation_id" of the object "confirmation"
  std::optional<util::JsonMember> orderId;         // "buy_orderid"
};
OrderReplyBody readOrderReply(std::string_view body);

// Whether a reply body places the order: it is a JSON object (blanks, a byte-order mark or a
// "while(1);" guard before it allowed; it may be cut off after the members read), its
// "success" is absent or 1, and its "buy_orderid" is a string of decimal digits, not all zeros.
// The status is not part of this: only a 2xx reply can place an order.
bool orderAccepted(std::string_view body);

// Whether an order id appears in a body that does not place the order: a "buy_orderid" of the
// first object with a value other than "" and null, or the text buy_orderid anywhere else (inside
// a nested value, a page, beyond the nesting bound).
bool mentionsOrderId(std::string_view body, const OrderReplyBody& read);

// Posts the buy-order form through the session, with the item's listing page as the referer of
// this one request, and returns the market's reply.
Reply postBuyOrder(Session& session, const BuyOrder& order);

}  // namespace market
