#pragma once

// One data row of the order workbook turned into the values of one buy order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/orders.h"

namespace workbook {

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

// Handles one data row given its cell texts (index 0 is column A; missing cells read as empty).
// In this order: reads price and quantity; takes the item as the market hash name, decoded when
// it is a listing URL; a row without an item yields an empty outcome; a row whose column D reads
// "下单成功" prints the skip message on standard output and yields util::errAlreadyOrdered; a
// listing URL that cannot be parsed, or a total that cannot be computed, yields a failed outcome
// without ordering; otherwise `placeOrder` is called with the complete OrderRow and its outcome
// is returned.
util::RowOutcome processRow(
    const std::vector<std::string>& cells,
    const std::function<util::RowOutcome(const util::OrderRow&)>& placeOrder);

}  // namespace workbook
