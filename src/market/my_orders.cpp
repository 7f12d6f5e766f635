#include "market/my_orders.h"

#include <charconv>
#include <chrono>
#include <optional>

#include "market/json_scan.h"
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
  return util::makeError(util::ErrorKind::malformed,
                         "“我的求购”的回复无法识别: " + bodyStart(body));
}

// The largest order entry of the query API read; a larger one is left out.
constexpr std::size_t maxOrderEntryBytes = 64 * 1024;
// What the market shows a visitor who is not logged in.
constexpr std::string_view loggedOutMarker = "g_steamID = false;";

// One buy order of a listing element: nothing when it lacks a name, an id, or a price, quantity
// or remaining count in decimal digits that fit 64 bits.
std::optional<MyBuyOrder> orderOf(const JsonValue& element) {
  MyBuyOrder order;
  order.hashName = stringMember(element, "hash_name");
  order.buyOrderId = idText(member(element, "buy_orderid"));
  const auto price = decimal(member(element, "price"));
  const auto quantity = decimal(member(element, "quantity"));
  const auto remaining = decimal(member(element, "quantity_remaining"));
  if (order.hashName.empty() || order.buyOrderId.empty() || !price || !quantity || !remaining) {
    return std::nullopt;
  }
  order.priceCents = *price;
  order.quantity = *quantity;
  order.quantityRemaining = *remaining;
  order.appid = decimal(member(element, "appid")).value_or(0);
  order.walletCurrency = decimal(member(element, "wallet_currency")).value_or(0);
  return order;
}

std::optional<std::int64_t> scannedNumber(std::optional<std::string_view> span) {
  if (!span) {
    return std::nullopt;
  }
  const std::optional<std::string> digits = scan::digitsText(*span);
  std::int64_t out = 0;
  if (!digits ||
      std::from_chars(digits->data(), digits->data() + digits->size(), out).ec != std::errc()) {
    return std::nullopt;
  }
  return out;
}

util::Error loggedOut(std::string_view how) {
  return util::makeError(util::ErrorKind::notLoggedIn,
                         "查询“我的求购”失败: " + std::string(how) + "（登录已失效）");
}

// The percent-encoded form of "[start,count,true]".
std::string queryParameter(std::int64_t start, std::int64_t count) {
  return "%5B" + std::to_string(start) + "%2C" + std::to_string(count) + "%2Ctrue%5D";
}

}  // namespace

std::string myListingsUrl() {
  return std::string(communityBaseUrl) + "/market/mylistings/?norender=1";
}

std::string myBuyOrdersQueryUrl(std::int64_t start, std::int64_t count) {
  return std::string(communityBaseUrl) +
         "/market/actions?q=QueryMyBuyOrders&qp=" + queryParameter(start, count);
}

util::Result<MyBuyOrdersPage> readMyBuyOrdersQuery(std::string_view body) {
  const std::size_t brace = body.find_first_of("{[");
  if (brace == std::string_view::npos || body[brace] != '{') {
    return unreadable(body);
  }
  const auto data = scan::memberOf(body.substr(brace), "data");
  if (!data || scannedNumber(scan::memberOf(*data, "eResult")) != 1) {
    return unreadable(body);
  }
  const auto list = scan::memberOf(*data, "rgBuyOrders");
  if (!list || list->empty() || (*list)[0] != '[') {
    return unreadable(body);
  }
  MyBuyOrdersPage page;
  scan::forEachElement(*list, [&page](std::string_view entry) {
    ++page.listed;
    const auto span = scan::memberOf(entry, "order");
    if (span && span->size() <= maxOrderEntryBytes) {
      if (std::optional<JsonValue> element = readLeadingValue(*span)) {
        if (std::optional<MyBuyOrder> order = orderOf(*element)) {
          page.orders.push_back(std::move(*order));
        }
      }
    }
    return true;
  });
  page.total = scannedNumber(scan::memberOf(*data, "cTotalBuyOrders")).value_or(0);
  if (const auto more = scan::memberOf(*data, "bMore")) {
    page.more = *more == "true" || scannedNumber(more) == 1 || scan::smallText(*more) == "true";
  }
  return page;
}

