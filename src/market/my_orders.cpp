// The account's active buy orders: the query API, else the old listing with the opt-out cookie.

#include "market/my_orders.h"

#include <chrono>
#include <optional>

#include "market/json_scan.h"
#include "market/logged_in_get.h"
#include "market/site.h"
#include "util/ascii.h"
#include "util/integers.h"
#include "util/lenient_json.h"
#include "util/utf8.h"

namespace market {
namespace {

// How much of an unreadable body an error text quotes.
constexpr std::size_t quotedBodyBytes = 200;

// Decimal digits, as a text or a number, that fit 64 bits.
std::optional<std::int64_t> decimal(const util::JsonValue* value) {
  if (value == nullptr || (value->kind != util::JsonValue::Kind::String &&
                           value->kind != util::JsonValue::Kind::Number)) {
    return std::nullopt;
  }
  return util::digitsValue(value->text);
}

// An app or currency code: 0 when not named (missing or null), its value when whole decimal
// digits, else notWholeCode: a value such as 570.5 is neither 570 nor "not named".
std::int64_t namedCode(const util::JsonValue* value) {
  if (value == nullptr || value->kind == util::JsonValue::Kind::Null) {
    return 0;
  }
  return decimal(value).value_or(notWholeCode);
}

// A non-empty text, or the digits of a number.
std::string idText(const util::JsonValue* value) {
  if (value == nullptr) {
    return {};
  }
  if (value->kind == util::JsonValue::Kind::String) {
    return value->text;
  }
  if (value->kind == util::JsonValue::Kind::Number && decimal(value)) {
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
// One buy order of a listing element: nothing when it lacks a name, an id, or a price, quantity
// or remaining count in decimal digits that fit 64 bits.
std::optional<MyBuyOrder> orderOf(const util::JsonValue& element) {
  MyBuyOrder order;
  order.hashName = util::stringMember(element, "hash_name");
  order.buyOrderId = idText(util::memberOf(element, "buy_orderid"));
  const auto price = decimal(util::memberOf(element, "price"));
  const auto quantity = decimal(util::memberOf(element, "quantity"));
  const auto remaining = decimal(util::memberOf(element, "quantity_remaining"));
  if (order.hashName.empty() || order.buyOrderId.empty() || !price || !quantity || !remaining) {
    return std::nullopt;
  }
  order.priceCents = *price;
  order.quantity = *quantity;
  order.quantityRemaining = *remaining;
  order.appid = namedCode(util::memberOf(element, "appid"));
  order.walletCurrency = namedCode(util::memberOf(element, "wallet_currency"));
  return order;
}

// The percent-encoded form of "[start,count,true]".
std::string queryParameter(std::int64_t start, std::int64_t count) {
  // A start of 20 and a count of 50 give "%5B20%2C50%2Ctrue%5D".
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
  if (!data || scan::digitsNumber(scan::memberOf(*data, "eResult")) != 1) {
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
      if (std::optional<util::JsonValue> element = util::readLeadingValue(*span)) {
        if (std::optional<MyBuyOrder> order = orderOf(*element)) {
          page.orders.push_back(std::move(*order));
        }
      }
    }
    return true;
  });
  page.total = scan::digitsNumber(scan::memberOf(*data, "cTotalBuyOrders")).value_or(0);
  if (const auto more = scan::memberOf(*data, "bMore")) {
    page.more =
        *more == "true" || scan::digitsNumber(more) == 1 || scan::smallText(*more) == "true";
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
      if (std::optional<util::JsonValue> element = util::readLeadingValue(entry)) {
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
  if (query) {
    return getLoggedIn(session, url, "查询“我的求购”失败",
                       {{"x-valve-request-type", "queryAction"}}, left);
  }
  return getLoggedIn(session, url, "查询“我的求购”失败", {{"cookie", marketOptOutCookie}}, left);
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
