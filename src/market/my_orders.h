#pragma once

// The account's active buy orders as the market lists them: how the tool learns whether an order
// whose reply left the outcome unclear exists after all.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market/session.h"
#include "util/error.h"

namespace market {

// One active buy order of the account.
struct MyBuyOrder {
  std::string hashName;
  std::int64_t priceCents = 0;  // unit price, in cents of the wallet currency
  std::int64_t quantity = 0;
  std::int64_t quantityRemaining = 0;
  std::string buyOrderId;
  std::int64_t appid = 0;           // the item's app; 0 when the listing does not say
  std::int64_t walletCurrency = 0;  // the order's wallet currency code; 0 when not said
};

// The listing of the account's market activity as data: /market/mylistings/?norender=1.
std::string myListingsUrl();

// The buy orders of a listings reply body: from its first "{" (when no "[" comes before it), an
// object whose "success" is true
// (or 1) and whose "buy_orders" is an array. Each element that is an object with a non-empty
// "hash_name" and "buy_orderid" (text or number) and with "price", "quantity" and
// "quantity_remaining" as decimal digits (text or number) that fit 64 bits is taken; others are
// left out. Fails, with a Chinese text quoting the start of the body, when the body is not such
// an object.
util::Result<std::vector<MyBuyOrder>> readMyBuyOrders(std::string_view body);

// Asks the market for the account's buy orders through the session (its headers and cookies).
// Fails, with a Chinese text, on a transport failure, a redirect to the login page, a status
// other than 200, or a body readMyBuyOrders does not take.
util::Result<std::vector<MyBuyOrder>> fetchMyBuyOrders(Session& session);

}  // namespace market
