// The console lines and run-log events of the run, written in one place.

#include "orders/texts/report.h"

#include <chrono>

#include "orders/texts/currency.h"
#include "orders/texts/explain.h"
#include "orders/texts/network_advice.h"
#include "orders/trip/reply_kind.h"
#include "platform/console.h"
#include "util/ascii.h"
#include "util/hex.h"
#include "util/runlog.h"
#include "util/utf8.h"

namespace orders {
namespace {

void logOrder(util::LogEvent event, const OrderRow& row, std::string_view body,
              std::string_view message) {
  event.str("MarketHashName", row.marketHashName)
      .str("resp", cutReply(body, loggedReplyBytes))
      .int64("OrderCount", row.quantity)
      .float64("OrderPrice", row.price)
      .int64("priceTotal", row.priceTotal)
      .msg(message);
}

}  // namespace

std::string rowStartLine(std::size_t dataRow, std::size_t total, bool hidden) {
  return "正在处理第" + std::to_string(dataRow) + "行的数据（表格第" + std::to_string(dataRow + 1) +
         "行，共" + std::to_string(total) + "行" +
         (hidden ? "；这一行在表格中是隐藏的，照常处理" : "") + "）";
}

void reportRowStart(LineSink& sink, std::size_t dataRow, std::size_t total, bool hidden) {
  sink.write(rowStartLine(dataRow, total, hidden) + "\n");
}

std::string consoleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const util::DecodedChar ch = util::decodeUtf8(text);
    if (!ch.valid) {
      out += "\xEF\xBF\xBD";
    } else if (ch.codepoint == '\r' && text.size() > 1 && text[1] == '\n') {
      out += "\r\n";  // a line break as Windows writes it moves nothing
      text.remove_prefix(2);
      continue;
    } else if ((ch.codepoint < 0x20 && ch.codepoint != '\n' && ch.codepoint != '\t') ||
               (ch.codepoint >= 0x7F && ch.codepoint <= 0x9F)) {
      out += "_x00";
      util::appendHex(out, ch.codepoint, 2, util::HexCase::upper);
      out += '_';
    } else {
      out.append(text.substr(0, ch.length));
    }
    text.remove_prefix(ch.length);
  }
  return out;
}

