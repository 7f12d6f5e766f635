#pragma once

// The run loop's console lines and run-log events.

#include <cstdint>
#include <string>
#include <string_view>

#include "market/client.h"
#include "orders/core/line_sink.h"
#include "orders/core/run_options.h"
#include "orders/rows/order_row.h"
#include "orders/trip/order_trip.h"
#include "util/error.h"

namespace orders {

// "正在处理第<n>行的数据（表格第<n+1>行，共<total>行）": `dataRow` counts the data rows from 1 (the
// sheet's row 1 is the header); `total` is the number of data rows up to the last with an item.
// A row hidden in the sheet says so: "（表格第3行，共5行；这一行在表格中是隐藏的，照常处理）".
std::string rowStartLine(std::size_t dataRow, std::size_t total, bool hidden = false);
void reportRowStart(LineSink& sink, std::size_t dataRow, std::size_t total, bool hidden = false);

// `text` from outside (a market reply, a cell) as the console shows it: carriage returns, the
// other control characters but line feed and tab, DEL and the C1 controls as _xHHHH_ (the escape
// the workbook's cells use), so that no byte of a reply moves the cursor or starts a terminal
// escape sequence; bytes that are not UTF-8 as U+FFFD.
std::string consoleText(std::string_view text);

// The line before an order goes out: "第<n>行: <item> 单价 <unit> × <quantity> = <total>", the
// amounts in the currency's units with two decimals, as sent.
std::string orderLine(const OrderRow& row);
// orderLine and the unit of the wallet currency `currency`: "… = 1.45 美元".
void reportOrderStart(LineSink& sink, const OrderRow& row, std::int64_t currency);

// `cents` as an amount with two decimals: 145 -> "1.45", 5 -> "0.05", -5 -> "-0.05".
std::string amountText(std::int64_t cents);

// The error text for a workbook at `path` that cannot be replaced (`reason`): no order is placed.
std::string workbookInUseText(const std::string& path, const std::string& reason);

// One Chinese line that says what to do about a workbook at `path` that could not be used, by the
// kind of the error: put it in the working folder when there is no such file (or a folder stands
// in its place); close the program that holds it when it cannot be replaced (refused, in use,
// read-only, no room); else save it again as an .xlsx workbook.
std::string workbookAdvice(const std::string& path, util::ErrorKind kind);

// A row that an earlier run ordered.
void reportSkipped(LineSink& sink, const RowOutcome& outcome);

// The market's reply to an order: the run-log events and the line "<item> <reply>", the reply
// as replyText shows it.
void reportReply(LineSink& sink, const OrderRow& row, const market::Reply& reply, bool accepted);

// An event of an order's trip as it happens: a reply with its explanation line, a repeat's
// run-log event, the look at the account's buy orders in the run log, the other events' lines.
// `cancelRow`: the events of a 取消 row's cancel (eventNote).
void reportTripEvent(LineSink& sink, const TripEvent& event, const OrderRow& row,
                     const RunOptions& options, bool cancelRow = false);

// One console line for the user (an explanation, a wait, what to do); nothing for an empty text.
void reportNote(LineSink& sink, std::string_view line);

// A repeat of an order that awaits approval: the run-log info event "order confirm".
void reportConfirmRepeat(LineSink& sink, const OrderRow& row, std::string_view confirmationId);

// The look at the account's buy orders after an unclear reply or success 29: the run-log info
// event "order check" with the id found ("" for none), or its error event when it failed.
void reportOrderCheck(LineSink& sink, const OrderRow& row, std::string_view buyOrderId,
                      const util::Error* error);

// A failure the user should see: its text on the console and an error event `message`.
void reportFailure(LineSink& sink, const std::string& text, std::string_view message);

// The error event `message` of a failure whose text the console showed already.
void logFailure(LineSink& sink, const std::string& text, std::string_view message);

// A request still connecting after market::slowConnectAfter: the line saying so and through what
// (network_advice.h), shown at once.
void reportSlowConnect(LineSink& sink, const market::Connection& connection);

// A cell that could not be written: "<cell> <error>" on the console and an error event.
void reportCellWriteFailure(LineSink& sink, const std::string& cell, const std::string& error,
                            std::string_view message);

// A workbook that could not be saved in place, and where its results went instead.
void reportSaveFailure(LineSink& sink, const std::string& reason, const std::string& fileName,
                       const std::string& recoveryPath);

}  // namespace orders
