// The sheet 我的求购 written from the account's active buy orders.

#include "orders/steps/orders_sheet.h"

#include <algorithm>
#include <cstdio>

#include "market/buy_order.h"
#include "orders/texts/currency.h"
#include "orders/texts/report.h"

namespace orders {
namespace {

// Pads to at least two digits and cuts nothing: 4 gives "04", 123 gives "123".
std::string twoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

workbook::NewCell textCell(std::string text) {
  return workbook::NewCell{std::move(text), false};
}

// The text goes into a numeric cell, so it has to be a bare number; the currency unit belongs in
// the header.
workbook::NewCell numberCell(std::string text) {
  return workbook::NewCell{std::move(text), true};
}

// The unit price as a cell's number: the amount in the currency's units without trailing zeros
// ("1", "0.29", "0.3").
std::string priceNumber(std::int64_t cents) {
  // Stripping zeros relies on amountText writing a decimal point, which stops the loop: "0.30"
  // becomes "0.3", and "1.00" becomes "1." and then loses its point. A text without one, such as
  // "100", would shrink to "1".
  std::string text = amountText(cents);
  while (text.back() == '0') {
    text.pop_back();
  }
  if (text.back() == '.') {
    text.pop_back();
  }
  return text;
}

// An error text on one line: line breaks as spaces, none at the end (a reply's body may end in
// one).
std::string oneLine(std::string text) {
  // Line breaks turn into spaces before the trim, so trailing ones go too: "failed\r\n" ends as
  // "failed".
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// An app or currency of 0 means the market did not say, and such an order is kept. activeOrderFor
// applies the same two tests when it picks an order to cancel.
bool listedHere(const market::MyBuyOrder& order, std::int64_t currency) {
  return (order.appid == 0 || order.appid == market::orderAppId) &&
         (order.walletCurrency == 0 || order.walletCurrency == currency);
}

void logSheet(LineSink& sink, std::size_t orders) {
  sink.log()
      .info()
      .str("sheet", myOrdersSheet)
      .int64("orders", static_cast<std::int64_t>(orders))
      .msg("my orders sheet");
}

// `error` is logged as it came, line breaks included; only the console lines pass through oneLine.
void logSheetError(LineSink& sink, std::string_view step, const std::string& error) {
  sink.log()
      .error()
      .str("sheet", myOrdersSheet)
      .str("step", step)
      .str("error", error)
      .msg("my orders sheet error");
}

}  // namespace

// The padded fields make these texts sort in time order for four-digit years.
std::string readTimeText(const util::LocalTime& t) {
  return std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " +
         twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

std::vector<std::vector<workbook::NewCell>> myOrdersRows(
    const std::vector<market::MyBuyOrder>& orders, std::int64_t currency,
    const std::string& readAt) {
  const std::string unit = currencyUnit(currency);
  std::vector<std::vector<workbook::NewCell>> rows;
  // The header goes in even when no order is listed, so the result is never empty and the caller
  // can take size() - 1 as the number of orders.
  rows.push_back({textCell("物品"), textCell(unit.empty() ? "单价" : "单价（" + unit + "）"),
                  textCell("数量"), textCell("剩余"), textCell("已购"), textCell("订单号"),
                  textCell("读取时间")});
  for (const market::MyBuyOrder& order : orders) {
    if (!listedHere(order, currency)) {
      continue;
    }
    // With quantity 10 and 4 remaining, 6 were bought; a remaining count above the quantity gives
    // 0, not a negative number.
    const std::int64_t bought = std::max<std::int64_t>(order.quantity - order.quantityRemaining, 0);
    // The cells have to keep the order of the header's columns. The order id stays text because a
    // spreadsheet would round a long number.
    rows.push_back({textCell(order.hashName), numberCell(priceNumber(order.priceCents)),
                    numberCell(std::to_string(order.quantity)),
                    numberCell(std::to_string(order.quantityRemaining)),
                    numberCell(std::to_string(bought)), textCell(order.buyOrderId),
                    textCell(readAt)});
  }
  return rows;
}

std::string sheetSkippedLine() {
  return "运行已中断，没有读取求购列表，工作表“" + std::string(myOrdersSheet) + "”保持原样。";
}

void updateMyOrdersSheet(LineSink& sink, workbook::Workbook& book, const std::string& orderSheet,
                         TripMarket& market, std::int64_t currency, const util::LocalTime& now) {
  const std::string name(myOrdersSheet);
  // Checked before the market is asked, so a workbook refused here costs no request.
  if (orderSheet == name) {
    // The first sheet is the one the run orders from: its rows are never replaced.
    reportNote(sink, "第一个工作表“" + name +
                         "”是下单用的表，求购列表没有写入：请把下单表放在最前面并改用别的名字。");
    logSheetError(sink, "order sheet", "the order sheet is named " + name);
    return;
  }
  util::Result<std::vector<market::MyBuyOrder>> mine = market.myBuyOrders();
  if (!mine) {
    reportNote(sink, "读取求购列表失败（" + oneLine(mine.error().text) + "），工作表“" + name +
                         "”保持原样。");
    logSheetError(sink, "read", mine.error().text);
    return;
  }
  // The rows are complete before the workbook is touched, and they all carry the same read time.
  const auto rows = myOrdersRows(*mine, currency, readTimeText(now));
  const std::vector<std::string> sheets = workbook::sheetList(book);
  util::Status written;
  if (std::find(sheets.begin(), sheets.end(), name) == sheets.end()) {
    written = workbook::addSheet(book, name);
  }
  // When the sheet already exists, `written` still has its default value, which counts as success
  // and lets the replacement run. A failed addSheet skips it, and that error is the one reported
  // below.
  if (written) {
    written = workbook::replaceRowCells(book, name, rows);
  }
  if (!written) {
    reportNote(sink, "写入工作表“" + name + "”失败（" + oneLine(written.error().text) +
                         "），它保持原样。");
    logSheetError(sink, "write", written.error().text);
    return;
  }
  reportNote(sink,
             "已把 " + std::to_string(rows.size() - 1) + " 个有效求购写入工作表“" + name + "”");
  logSheet(sink, rows.size() - 1);
}

}  // namespace orders