std::string amountText(std::int64_t cents) {
  // The magnitude as an unsigned number, so that INT64_MIN has one too.
  const std::uint64_t magnitude =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  return std::string(cents < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
         util::twoDigits(static_cast<std::int64_t>(magnitude % 100));
}

std::string orderLine(const OrderRow& row) {
  return "第" + std::to_string(row.dataRow) + "行: " + row.marketHashName + " 单价 " +
         amountText(row.unitCents()) + " × " + std::to_string(row.quantity) + " = " +
         amountText(row.priceTotal);
}

void reportOrderStart(LineSink& sink, const OrderRow& row, std::int64_t currency) {
  sink.write(consoleText(orderLine(row)) + " " + currencyLabel(currency) + "\n");
}

std::string workbookInUseText(const std::string& path, const std::string& reason) {
  return "无法写入 " + path + "，它可能正在 Excel 或 WPS 中打开（" + reason +
         "）。运行结束时结果将无法保存，所以本次没有下任何订单";
}

std::string workbookAdvice(const std::string& path, util::ErrorKind kind) {
  if (kind == util::ErrorKind::notFound || kind == util::ErrorKind::notRegularFile) {
    return "请把 " + path +
           " 放在启动程序时所在的文件夹（当前文件夹）中，与 config.txt、cookies.txt 放在一起，"
           "然后重新运行";
  }
  if (kind == util::ErrorKind::accessDenied || kind == util::ErrorKind::inUse ||
      kind == util::ErrorKind::readOnly || kind == util::ErrorKind::noSpace) {
    return "请关闭打开 " + path +
           " 的程序（Excel、WPS 等）后重新运行；如果文件或它所在的文件夹是只读的，请先取消只读";
  }
  return "请用 Excel 或 WPS 打开 " + path + "，另存为“Excel 工作簿 (*.xlsx)”后重新运行";
}

void reportSkipped(LineSink& sink, const RowOutcome& outcome) {
  const char* done = outcome.kind == OutcomeKind::alreadyCancelled ? " 已取消" : " 已下单";
  sink.write(consoleText(outcome.item) + done + "，程序将自动跳过\r\n");
}

void reportReply(LineSink& sink, const OrderRow& row, const market::Reply& reply, bool accepted) {
  if (reply.error) {
    sink.log()
        .error()
        .str("MarketHashName", row.marketHashName)
        .int64("OrderCount", row.quantity)
        .float64("OrderPrice", row.price)
        .int64("priceTotal", row.priceTotal)
        .str("error", reply.error->text)
        .msg("order fail");
  }
  logOrder(sink.log().info(), row, reply.body, "order info");
  sink.write(consoleText(row.marketHashName + " " + replyText(reply)) + "\n");
  if (accepted) {
    logOrder(sink.log().info(), row, reply.body, "order success");
  }
}

void reportTripEvent(LineSink& sink, const TripEvent& event, const OrderRow& row,
                     const RunOptions& options, bool cancelRow) {
  switch (event.kind) {
    case TripEventKind::replied:
      reportReply(sink, row, *event.reply, event.info->kind == ReplyKind::accepted);
      reportNote(sink, explainReply(*event.reply, *event.info));
      if (event.info->kind == ReplyKind::networkFailure) {
        reportNote(sink, networkAdvice(*event.reply, options.connection));
      }
      return;
    case TripEventKind::confirmRepeat:
      reportConfirmRepeat(sink, row, event.text);
      return;
    case TripEventKind::lookedUp:
      reportOrderCheck(sink, row, event.text, event.error ? &*event.error : nullptr);
      return;
    case TripEventKind::cancelGone:
    case TripEventKind::cancelUnconfirmed:
      // The cancel's outcome in the run log: the order's id and what it bought (-1: not known).
      sink.log()
          .info()
          .str("MarketHashName", row.marketHashName)
          .str("buy_orderid", event.text)
          .int64("bought", event.kind == TripEventKind::cancelGone ? event.number : -1)
          .msg(event.kind == TripEventKind::cancelGone ? "order cancelled"
                                                       : "order cancel unconfirmed");
      reportNote(sink, eventNote(event, row, options, cancelRow));
      return;
    default:
      reportNote(sink, eventNote(event, row, options, cancelRow));
      return;
  }
}

void reportNote(LineSink& sink, std::string_view line) {
  if (!line.empty()) {
    sink.write(consoleText(line) + "\n");
  }
}

void reportConfirmRepeat(LineSink& sink, const OrderRow& row, std::string_view confirmationId) {
  sink.log()
      .info()
      .str("MarketHashName", row.marketHashName)
      .str("confirmation_id", confirmationId)
      .msg("order confirm");
}

void reportOrderCheck(LineSink& sink, const OrderRow& row, std::string_view buyOrderId,
                      const util::Error* error) {
  if (error != nullptr) {
    sink.log()
        .error()
        .str("MarketHashName", row.marketHashName)
        .str("error", error->text)
        .msg("order check error");
    return;
  }
  sink.log()
      .info()
      .str("MarketHashName", row.marketHashName)
      .int64("OrderCount", row.quantity)
      .float64("OrderPrice", row.price)
      .str("buy_orderid", buyOrderId)
      .msg("order check");
}

void reportFailure(LineSink& sink, const std::string& text, std::string_view message) {
  sink.write(consoleText(text) + "\n");
  logFailure(sink, text, message);
}

void logFailure(LineSink& sink, const std::string& text, std::string_view message) {
  sink.log().error().str("error", text).msg(message);
}

void reportSlowConnect(LineSink& sink, const market::Connection& connection) {
  sink.write(
      slowConnectLine(
          connection,
          std::chrono::duration_cast<std::chrono::seconds>(market::slowConnectAfter).count()) +
      "\n");
  sink.flush();  // the request goes on: the line is not held back until its end
}

void reportCellWriteFailure(LineSink& sink, const std::string& cell, const std::string& error,
                            std::string_view message) {
  sink.write(cell + " " + error);
  sink.log().error().str("error", error).msg(message);
}

void reportSaveFailure(LineSink& sink, const std::string& reason, const std::string& fileName,
                       const std::string& recoveryPath) {
  sink.write(reason + "\n");
  if (!recoveryPath.empty()) {
    sink.write("本次运行的结果已另存为 " + recoveryPath + "，原文件 " + fileName + " 未被修改\n");
  } else {
    sink.write("本次运行的结果未能保存，原文件 " + fileName + " 未被修改\n");
  }
  sink.log().error().str("error", reason).msg("save excel error");
}

}  // namespace orders
