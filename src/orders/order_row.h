#pragma once

// One data row of the order workbook turned into the values of one buy order, or into the
// outcome of a row that is not sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orders/outcome.h"
#include "util/error.h"

namespace orders {

// The interpreted values of one row.
struct OrderRow {
  std::string marketHashName;
  double price = 0;  // unit price in US dollars, as read
  std::int64_t quantity = 0;
  std::int64_t priceTotal = 0;  // cents
};

// The price cell (column A) read as one floating-point literal; 0 when it is none.
double readPrice(std::string_view text);

// The quantity cell (column B) with trailing zero decimals cut, read as one integer literal that
// fits 64 bits; 0 when it is none.
std::int64_t readQuantity(std::string_view text);

// The unit price in whole cents: 100 × price rounded to the nearest integer, halves away from
// zero (0.29 gives 29). Nothing when that is not finite or does not fit 64 bits.
std::optional<std::int64_t> unitCents(double price);

// The order total in cents, unit cents × count. Fails, with a Chinese text that names the cell
// texts, when the price is not finite or either number does not fit 64 bits.
util::Result<std::int64_t> priceTotal(double price, std::int64_t count, std::string_view priceText,
                                      std::string_view countText);

// What a row asks for: an order to send, or the outcome of a row that is not sent.
struct RowRequest {
  std::optional<OrderRow> order;
  RowOutcome outcome;  // when there is no order
};

// Reads a row given its cell texts (index 0 is column A; missing cells read as empty). In this
// order: price and quantity; the item as the market hash name, decoded when it is a listing URL;
// a row without an item is noItem; a row whose column D reads "下单成功" is alreadyOrdered; a
// listing URL that cannot be parsed, or a total that cannot be computed, is rejected; otherwise
// the order.
RowRequest interpretRow(const std::vector<std::string>& cells);

}  // namespace orders
