#pragma once

// The account's active buy orders as the market lists them: how the tool learns whether an order
// whose reply left the outcome unclear exists after all.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market/session.h"
#include "util/error.h"

namespace market {

// The app or currency of an order that names one that is not a whole number: it matches none.
inline constexpr std::int64_t notWholeCode = -1;

// One active buy order of the account.
struct MyBuyOrder {
  std::string hashName;
  std::int64_t priceCents = 0;  // unit price, in cents of the wallet currency
  std::int64_t quantity = 0;
  std::int64_t quantityRemaining = 0;
  std::string buyOrderId;
  std::int64_t appid = 0;           // the item's app; 0 when the listing does not say,
                                    // notWholeCode when it says something else than digits
  std::int64_t walletCurrency = 0;  // the order's wallet currency code; 0 when not said (or
                                    // notWholeCode, as appid)
};

// The listing of the account's market activity as data: /market/mylistings/?norender=1.
std::string myListingsUrl();

// The cookie that asks the market for its earlier pages rather than the single-page site; sent
// with the requests that need it, never stored.
inline constexpr std::string_view marketOptOutCookie = "bMarketOptOut=1";

// The query API's page of the account's buy orders from `start`, `count` of them:
// /market/actions?q=QueryMyBuyOrders&qp=[start,count,true], the qp value URL-encoded.
std::string myBuyOrdersQueryUrl(std::int64_t start, std::int64_t count);
// The first page asks for this many orders, every further one for queryPageCount more; at most
// maxQueryPages pages are read.
inline constexpr std::int64_t firstQueryCount = 50;
inline constexpr std::int64_t queryPageCount = 25;
inline constexpr int maxQueryPages = 100;

// One page of the query API's reply.
struct MyBuyOrdersPage {
  std::vector<MyBuyOrder> orders;
  std::int64_t listed = 0;  // the entries of rgBuyOrders, taken or not
  std::int64_t total = 0;   // cTotalBuyOrders; 0 when not said
  bool more = false;        // bMore
};

// A reply of the query API: {"data":{"eResult":1,"rgBuyOrders":[{"order":{...},...}],
// "cTotalBuyOrders":N,"bMore":true|false}} (numbers as numbers or digit texts; the object may
// follow bytes such as a prefix). Each "order" is taken as readMyBuyOrders takes the old page's
// elements, with "appid" and "wallet_currency" when they are digits. Read without a tree of the
// whole reply. Fails (kind malformed) when the body is no such object or eResult is not 1.
util::Result<MyBuyOrdersPage> readMyBuyOrdersQuery(std::string_view body);

// The buy orders of a listings reply body: from its first "{" (when no "[" comes before it), an
// object whose "success" is true
// (or 1) and whose "buy_orders" is an array. Each element that is an object with a non-empty
// "hash_name" and "buy_orderid" (text or number) and with "price", "quantity" and
// "quantity_remaining" as decimal digits (text or number) that fit 64 bits is taken; others, and
// elements over 64 KB, are left out. Read without a tree of the whole reply: other values are
// passed over however deep or large. Fails (kind malformed), with a Chinese text quoting the start
// of the body, when the body is not such an object, or breaks off before "buy_orders" ends.
util::Result<std::vector<MyBuyOrder>> readMyBuyOrders(std::string_view body);

// Asks the market for the account's buy orders through the session (its headers and cookies):
// through the query API, page after page while it says there are more and fewer than its total
// were read; when the query API is not there (a status other than 200, a body it does not take),
// through the old listing with marketOptOutCookie added to that request. Fails, with a Chinese
// text, on a transport failure, when the old listing fails too (a status other than 200, a body
// readMyBuyOrders does not take), and (kind notLoggedIn) when either is answered with a redirect
// to the login page or the page of a visitor who is not logged in. `limit` bounds the whole
// look-up, every page and the old listing together: each request gets what is left of it, and
// none starts once it has passed ("查询“我的求购”失败: 超过 N 秒的时限").
util::Result<std::vector<MyBuyOrder>> fetchMyBuyOrders(
    Session& session, std::chrono::milliseconds limit = requestTimeLimit);

}  // namespace market
