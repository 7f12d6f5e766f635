// An order row's cells read into one buy order, or into the outcome of a row that sends nothing.

#include "orders/rows/order_row.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "market/site.h"
#include "orders/rows/cell_numbers.h"
#include "orders/rows/full_width.h"
#include "orders/rows/listing_url.h"
#include "orders/rows/replaced_order.h"
#include "orders/rows/row_columns.h"
#include "util/ascii.h"
#include "util/blanks.h"
#include "util/integers.h"
#include "util/numparse.h"
#include "util/plain_numbers.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace orders {

using util::plainDecimal;
using util::plainWholeNumber;
using util::trimBlanks;

namespace {

RowRequest rejected(std::string text, std::string_view item) {
  return RowRequest{std::nullopt, std::nullopt,
                    RowOutcome{OutcomeKind::rejected, std::move(text), std::string(item)}};
}

// A 取消 row whose item cannot be read: D stays 取消, so that no order is ever placed for it.
RowRequest rejectedCancel(std::string text, std::string_view item) {
  return RowRequest{std::nullopt, std::nullopt,
                    RowOutcome{OutcomeKind::cancelFailed, std::move(text), std::string(item)}};
}

// A price or quantity text that is a plain number with a minus sign in front.
bool isNegativePlain(std::string_view text) {
  text = trimBlanks(text);
  return text.starts_with('-') && plainDecimal(text.substr(1)).has_value();
}

// The value a number cell stands for: its text when that is a plain decimal number, else the
// number it stores. Nothing for a text cell whose text is not plain.
std::optional<double> cellNumber(const workbook::CellValue& cell) {
  if (auto plain = plainDecimal(cell.text)) {
    return plain;
  }
  return cell.number;
}

// Whether a word in column D looks like a request to cancel.
bool cancelLike(std::string_view word) {
  const std::string lower = util::asciiLower(word);
  for (std::string_view part : {"取消", "撤", "删", "cancel", "delete", "remove"}) {
    if (lower.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A row whose column D holds a word the tool does not know: nothing is sent, D keeps the word.
RowRequest unknownStatusWord(std::string_view word, std::string_view item) {
  std::string text = "D 列的 " + util::quote(word) +
                     " 无法识别，本行没有下单：D 列只能是 空、下单失败、下单成功、取消、已取消";
  if (cancelLike(trimBlanks(word))) {
    text += "；要取消该物品的订单，请在 D 列写“取消”";
  }
  RowOutcome outcome{OutcomeKind::rejected, std::move(text), std::string(item)};
  outcome.keepsStatus = true;
  return RowRequest{std::nullopt, std::nullopt, std::move(outcome)};
}

// The cell with its full-width digits read as ASCII ones: "０.２９" is 0.29, with certainty.
workbook::CellValue withWideDigitsFolded(const workbook::CellValue& cell) {
  workbook::CellValue folded = cell;
  folded.text = foldWideDigits(cell.text);
  return folded;
}

// The hint after a reason when the text is a number with a currency sign or a unit.
std::string unitHint(std::string_view text, bool whole) {
  const std::optional<std::string> number = numberBesideUnit(text);
  if (!number || (whole && !plainWholeNumber(*number))) {
    return {};
  }
  return digitsOnlyHint(*number);
}

}  // namespace

util::Result<double> readPrice(const workbook::CellValue& original) {
  const std::string quoted = util::quote(original.text);
  const workbook::CellValue cell = withWideDigitsFolded(original);
  if (cell.dateTime) {
    return util::makeError("价格不能是日期或时间: " + quoted);
  }
  if (trimBlanks(cell.text).empty()) {
    return util::makeError("价格为空");
  }
  const std::optional<double> price = cellNumber(cell);
  if (!price || !std::isfinite(*price)) {
    if (isNegativePlain(cell.text)) {
      return util::makeError("价格必须大于 0: " + quoted);
    }
    return util::makeError("价格无法识别: " + quoted + unitHint(cell.text, false));
  }
  if (!(*price > 0)) {
    return util::makeError("价格必须大于 0: " + quoted);
  }
  return *price;
}

util::Result<std::int64_t> readQuantity(const workbook::CellValue& original) {
  const std::string quoted = util::quote(original.text);
  const workbook::CellValue cell = withWideDigitsFolded(original);
  if (cell.dateTime) {
    return util::makeError("数量不能是日期或时间: " + quoted);
  }
  if (trimBlanks(cell.text).empty()) {
    return util::makeError("数量为空");
  }
  std::optional<std::int64_t> count;
  if (const std::optional<double> plain = plainDecimal(cell.text)) {
    // The text counts as shown.
    count = plainWholeNumber(cell.text);
    if (!count && std::trunc(*plain) == *plain) {
      return util::makeError("数量超出范围: " + quoted);
    }
  } else if (cell.number) {
    // A number shown through a thousands or other format: the whole number it stores.
    const double stored = *cell.number;
    if (std::trunc(stored) == stored && util::withinInt64(stored)) {
      count = static_cast<std::int64_t>(stored);
    }
  }
  if (!count || *count < 1) {
    return util::makeError("数量必须是正整数: " + quoted + unitHint(cell.text, true));
  }
  return *count;
}

std::optional<std::int64_t> unitCents(double price) {
  const double cents = std::round(100.0 * price);
  if (!util::withinInt64(cents)) {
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
  if (*cents < 1) {
    return util::makeError("价格不足 0.01（按分四舍五入后为 0）: " + util::quote(priceText));
  }
  if (count < 1) {
    return util::makeError("数量必须是正整数: " + util::quote(countText));
  }
  std::int64_t total = 0;
  if (__builtin_mul_overflow(*cents, count, &total)) {
    return util::makeError("总价超出范围，无法计算: 价格 " + std::string(priceText) + "，数量 " +
                           std::string(countText));
  }
  return total;
}

namespace {

ItemRef readItemText(std::string_view text) {
  ItemRef item;
  const std::optional<std::string_view> afterScheme = afterHttpScheme(text);
  if (!afterScheme) {
    item.marketHashName = std::string(text);
    return item;
  }
  const std::string_view rest = *afterScheme;

  constexpr std::string_view listings = "/market/listings/";
  const std::size_t hostEnd = rest.find_first_of("/?#");
  const std::string_view host = rest.substr(0, hostEnd);
  const std::string_view path = hostEnd == std::string_view::npos ? "" : rest.substr(hostEnd);
  if (!util::equalsIgnoreAsciiCase(host, market::communityHost) || !path.starts_with(listings)) {
    item.error = util::makeError("不是 Steam 社区市场的物品链接: " + util::quote(text) + "（应为 " +
                                 std::string(market::listingPrefix) + "物品名称）");
    return item;
  }
  const std::string_view afterListings = path.substr(listings.size());
  const std::size_t appEnd = afterListings.find_first_of("/?#");
  const std::string_view app = afterListings.substr(0, appEnd);
  if (app != "730") {
    item.error = util::makeError("只支持 CS2（appid 730）的物品: " + util::quote(text));
    return item;
  }
  if (appEnd == std::string_view::npos || afterListings[appEnd] != '/') {
    return item;  // the listing URL names no item
  }
  // The same URL as the market writes it: scheme and host in its letter case, no fragment (a
  // browser keeps that to itself).
  const std::string_view nameAndQuery = afterListings.substr(appEnd + 1);
  const std::string url = std::string(market::listingPrefix) +
                          std::string(nameAndQuery.substr(0, nameAndQuery.find('#')));
  auto name = nameFromListingUrl(url);
  if (!name) {
    item.error =
        util::makeError("无法解析物品链接 " + util::quote(text) + ": " + name.error().text);
    return item;
  }
  item.marketHashName = std::move(*name);
  return item;
}

}  // namespace

ItemRef readItem(std::string_view text) {
  text = trimBlanks(text);
  // A link typed in full-width forms is the same link in ASCII.
  const std::optional<std::string> ascii = asciiLink(text);
  ItemRef item = readItemText(ascii ? std::string_view(*ascii) : text);
  // A name in full-width forms is never the market's: it is refused before sending, with the
  // name it was meant to be.
  if (!item.error) {
    if (const std::optional<std::string> meant = asciiNameFor(item.marketHashName)) {
      item.error = util::makeError("物品名中有全角字符或全角空格，是否应为: " + *meant);
      item.marketHashName.clear();
    }
  }
  return item;
}

bool hasItem(const std::vector<workbook::CellValue>& cells) {
  const std::string itemText = cellText(cells, columns::item);
  if (trimBlanks(itemText).empty()) {
    return false;
  }
  const ItemRef item = readItem(itemText);
  return item.error || !item.marketHashName.empty();
}

RowRequest interpretRow(const std::vector<workbook::CellValue>& cells, std::size_t dataRow) {
  const workbook::CellValue emptyCell;
  const auto cell = [&cells, &emptyCell](std::size_t i) -> const workbook::CellValue& {
    return i < cells.size() ? cells[i] : emptyCell;
  };
  const workbook::CellValue& priceCell = cell(columns::price.index);
  const workbook::CellValue& countCell = cell(columns::quantity.index);
  const std::string_view itemText = cell(columns::item.index).text;

  ItemRef item = readItem(itemText);
  // An item cell that names something that cannot be ordered is not empty: the row is skipped
  // when already ordered and rejected otherwise.
  if (!item.error && item.marketHashName.empty()) {
    return RowRequest{};
  }
  const std::string_view status = cell(columns::status.index).text;
  if (isDoneStatus(status)) {
    std::string shown = item.error ? std::string(trimBlanks(itemText)) : item.marketHashName;
    const OutcomeKind kind =
        status == statusOrdered ? OutcomeKind::alreadyOrdered : OutcomeKind::alreadyCancelled;
    return RowRequest{std::nullopt, std::nullopt, RowOutcome{kind, "", std::move(shown)}};
  }
  const std::string_view result = cell(columns::result.index).text;
  // The trader types 取消; blanks around it still ask for the cancel, never for an order.
  if (trimBlanks(status) == statusCancel) {
    if (item.error) {
      return rejectedCancel(item.error->text, trimBlanks(itemText));
    }
    return RowRequest{std::nullopt, CancelRow{dataRow, item.marketHashName, orderIdIn(result)}, {}};
  }
  // Only an empty D or 下单失败 asks for an order; any other word is not taken for one.
  if (!trimBlanks(status).empty() && trimBlanks(status) != statusFailed) {
    return unknownStatusWord(status, item.error ? trimBlanks(itemText) : item.marketHashName);
  }

  std::string reasons;
  const auto addReason = [&reasons](const std::string& text) {
    reasons += (reasons.empty() ? "" : "；") + text;
  };
  if (item.error) {
    addReason(item.error->text);
  }
  const util::Result<double> price = readPrice(priceCell);
  if (!price) {
    addReason(price.error().text);
  }
  const util::Result<std::int64_t> count = readQuantity(countCell);
  if (!count) {
    addReason(count.error().text);
  }
  if (!reasons.empty()) {
    return rejected(reasons, item.error ? trimBlanks(itemText) : item.marketHashName);
  }

  OrderRow row;
  row.dataRow = dataRow;
  row.marketHashName = std::move(item.marketHashName);
  row.price = *price;
  row.quantity = *count;
  auto total = priceTotal(row.price, row.quantity, priceCell.text, countCell.text);
  if (!total) {
    return rejected(total.error().text, row.marketHashName);
  }
  row.priceTotal = *total;
  if (std::optional<ReplacedOrder> replaced = readReplacedOrderNote(result)) {
    row.replacedId = replaced->id;
    row.boughtBefore = std::min(replaced->bought, row.quantity);
    row = row.forItems(row.quantity - row.boughtBefore);
  }
  row.pending = readReplaceIntent(result);
  return RowRequest{std::move(row), std::nullopt, {}};
}

}  // namespace orders
