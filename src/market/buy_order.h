#pragma once

// The market's buy-order endpoint: the form one order sends, and whether a reply accepted it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "market/client.h"
#include "market/session.h"

namespace market {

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

// Whether a reply body accepts the order: from its first "{" (every byte before it skipped; an
// array first never accepts), the object's first member named "buy_orderid" holds a non-empty
// string.
bool orderAccepted(std::string_view body);

// Posts the buy-order form through the session, with the item's listing page as the referer of
// this one request, and returns the market's reply.
Reply postBuyOrder(Session& session, const BuyOrder& order);

}  // namespace market
