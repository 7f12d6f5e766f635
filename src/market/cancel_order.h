#pragma once

// Cancelling one of the account's buy orders, and reading an order's state afterwards: the form
// the site's own item page sends (POST /market/cancelbuyorder/), the query API's mutation
// (POST /market/actions) where that is not there, and GET /market/getbuyorderstatus/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "market/client.h"
#include "market/session.h"

namespace market {

std::string cancelActionUrl();  // /market/actions
std::string cancelFormUrl();    // /market/cancelbuyorder/
// /market/getbuyorderstatus/?sessionid=<sessionId>&buy_orderid=<id>
std::string buyOrderStatusUrl(std::string_view sessionId, std::string_view id);

// The mutation's JSON body: {"m":"CancelBuyOrder","mp":["<id>"]}.
std::string cancelActionBody(std::string_view id);

// What a reply to a cancel request says.
enum class CancelAnswer {
  requested,   // the market took the cancel ({"data":1}, or {"success":1} of the form)
  cancelling,  // the form's success 40: the market is still cancelling it
  notThere,    // the request is not there (HTTP 404, 405, or a 200 that is no JSON object)
  refused,     // any other reply
};

// A reply to the mutation: requested for a 200 whose "data" is 1; notThere for a 404 or 405, or
// a 200 that is no JSON object; refused otherwise (another "data" is an EResult; an empty 400).
CancelAnswer readCancelAction(const Reply& reply);
// A reply to the form: requested for "success" 1, cancelling for 40; notThere for a 404 or 405,
// or a 200 that is no JSON object or array (the single-page site's shell); refused otherwise
// ([] for a session id of another login, another success).
CancelAnswer readCancelForm(const Reply& reply);

// An order's state as getbuyorderstatus tells it.
struct BuyOrderStatus {
  bool active = false;
  std::int64_t quantity = 0;
  std::int64_t remaining = 0;
  std::int64_t bought() const { return quantity > remaining ? quantity - remaining : 0; }
};
// A 200 reply whose object has "success" 1, "active" 0 or 1, "quantity" and
// "quantity_remaining" as decimal digits (text or number); nothing for anything else.
std::optional<BuyOrderStatus> readBuyOrderStatus(const Reply& reply);

// The requests, through the session (its headers, cookies and session id).
Reply postCancelAction(Session& session, std::string_view id);
Reply postCancelForm(Session& session, std::string_view id);
Reply getBuyOrderStatus(Session& session, std::string_view id);

}  // namespace market
