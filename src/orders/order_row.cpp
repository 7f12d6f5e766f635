#include "orders/order_row.h"

#include <cmath>

#include "market/site.h"
#include "orders/listing_url.h"
#include "util/numparse.h"
#include "util/quote.h"

namespace orders {
namespace {

RowRequest rejected(std::string text) {
  return RowRequest{std::nullopt, RowOutcome{OutcomeKind::rejected, std::move(text), ""}};
}

}  // namespace

double readPrice(std::string_view text) {
  return util::parseFloatLiteral(text).value_or(0.0);
}

std::int64_t readQuantity(std::string_view text) {
  return util::parseIntLiteral(util::cutZeroDecimals(text)).value_or(0);
}

std::optional<std::int64_t> unitCents(double price) {
  const double cents = std::round(100.0 * price);
  // The range of int64 as doubles: [-2^63, 2^63). NaN fails both tests.
  if (!(cents >= -9223372036854775808.0 && cents < 9223372036854775808.0)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(cents);
}

util::Result<std::int64_t> priceTotal(double price, std::int64_t count, std::string_view priceText,
                                      std::string_view countText) {
  const auto cents = unitCents(price);
  if (!cents) {
    return util::makeError("价格超出范围，无法计算总价: " + std::string(priceText));
  }
  std::int64_t total = 0;
  if (__builtin_mul_overflow(*cents, count, &total)) {
    return util::makeError("总价超出范围，无法计算: 价格 " + std::string(priceText) + "，数量 " +
                           std::string(countText));
  }
  return total;
}

RowRequest interpretRow(const std::vector<std::string>& cells) {
  const auto cell = [&cells](std::size_t i) -> std::string_view {
    return i < cells.size() ? std::string_view(cells[i]) : std::string_view();
  };
  const std::string_view priceText = cell(0);
  const std::string_view countText = cell(1);
  const std::string_view item = cell(2);

  OrderRow row;
  row.price = readPrice(priceText);
  row.quantity = readQuantity(countText);

  // A listing URL that cannot be parsed names no item we could order, yet the row is not empty:
  // it is skipped when already ordered and rejected otherwise.
  std::optional<util::Error> urlError;
  if (item.starts_with(market::listingPrefix)) {
    auto name = nameFromListingUrl(item);
    if (name) {
      row.marketHashName = std::move(*name);
    } else {
      urlError = name.error();
    }
  } else {
    row.marketHashName = std::string(item);
  }

  if (!urlError && row.marketHashName.empty()) {
    return RowRequest{};
  }
  if (cell(3) == statusOrdered) {
    std::string shown = urlError ? std::string(item) : row.marketHashName;
    return RowRequest{std::nullopt, RowOutcome{OutcomeKind::alreadyOrdered, "", std::move(shown)}};
  }
  if (urlError) {
    return rejected("无法解析物品链接 " + util::quote(item) + ": " + urlError->text);
  }

  auto total = priceTotal(row.price, row.quantity, priceText, countText);
  if (!total) {
    return rejected(total.error().text);
  }
  row.priceTotal = *total;
  return RowRequest{std::move(row), {}};
}

}  // namespace orders
