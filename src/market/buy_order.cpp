#include "market/buy_order.h"

#include "market/lenient_json.h"
#include "market/site.h"

namespace market {

std::string buyOrderUrl() {
  return std::string(communityBaseUrl) + "/market/createbuyorder/";
}

std::string listingUrl(std::string_view marketHashName) {
  return std::string(listingPrefix) + std::string(marketHashName);
}

std::map<std::string, std::string> buyOrderForm(const BuyOrder& order,
                                                const std::string& sessionId) {
  std::map<std::string, std::string> form{
      {"currency", std::to_string(order.currency)},
      {"appid", "730"},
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
  if (!order.confirmationId.empty()) {
    form.emplace("confirmation", order.confirmationId);
  }
  return form;
}

bool orderAccepted(std::string_view body) {
  std::optional<std::string> id = firstObjectStringMember(body, "buy_orderid");
  return id.has_value() && !id->empty();
}

Reply postBuyOrder(Session& session, const BuyOrder& order) {
  Request request = session.newRequest();
  request.setHeader("referer", listingUrl(order.marketHashName));
  for (const auto& [name, value] : buyOrderForm(order, session.sessionId())) {
    request.setFormField(name, value);
  }
  return request.post(buyOrderUrl());
}

}  // namespace market