util::Result<std::vector<MyBuyOrder>> readMyBuyOrders(std::string_view body) {
  const std::size_t brace = body.find_first_of("{[");
  if (brace == std::string_view::npos || body[brace] != '{') {
    return unreadable(body);
  }
  // The first "success" and "buy_orders" members, every other value passed over unread; a
  // listing that breaks off before both are whole is not taken, since an order may be in the
  // part that is missing.
  std::optional<std::string_view> success;
  std::optional<std::string_view> list;
  scan::forEachMember(body.substr(brace), [&](const std::string& name, std::string_view value) {
    if (name == "success" && !success) {
      success = value;
    } else if (name == "buy_orders" && !list) {
      list = value;
    }
    return !(success && list);
  });
  const bool succeeded = success && (*success == "true" || *success == "1");
  if (!succeeded || !list || list->empty() || (*list)[0] != '[') {
    return unreadable(body);
  }
  std::vector<MyBuyOrder> orders;
  scan::forEachElement(*list, [&orders](std::string_view entry) {
    if (entry.size() <= maxOrderEntryBytes) {
      if (std::optional<JsonValue> element = readLeadingValue(entry)) {
        if (std::optional<MyBuyOrder> order = orderOf(*element)) {
          orders.push_back(std::move(*order));
        }
      }
    }
    return true;
  });
  return orders;
}

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// The reply of one GET for the account's buy orders, within what is left of the look-up's time
// limit; an error that ends the look-up.
util::Result<Reply> getOrders(Session& session, const std::string& url, bool query,
                              Deadline deadline, std::chrono::milliseconds limit) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    return util::makeError("查询“我的求购”失败: 超过 " +
                           std::to_string((limit.count() + 999) / 1000) + " 秒的时限");
  }
  Request request = session.newRequest();
  request.setTimeLimit(left);
  request.setHeader("referer", std::string(communityBaseUrl) + "/market/");
  if (query) {
    request.setHeader("x-valve-request-type", "queryAction");
  } else {
    request.setHeader("cookie", marketOptOutCookie);
  }
  Reply reply = request.get(url);
  if (reply.error) {
    return util::makeError(reply.error->kind, "查询“我的求购”失败: " + reply.error->text);
  }
  if (reply.loginRedirect) {
    return loggedOut("重定向到登录页");
  }
  if (reply.body.find(loggedOutMarker) != std::string::npos) {
    return loggedOut("回复是登录页");
  }
  return reply;
}

// The orders through the query API; nothing when it is not there.
util::Result<std::optional<std::vector<MyBuyOrder>>> queryOrders(Session& session,
                                                                 Deadline deadline,
                                                                 std::chrono::milliseconds limit) {
  std::vector<MyBuyOrder> orders;
  std::int64_t start = 0;
  std::int64_t count = firstQueryCount;
  for (int pages = 0; pages < maxQueryPages; ++pages) {
    util::Result<Reply> reply =
        getOrders(session, myBuyOrdersQueryUrl(start, count), true, deadline, limit);
    if (!reply) {
      return reply.error();
    }
    util::Result<MyBuyOrdersPage> page =
        reply->status == 200 ? readMyBuyOrdersQuery(reply->body) : unreadable(reply->body);
    if (!page) {
      if (pages == 0) {
        return std::optional<std::vector<MyBuyOrder>>();
      }
      // A later page that fails leaves the look-up incomplete: an order may be on it.
      return util::makeError(
          "查询“我的求购”失败: 第 " + std::to_string(pages + 1) + " 页: " +
          (reply->status == 200 ? page.error().text : "HTTP " + std::to_string(reply->status)));
    }
    for (MyBuyOrder& order : page->orders) {
      orders.push_back(std::move(order));
    }
    start += page->listed;
    if (!page->more || page->listed == 0 || (page->total > 0 && start >= page->total)) {
      break;
    }
    count = queryPageCount;
  }
  return std::optional<std::vector<MyBuyOrder>>(std::move(orders));
}

}  // namespace

util::Result<std::vector<MyBuyOrder>> fetchMyBuyOrders(Session& session,
                                                       std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  util::Result<std::optional<std::vector<MyBuyOrder>>> queried =
      queryOrders(session, deadline, limit);
  if (!queried) {
    return queried.error();
  }
  if (*queried) {
    return std::move(**queried);
  }
  util::Result<Reply> reply = getOrders(session, myListingsUrl(), false, deadline, limit);
  if (!reply) {
    return reply.error();
  }
  if (reply->status != 200) {
    return util::makeError("查询“我的求购”失败: HTTP " + std::to_string(reply->status) +
                           (reply->body.empty() ? "" : " " + bodyStart(reply->body)));
  }
  return readMyBuyOrders(reply->body);
}

}  // namespace market
