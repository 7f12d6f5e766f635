#pragma once

// The sheet 我的求购 of the order workbook: the account's active buy orders as the market listed
// them at the end of a run, written before the run's one save so that the trader sees in the
// workbook what stands on the market.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market/my_orders.h"
#include "orders/core/line_sink.h"
#include "orders/trip/trip_market.h"
#include "util/runlog.h"
#include "workbook/cell_value.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

inline constexpr std::string_view myOrdersSheet = "我的求购";

// The time a list was read, as its rows show it: "2027-01-04 08:00:00" (local time).
std::string readTimeText(const util::LocalTime& t);

// The sheet's rows: the header 物品, 单价（<currency unit>）, 数量, 剩余, 已购, 订单号, 读取时间,
// then one row per order of app 730 (or of no app said) in the wallet currency `currency` (or in no
// currency said), in the market's order: the hash name, the unit price in the currency's units
// (a number: cents / 100), quantity, remaining and bought (quantity − remaining) as numbers, the
// order id as a text, `readAt`.
std::vector<std::vector<workbook::NewCell>> myOrdersRows(
    const std::vector<market::MyBuyOrder>& orders, std::int64_t currency,
    const std::string& readAt);

// The line of an interrupted run, which does not read the list: the sheet stays as it was.
std::string sheetSkippedLine();

// Reads the account's buy orders through `market` and puts them in the sheet 我的求购 of `book`
// (added after the last sheet when it is missing), replacing what it held; `orderSheet` is the
// sheet the run orders from, which is never replaced. Prints one line and writes one run-log
// event on how it went; a failed read, or a sheet that cannot take the rows, leaves the sheet as
// it was. Nothing is saved here.
void updateMyOrdersSheet(LineSink& sink, workbook::Workbook& book, const std::string& orderSheet,
                         TripMarket& market, std::int64_t currency, const util::LocalTime& now);

}  // namespace orders
