#pragma once

// One data row of the order workbook turned into the values of one buy order, or into the
// outcome of a row that is not sent. A row is sent only when every value it needs reads as what
// the user plainly wrote: a price above 0, a whole quantity of at least 1, a CS2 item.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orders/core/outcome.h"
#include "orders/rows/replace_intent.h"
#include "util/error.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

// The interpreted values of one row.
struct OrderRow {
  std::size_t dataRow = 0;  // counts the data rows from 1, as the console names them
  std::string marketHashName;
  double price = 0;  // unit price in US dollars, as read
  std::int64_t quantity = 0;
  std::int64_t priceTotal = 0;  // cents
  // What an order of this row that an earlier run cancelled had bought (column E's
  // replacedOrderNote); `quantity` and `priceTotal` already leave it out.
  std::int64_t boughtBefore = 0;
  std::string replacedId{};  // that order's id; "" when none was cancelled
  // A cancel of an earlier run's replacement whose outcome is not known (column E's
  // replace_intent.h mark): the market is asked what it did before anything is ordered.
  std::optional<ReplaceIntent> pending{};

  // The cents of one item (the price as sent); 0 for a row of no items.
  std::int64_t unitCents() const { return quantity > 0 ? priceTotal / quantity : 0; }
  // This row for `n` of its items at its unit price.
  OrderRow forItems(std::int64_t n) const {
    OrderRow row = *this;
    row.priceTotal = unitCents() * n;
    row.quantity = n;
    return row;
  }
};

// A 取消 row: the item whose active order is to be cancelled.
struct CancelRow {
  std::size_t dataRow = 0;
  std::string marketHashName;
  std::string orderId;  // the id column E holds ("buy_orderid" and digits); "" when none
};

// The unit price of a price cell (column A): the displayed text when it is a plain decimal
// number; otherwise the number a numeric cell stores (the text shows it through a currency,
// percent, thousands or scientific format). Fails, with a Chinese text that quotes the cell's
// text, for a blank cell, a cell shown as a date or a time, a value that is not finite or not
// above 0, and anything else.
util::Result<double> readPrice(const workbook::CellValue& cell);

// The quantity of a quantity cell (column B), read as readPrice reads the price. Fails, with a
// Chinese text that quotes the cell's text, unless the value is a whole number from 1 up that fits
// 64 bits.
util::Result<std::int64_t> readQuantity(const workbook::CellValue& cell);

// The unit price in whole cents: 100 × price rounded to the nearest integer, halves away from
// zero (0.29 gives 29). Nothing when that is not finite or does not fit 64 bits.
std::optional<std::int64_t> unitCents(double price);

// The order total in cents, unit cents × count. Fails, with a Chinese text that names the cell
// texts, when the price is not finite, either number does not fit 64 bits, or the unit price
// rounds to 0 cents.
util::Result<std::int64_t> priceTotal(double price, std::int64_t count, std::string_view priceText,
                                      std::string_view countText);

// What the item cell (column C) names.
struct ItemRef {
  std::string marketHashName;        // empty: no item (also a listing URL without a name)
  std::optional<util::Error> error;  // the cell names something that cannot be ordered
};

// Reads the item cell, blanks trimmed. A text that begins with "http://" or "https://" (any
// letter case) must be a market listing URL of a CS2 item: host steamcommunity.com (any letter
// case), path /market/listings/730/ and the market hash name escaped for a URL; the name is
// decoded from it. A listing URL of another app, or any other URL, is an error. Any other text is
// the market hash name as written. A link written in full-width forms is read as the same link in
// ASCII (full_width.h); a name that holds full-width forms or the ideographic space is an error
// that names the name it was meant to be ("是否应为: <name>").
ItemRef readItem(std::string_view text);

// What a row asks for: an order to send, or the outcome of a row that is not sent.
struct RowRequest {
  std::optional<OrderRow> order;
  std::optional<CancelRow> cancel;
  RowOutcome outcome;  // when there is no order
};

// Whether a row's item cell (column C) names an item, or something that is meant as one but
// cannot be ordered (readItem's error): the rows the run handles. A row without one is left as
// the user wrote it.
bool hasItem(const std::vector<workbook::CellValue>& cells);

// Reads data row `dataRow` (counted from 1) given its cells (index 0 is column A; missing cells
// read as empty). In this order: a row without an item is noItem; a row whose column D reads
// "下单成功" is alreadyOrdered, "已取消" alreadyCancelled, "取消" a CancelRow; a row whose item,
// price, quantity or total cannot make an order is rejected with every reason, joined by "；";
// otherwise the order (its quantity less what a replaced order bought, when column E starts with
// replacedOrderNote; its pending intent when column E holds a replace_intent.h mark).
RowRequest interpretRow(const std::vector<workbook::CellValue>& cells, std::size_t dataRow);

}  // namespace orders
