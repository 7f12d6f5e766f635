#pragma once

// The run loop's console lines and run-log events.

#include <cstdint>
#include <string>
#include <string_view>

#include "market/client.h"
#include "orders/order_row.h"

namespace orders {

// "正在处理第<n>行的数据": `dataRow` counts the data rows from 1.
void reportRowStart(std::size_t dataRow);

// A row that an earlier run ordered.
void reportSkipped(const RowOutcome& outcome);

// The market's reply to an order: the run-log events and the line "<item> <reply>", the reply
// as replyText shows it.
void reportReply(const OrderRow& row, const market::Reply& reply, bool accepted);

// One console line for the user (an explanation, a wait, what to do); nothing for an empty text.
void reportNote(std::string_view line);

// A repeat of an order that awaits approval: the run-log info event "order confirm".
void reportConfirmRepeat(const OrderRow& row, std::string_view confirmationId);

// The look at the account's buy orders after an unclear reply or success 29: the run-log info
// event "order check" with the id found ("" for none), or its error event when it failed.
void reportOrderCheck(const OrderRow& row, std::string_view buyOrderId, const util::Error* error);

// The line naming the wallet currency the run orders in: "钱包货币代码: 23（人民币）".
void reportCurrency(std::int64_t code);

// A failure the user should see: its text on the console and an error event `message`.
void reportFailure(const std::string& text, std::string_view message);

// A cell that could not be written: "<cell> <error>" on the console and an error event.
void reportCellWriteFailure(const std::string& cell, const std::string& error,
                            std::string_view message);

// A workbook that could not be saved in place, and where its results went instead.
void reportSaveFailure(const std::string& reason, const std::string& fileName,
                       const std::string& recoveryPath);

}  // namespace orders
