// The number readers: the literal parsers of util, the plain numbers of the price and quantity
// cells, the total in cents, the item cell, and a whole row's interpretation. The input is a row:
// cells separated by tabs; a cell that starts with "#" holds a number (the rest of the cell read
// as a literal, shown as that text), one that starts with "@" is shown as a date.

#include <cmath>
#include <vector>

#include "fuzz_check.h"
#include "orders/rows/order_row.h"
#include "util/blanks.h"
#include "util/numparse.h"
#include "util/plain_numbers.h"

namespace {

workbook::CellValue cellOf(std::string_view text) {
  workbook::CellValue cell;
  if (!text.empty() && (text.front() == '#' || text.front() == '@')) {
    cell.dateTime = text.front() == '@';
    text.remove_prefix(1);
    cell.number = util::parseFloatLiteral(text);
  }
  cell.text = std::string(text);
  return cell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<workbook::CellValue> cells;
  std::string_view rest = fuzz::bytesOf(data, size);
  for (;;) {
    const auto [cell, after] = fuzz::splitAt(rest, '\t');
    cells.push_back(cellOf(cell));
    if (cell.size() == rest.size()) {
      break;
    }
    rest = after;
  }

  for (const workbook::CellValue& cell : cells) {
    const std::string& text = cell.text;
    (void)util::parseFloatLiteral(text);
    (void)util::parseIntLiteral(text);
    const std::string_view cut = util::cutZeroDecimals(text);
    fuzz::check(std::string_view(text).substr(0, cut.size()) == cut,
                "cutZeroDecimals is no prefix");
    const std::string_view trimmed = util::trimBlanks(text);
    fuzz::check(std::string_view(text).find(trimmed) != std::string_view::npos,
                "trimBlanks gives no part of the text");
    if (auto value = util::plainDecimal(text)) {
      fuzz::check(std::isfinite(*value) && *value >= 0, "plainDecimal " + text);
    }
    if (auto value = util::plainWholeNumber(text)) {
      fuzz::check(*value >= 0, "plainWholeNumber " + text);
    }
    auto price = orders::readPrice(cell);
    if (price) {
      fuzz::check(std::isfinite(*price) && *price > 0, "readPrice " + text);
    }
    auto quantity = orders::readQuantity(cell);
    if (quantity) {
      fuzz::check(*quantity >= 1, "readQuantity " + text);
    }
    if (price && quantity) {
      (void)orders::unitCents(*price);
      (void)orders::priceTotal(*price, *quantity, text, text);
    }
    (void)orders::readItem(text);
  }

  const orders::RowRequest request = orders::interpretRow(cells, 1);
  if (request.order) {
    const orders::OrderRow& order = *request.order;
    fuzz::check(!order.marketHashName.empty(), "an order without an item");
    fuzz::check(order.price > 0 && order.quantity >= 1 && order.priceTotal > 0,
                "an order whose numbers are not all positive");
    auto total = orders::priceTotal(order.price, order.quantity, cells[0].text, cells[1].text);
    fuzz::check(total.ok() && *total == order.priceTotal, "the order's total differs");
  }
  return 0;
}
