// The number readers: the literal parsers of util, the price and quantity cells, the total in
// cents, and a whole row's interpretation. The input is a row: cells separated by tabs.

#include <cmath>
#include <vector>

#include "fuzz_check.h"
#include "orders/order_row.h"
#include "util/numparse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytesOf(data, size);
  std::vector<std::string> cells;
  std::string_view rest = text;
  for (;;) {
    const auto [cell, after] = fuzz::splitAt(rest, '\t');
    cells.emplace_back(cell);
    if (cell.size() == rest.size()) {
      break;
    }
    rest = after;
  }

  for (const std::string& cell : cells) {
    if (auto value = util::parseFloatLiteral(cell)) {
      fuzz::check(!std::isinf(*value) || cell.find_first_of("iI") != std::string::npos,
                  "an infinite value from a finite literal: " + cell);
    }
    if (auto value = util::parseIntLiteral(cell)) {
      (void)value;
    }
    const std::string_view cut = util::cutZeroDecimals(cell);
    fuzz::check(std::string_view(cell).substr(0, cut.size()) == cut,
                "cutZeroDecimals is no prefix");
    const double price = orders::readPrice(cell);
    const std::int64_t quantity = orders::readQuantity(cell);
    (void)orders::unitCents(price);
    (void)orders::priceTotal(price, quantity, cell, cell);
  }

  const orders::RowRequest request = orders::interpretRow(cells);
  if (request.order) {
    fuzz::check(!request.order->marketHashName.empty(), "an order without an item");
    auto total =
        orders::priceTotal(request.order->price, request.order->quantity,
                           cells.size() > 0 ? cells[0] : "", cells.size() > 1 ? cells[1] : "");
    fuzz::check(total.ok() && *total == request.order->priceTotal, "the order's total differs");
  }
  return 0;
}
