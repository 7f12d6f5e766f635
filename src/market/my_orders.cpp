#include "market/my_orders.h"

#include <charconv>
#include <optional>

#include "market/lenient_json.h"
#include "market/site.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace market {
namespace {

// How much of an unreadable body an error text quotes.
constexpr std::size_t quotedBodyBytes = 200;

const JsonValue* member(const JsonValue& object, std::string_view name) {
  if (object.kind != JsonValue::Kind::Object) {
    return nullptr;
  }
  for (const auto& [key, value] : object.members) {
    if (key == name) {
      return &value;
    }
  }
  return nullptr;
}

// Decimal digits, as a text or a number, that fit 64 bits.
std::optional<std::int64_t> decimal(const JsonValue* value) {
  if (value == nullptr ||
      (value->kind != JsonValue::Kind::String && value->kind != JsonValue::Kind::Number)) {
    return std::nullopt;
  }
  const std::string& text = value->text;
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (!util::isAsciiDigit(c)) {
      return std::nullopt;
    }
  }
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return out;
}

// A non-empty text, or the digits of a number.
std::string idText(const JsonValue* value) {
  if (value == nullptr) {
    return {};
  }
  if (value->kind == JsonValue::Kind::String) {
    return value->text;
  }
  if (value->kind == JsonValue::Kind::Number && decimal(value)) {
    return value->text;
  }
  return {};
}

std::string bodyStart(std::string_view body) {
  if (body.size() <= quotedBodyBytes) {
    return std::string(body);
  }
  return std::string(util::cutUtf8(body, quotedBodyBytes)) + "…";
}

util::Error unreadable(std::string_view body) {
  return util::makeError("“我的求购”的回复无法识别: " + bodyStart(body));
}

}  // namespace

std::string myListingsUrl() {
  return std::string(communityBaseUrl) + "/market/mylistings/?norender=1";
}

util::Result<std::vector<MyBuyOrder>> readMyBuyOrders(std::string_view body) {
  const std::size_t brace = body.find_first_of("{[");
  if (brace == std::string_view::npos || body[brace] != '{') {
    return unreadable(body);
  }
  std::optional<JsonValue> reply = readLeadingValue(body.substr(brace));
  if (!reply) {
    return unreadable(body);
  }
  const JsonValue* success = member(*reply, "success");
  const bool succeeded =
      success != nullptr && ((success->kind == JsonValue::Kind::Bool && success->text == "true") ||
                             (success->kind == JsonValue::Kind::Number && success->text == "1"));
  const JsonValue* list = member(*reply, "buy_orders");
  if (!succeeded || list == nullptr || list->kind != JsonValue::Kind::Array) {
    return unreadable(body);
  }
  std::vector<MyBuyOrder> orders;
  for (const JsonValue& element : list->elements) {
    MyBuyOrder order;
    order.hashName = stringMember(element, "hash_name");
    order.buyOrderId = idText(member(element, "buy_orderid"));
    const auto price = decimal(member(element, "price"));
    const auto quantity = decimal(member(element, "quantity"));
    const auto remaining = decimal(member(element, "quantity_remaining"));
    if (order.hashName.empty() || order.buyOrderId.empty() || !price || !quantity || !remaining) {
      continue;
    }
    order.priceCents = *price;
    order.quantity = *quantity;
    order.quantityRemaining = *remaining;
    orders.push_back(std::move(order));
  }
  return orders;
}

util::Result<std::vector<MyBuyOrder>> fetchMyBuyOrders(Session& session) {
  Request request = session.newRequest();
  request.setHeader("referer", std::string(communityBaseUrl) + "/market/");
  const Reply reply = request.get(myListingsUrl());
  if (reply.error) {
    return util::makeError("查询“我的求购”失败: " + reply.error->text);
  }
  if (reply.loginRedirect) {
    return util::makeError("查询“我的求购”失败: 重定向到登录页（登录已失效）");
  }
  if (reply.status != 200) {
    return util::makeError("查询“我的求购”失败: HTTP " + std::to_string(reply.status) +
                           (reply.body.empty() ? "" : " " + bodyStart(reply.body)));
  }
  return readMyBuyOrders(reply.body);
}

}  // namespace market
