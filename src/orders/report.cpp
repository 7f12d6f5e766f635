#include "orders/report.h"

#include "orders/explain.h"
#include "orders/reply_kind.h"
#include "platform/console.h"
#include "util/runlog.h"

namespace orders {
namespace {

void logOrder(util::LogEvent event, const OrderRow& row, std::string_view body,
              std::string_view message) {
  event.str("MarketHashName", row.marketHashName)
      .str("resp", body)
      .int64("OrderCount", row.quantity)
      .float64("OrderPrice", row.price)
      .int64("priceTotal", row.priceTotal)
      .msg(message);
}

}  // namespace

void reportRowStart(std::size_t dataRow) {
  platform::writeStdout("正在处理第" + std::to_string(dataRow) + "行的数据\n");
}

void reportSkipped(const RowOutcome& outcome) {
  platform::writeStdout(outcome.item + " 已下单，程序将自动跳过\r\n");
}

void reportReply(const OrderRow& row, const market::Reply& reply, bool accepted) {
  if (reply.error) {
    util::runLog()
        .error()
        .str("MarketHashName", row.marketHashName)
        .int64("OrderCount", row.quantity)
        .float64("OrderPrice", row.price)
        .int64("priceTotal", row.priceTotal)
        .str("error", reply.error->text)
        .msg("order fail");
  }
  logOrder(util::runLog().info(), row, reply.body, "order info");
  platform::writeStdout(row.marketHashName + " " + replyText(reply) + "\n");
  if (accepted) {
    logOrder(util::runLog().info(), row, reply.body, "order success");
  }
}

void reportNote(std::string_view line) {
  if (!line.empty()) {
    platform::writeStdout(std::string(line) + "\n");
  }
}

void reportConfirmRepeat(const OrderRow& row, std::string_view confirmationId) {
  util::runLog()
      .info()
      .str("MarketHashName", row.marketHashName)
      .str("confirmation_id", confirmationId)
      .msg("order confirm");
}

void reportOrderCheck(const OrderRow& row, std::string_view buyOrderId, const util::Error* error) {
  // The early return keeps it to one event per call: a failed look-up never also logs "order
  // check" with an id.
  if (error != nullptr) {
    util::runLog()
        .error()
        .str("MarketHashName", row.marketHashName)
        .str("error", error->text)
        .msg("order check error");
    return;
  }
  util::runLog()
      .info()
      .str("MarketHashName", row.marketHashName)
      .int64("OrderCount", row.quantity)
      .float64("OrderPrice", row.price)
      .str("buy_orderid", buyOrderId)
      .msg("order check");
}

void reportCurrency(std::int64_t code) {
  platform::writeStdout("钱包货币代码: " + describeCurrency(code) + "\n");
}

void reportFailure(const std::string& text, std::string_view message) {
  platform::writeStdout(text + "\n");
  util::runLog().error().str("error", text).msg(message);
}

void reportCellWriteFailure(const std::string& cell, const std::string& error,
                            std::string_view message) {
  platform::writeStdout(cell + " " + error);
  util::runLog().error().str("error", error).msg(message);
}

void reportSaveFailure(const std::string& reason, const std::string& fileName,
                       const std::string& recoveryPath) {
  platform::writeStdout(reason + "\n");
  // An empty recovery path means that there is no copy to point to.
  if (!recoveryPath.empty()) {
    platform::writeStdout("本次运行的结果已另存为 " + recoveryPath + "，原文件 " + fileName +
                          " 未被修改\n");
  } else {
    platform::writeStdout("本次运行的结果未能保存，原文件 " + fileName + " 未被修改\n");
  }
  // Only the reason is logged here; the recovery path appears on the console alone.
  util::runLog().error().str("error", reason).msg("save excel error");
}

}  // namespace orders
