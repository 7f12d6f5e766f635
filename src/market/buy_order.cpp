#include "market/buy_order.h"

#include <cmath>
#include <map>

#include "market/lenient_json.h"
#include "market/session.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "util/runlog.h"

namespace market {
namespace {

// The pause in whole seconds: the fraction dropped toward zero; nothing below 1 (NaN included).
std::int64_t pauseSeconds(double interval) {
  if (!(interval >= 1)) {
    return 0;
  }
  if (interval >= 9.2e18) {
    return INT64_MAX;
  }
  return static_cast<std::int64_t>(std::trunc(interval));
}

std::map<std::string, std::string> buyOrderForm(const util::OrderRow& row) {
  return {
      {"currency", "1"},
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
      {"sessionid", sessionId()},
      {"market_hash_name", row.MarketHashName},
      {"price_total", std::to_string(row.priceTotal)},
      {"quantity", std::to_string(row.OrderCount)},
  };
}

void logOrder(util::LogEvent event, const util::OrderRow& row, std::string_view body,
              std::string_view message) {
  event.str("MarketHashName", row.MarketHashName)
      .str("resp", body)
      .int64("OrderCount", row.OrderCount)
      .float64("OrderPrice", row.OrderPrice)
      .int64("priceTotal", row.priceTotal)
      .msg(message);
}

}  // namespace

std::string buyOrderUrl() {
  return std::string(util::communityBaseUrl) + "/market/createbuyorder/";
}

bool orderAccepted(std::string_view body) {
  std::optional<std::string> id = firstObjectStringMember(body, "buy_orderid");
  return id.has_value() && !id->empty();
}

util::RowOutcome placeBuyOrder(const util::OrderRow& row, double intervalSeconds) {
  if (!platform::sleepUnlessInterrupted(pauseSeconds(intervalSeconds))) {
    return util::RowOutcome{"", "", util::Error{std::string(util::errInterruptedText)}};
  }

  defaultHeaders()["referer"] = std::string(util::listingPrefix) + row.MarketHashName;

  Request request = marketClient().newRequest();
  for (const auto& [name, value] : defaultHeaders()) {
    request.setHeader(name, value);
  }
  for (const auto& [name, value] : buyOrderForm(row)) {
    request.setFormField(name, value);
  }
  Reply reply = request.post(buyOrderUrl());

  if (reply.error) {
    util::runLog()
        .error()
        .str("MarketHashName", row.MarketHashName)
        .int64("OrderCount", row.OrderCount)
        .float64("OrderPrice", row.OrderPrice)
        .int64("priceTotal", row.priceTotal)
        .str("error", reply.error->text)
        .msg("order fail");
  }
  logOrder(util::runLog().info(), row, reply.body, "order info");
  platform::writeStdout(row.MarketHashName + " " + reply.body + "\n");

  if (orderAccepted(reply.body)) {
    logOrder(util::runLog().info(), row, reply.body, "order success");
    return util::RowOutcome{std::string(util::statusOrdered), reply.body, std::nullopt};
  }
  return util::RowOutcome{std::string(util::statusFailed), reply.body, util::Error{reply.body}};
}

}  // namespace market
