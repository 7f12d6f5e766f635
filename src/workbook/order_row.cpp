/*
 * Turns the first four cells of a data row into one order for the caller's placeOrder, or settles
 * the row without ordering. Price or quantity text that does not parse counts as 0 and does not
 * fail the row by itself, whereas a price or total outside 64 bits does. Money is in whole cents
 * from unitCents on, so the total is an exact integer product.
 */
#include "workbook/order_row.h"

#include <cmath>

#include "platform/console.h"
#include "util/numparse.h"
#include "util/quote.h"
#include "workbook/listing_url.h"

namespace workbook {
namespace {

util::RowOutcome failed(std::string text) {
  util::RowOutcome outcome;
  outcome.status = std::string(util::statusFailed);
  // Copied first, because the next line moves the text away.
  outcome.result = text;
  outcome.error = util::Error{std::move(text)};
  return outcome;
}

}  // namespace

double readPrice(std::string_view text) {
  return util::parseFloatLiteral(text).value_or(0.0);
}

std::int64_t readQuantity(std::string_view text) {
  return util::parseIntLiteral(util::cutZeroDecimals(text)).value_or(0);
}

std::optional<std::int64_t> unitCents(double price) {
  // Rounding makes up for binary fractions: 100 × 1.15 comes out just below 115, and a bare cast
  // would give 114.
  const double cents = std::round(100.0 * price);
  // The range of int64 as doubles: [-2^63, 2^63). NaN fails both tests.
  if (!(cents >= -9223372036854775808.0 && cents < 9223372036854775808.0)) {
    return std::nullopt;
  }
  // Casting a double outside the range of int64 is undefined, hence the test above.
  return static_cast<std::int64_t>(cents);
}

util::Result<std::int64_t> priceTotal(double price, std::int64_t count, std::string_view priceText,
                                      std::string_view countText) {
  const auto cents = unitCents(price);
  if (!cents) {
    return util::makeError("价格超出范围，无法计算总价: " + std::string(priceText));
  }
  std::int64_t total = 0;
  // The builtin returns true when the exact product does not fit, where a plain signed
  // multiplication would be undefined.
  if (__builtin_mul_overflow(*cents, count, &total)) {
    return util::makeError("总价超出范围，无法计算: 价格 " + std::string(priceText) + "，数量 " +
                           std::string(countText));
  }
  return total;
}

util::RowOutcome processRow(
    const std::vector<std::string>& cells,
    const std::function<util::RowOutcome(const util::OrderRow&)>& placeOrder) {
  const auto cell = [&cells](std::size_t i) -> std::string_view {
    return i < cells.size() ? std::string_view(cells[i]) : std::string_view();
  };
  const std::string_view priceText = cell(0);
  const std::string_view countText = cell(1);
  const std::string_view item = cell(2);

  util::OrderRow row;
  row.OrderPrice = readPrice(priceText);
  row.OrderCount = readQuantity(countText);

  // A listing URL that cannot be parsed names no item we could order, yet the row is not empty:
  // it is skipped when already ordered and fails otherwise.
  std::optional<util::Error> urlError;
  if (item.starts_with(util::listingPrefix)) {
    auto name = nameFromListingUrl(item);
    if (name) {
      row.MarketHashName = std::move(*name);
    } else {
      urlError = name.error();
    }
  } else {
    row.MarketHashName = std::string(item);
  }

  // A link that failed to parse leaves the name empty too, so the name alone cannot tell it from a
  // blank row.
  if (!urlError && row.MarketHashName.empty()) {
    return util::RowOutcome{};
  }
  // Tested before the link or the total can fail the row, so that an ordered row is not turned
  // into a failed one.
  if (cell(3) == util::statusOrdered) {
    const std::string shown = urlError ? std::string(item) : row.MarketHashName;
    platform::writeStdout(shown + " 已下单，程序将自动跳过\r\n");
    return util::RowOutcome{"", "", util::errAlreadyOrdered()};
  }
  if (urlError) {
    return failed("无法解析物品链接 " + util::quote(item) + ": " + urlError->text);
  }

  auto total = priceTotal(row.OrderPrice, row.OrderCount, priceText, countText);
  if (!total) {
    return failed(total.error().text);
  }
  row.priceTotal = *total;
  return placeOrder(row);
}

}  // namespace workbook
