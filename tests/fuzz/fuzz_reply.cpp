// Reading the market's reply: the character set chosen from the content type and the body, the
// conversion to UTF-8, the lenient JSON reader and what the run takes from it, the account's
// orders in the old listing's and the query API's shapes. The input is the content type, a line
// break, then the body.

#include <algorithm>

#include "fuzz_check.h"
#include "market/buy_order.h"
#include "market/my_orders.h"
#include "market/reply_charset.h"
#include "platform/charset.h"
#include "util/lenient_json.h"
#include "util/utf8.h"

namespace {

bool validUtf8(std::string_view text) {
  while (!text.empty()) {
    const util::DecodedChar c = util::decodeUtf8(text);
    if (!c.valid) {
      return false;
    }
    text.remove_prefix(c.length);
  }
  return true;
}

std::size_t depthOf(const util::JsonValue& value) {
  std::size_t deepest = 0;
  for (const util::JsonValue& element : value.elements) {
    deepest = std::max(deepest, depthOf(element));
  }
  for (const auto& member : value.members) {
    deepest = std::max(deepest, depthOf(member.second));
  }
  return deepest + 1;
}

// An order taken from a listing has what the look-up compares: a name, an id, whole numbers.
void checkOrders(const std::vector<market::MyBuyOrder>& orders) {
  for (const market::MyBuyOrder& order : orders) {
    fuzz::check(!order.hashName.empty() && !order.buyOrderId.empty(), "an order without a name");
    fuzz::check(order.priceCents >= 0 && order.quantity >= 0 && order.quantityRemaining >= 0,
                "an order with a negative number");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [contentType, body] = fuzz::splitAt(fuzz::bytesOf(data, size), '\n');
  const auto charset = market::replyCharset(contentType, body);
  const std::string text = market::replyBodyToUtf8(contentType, std::string(body));
  // A body in a set that converts comes out as UTF-8 (U+FFFD for what the set does not define).
  if (charset && (*charset == "UTF-16LE" || *charset == "UTF-16BE" ||
                  (*charset != "UTF-8" && platform::convertToUtf8(body, *charset).ok()))) {
    fuzz::check(validUtf8(text), "a body converted from " + *charset + " is no UTF-8");
  }
  for (std::string_view input : {std::string_view(text), body}) {
    if (auto value = util::readLeadingValue(input)) {
      (void)util::stringMember(*value, "message");
      (void)util::listOf(*value);
      (void)depthOf(*value);
    }
    (void)util::firstObjectStringMember(input, "buy_orderid");
    (void)market::orderAccepted(input);
    // The account's orders, in either shape: read, or refused as malformed.
    if (auto orders = market::readMyBuyOrders(input)) {
      checkOrders(*orders);
    } else {
      fuzz::check(orders.error().kind == util::ErrorKind::malformed, "a listing refused oddly");
    }
    if (auto page = market::readMyBuyOrdersQuery(input)) {
      checkOrders(page->orders);
      fuzz::check(page->listed >= static_cast<std::int64_t>(page->orders.size()),
                  "more orders than entries");
    } else {
      fuzz::check(page.error().kind == util::ErrorKind::malformed, "a query reply refused oddly");
    }
  }
  return 0;
}
