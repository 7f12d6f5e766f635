// The run's tally and the summary printed and logged at its end.

#include "orders/texts/summary.h"

#include <algorithm>
#include <cstdint>

#include "orders/rows/order_row.h"
#include "orders/rows/row_columns.h"
#include "orders/texts/currency.h"
#include "orders/texts/report.h"
#include "platform/console.h"
#include "util/ascii.h"
#include "util/runlog.h"
#include "util/utf8.h"

namespace orders {
namespace {

// The most bytes of a failed row's text the summary shows.
constexpr std::size_t reasonBytes = 120;

// The ellipsis comes on top of reasonBytes, and only when the cut dropped something, which the two
// sizes tell.
std::string shortened(std::string_view text) {
  const std::string_view cut = util::cutUtf8(text, reasonBytes);
  return std::string(cut) + (cut.size() < text.size() ? "…" : "");
}

std::string count(std::size_t n) {
  return std::to_string(n) + " 行";
}

// The cases go from best to worst. Once neither untouched nor inPlace holds, the recovery copy and
// the journal are independent, so the text can name both, one or neither.
std::string savedText(const SaveOutcome& saved, const std::string& workbookPath) {
  if (saved.untouched) {
    return workbookPath + " 没有改动";
  }
  if (saved.inPlace) {
    return "结果已保存到 " + workbookPath;
  }
  std::string text = "结果未能写入 " + workbookPath + "（" + saved.reason + "）";
  if (!saved.recoveryPath.empty()) {
    text += "，已另存为 " + saved.recoveryPath + "，原文件未被修改";
  }
  if (!saved.journalPath.empty()) {
    text += "；结果也记在 " + saved.journalPath + "，下次运行时会先写回工作簿";
  } else if (saved.recoveryPath.empty()) {
    // Reached only when both paths are empty; with a recovery copy alone the sentence ends after
    // naming it.
    text += "，本次的结果没有保存";
  }
  return text;
}

// a + b, held at INT64_MAX.
std::int64_t sum(std::int64_t a, std::int64_t b) {
  // Testing b > 0 first keeps INT64_MAX - b itself from overflowing. With a = INT64_MAX - 1 and b
  // = 5, a is above INT64_MAX - 5, so the sum is held.
  return b > 0 && a > INT64_MAX - b ? INT64_MAX : a + b;
}

}  // namespace

void countRow(RowCounts& counts, std::size_t dataRow,
              const std::vector<workbook::CellValue>& cells) {
  if (!hasItem(cells)) {
    return;
  }
  // Overwritten by each row with an item, so rows ends as the number of the last one, and trailing
  // empty rows drop out. Items in data rows 1, 2 and 5 give rows 5 and itemRows 3, from which
  // RunTally::noItem gets 2.
  counts.rows = dataRow;
  ++counts.itemRows;
  if (!isDoneStatus(cellText(cells, columns::status))) {
    // Counted before the row is interpreted: a row that yields neither an order nor a cancel is
    // still in toOrder, so toOrder can exceed ordering plus cancelling.
    ++counts.toOrder;
    const RowRequest request = interpretRow(cells, dataRow);
    if (request.order) {
      ++counts.ordering;
      counts.toOrderCents = sum(counts.toOrderCents, request.order->priceTotal);
    }
    counts.cancelling += request.cancel ? 1 : 0;
  }
}

RowCounts countRows(const std::vector<std::vector<workbook::CellValue>>& rows) {
  RowCounts counts;
  // The index doubles as the data row number, and starting at 1 passes over the header. An empty
  // sheet runs no pass and leaves all counts at 0.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    countRow(counts, i, rows[i]);
  }
  return counts;
}

void RunTally::add(std::size_t dataRow, const RowOutcome& outcome, std::int64_t cents) {
  switch (outcome.kind) {
    case OutcomeKind::ordered:
      ++ordered_;
      orderedCents_ = sum(orderedCents_, cents);
      break;
    case OutcomeKind::cancelled:
      ++cancelled_;
      break;
    case OutcomeKind::refused:
    case OutcomeKind::rejected:
    case OutcomeKind::cancelFailed:
      // The test sees the count before this row: the 30th failure is still stored, the 31st only
      // counted. A row without a reason of its own shows its result, shortened; a reason is kept
      // whole.
      if (failed_++ < failuresListed) {
        failures_.push_back(
            FailedRow{dataRow, outcome.item,
                      outcome.reason.empty() ? shortened(outcome.result) : outcome.reason});
      }
      break;
    case OutcomeKind::alreadyOrdered:
    case OutcomeKind::alreadyCancelled:
      ++skipped_;
      break;
    // Neither needs a counter: noItem() comes from the row counts, and an interrupted row stays in
    // notHandled(), which is what remains after the other outcomes are subtracted.
    case OutcomeKind::noItem:
    case OutcomeKind::interrupted:
      break;
  }
}

std::string durationText(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  const std::int64_t hours = seconds / 3600;
  // Whole minutes without the full hours: 3723 seconds are 62 minutes, so 2 beside the 1 hour,
  // with 3 seconds as the rest.
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  if (hours > 0) {
    return std::to_string(hours) + " 小时 " + util::twoDigits(minutes) + " 分 " +
           util::twoDigits(rest) + " 秒";
  }
  if (minutes > 0) {
    return std::to_string(minutes) + " 分 " + util::twoDigits(rest) + " 秒";
  }
  return std::to_string(rest) + " 秒";
}

std::string timeLeftLine(std::size_t rowsDone, std::size_t toOrderLeft, std::int64_t pauseSeconds,
                         std::int64_t millisPerOrder) {
  // rowsDone needs its own zero test because 0 % rowsPerEstimate is 0 as well. Ruling out
  // toOrderLeft == 0 also protects the division by left below.
  if (pauseSeconds < 1 || rowsDone == 0 || rowsDone % rowsPerEstimate != 0 || toOrderLeft == 0) {
    return {};
  }
  // Each row still to order takes its pause at least, however fast the rows so far went.
  constexpr std::int64_t most = INT64_MAX / 1000;
  // The multiplication runs only for a pause below most, where it fits in 64 bits.
  const std::int64_t perOrder =
      pauseSeconds >= most ? INT64_MAX : std::max(millisPerOrder, pauseSeconds * 1000);
  const auto left = static_cast<std::int64_t>(toOrderLeft);
  // Rounded up to whole seconds. A pause of 2 s and an average of 2350 ms give perOrder 2350; with
  // 7 rows left that is 16450 ms, shown as 17 seconds.
  const std::int64_t seconds =
      perOrder >= most / left * 1000 ? most : (perOrder * left + 999) / 1000;
  return "已处理 " + count(rowsDone) + "，还有 " + count(toOrderLeft) + "待下单，预计还需约 " +
         durationText(seconds);
}

// Checks in the same order as savedText but names a single place: when both a recovery copy and a
// journal exist, only the copy is mentioned here.
std::string interruptedLine(const SaveOutcome& saved, const std::string& workbookPath) {
  const std::string head = "运行已中断：不再下新的订单，";
  if (saved.untouched) {
    return head + "工作簿没有改动。";
  }
  if (saved.inPlace) {
    return head + "已完成的行已保存到工作簿。";
  }
  if (!saved.recoveryPath.empty()) {
    return head + "已完成的行未能写入 " + workbookPath + "，已另存为 " + saved.recoveryPath + "。";
  }
  if (!saved.journalPath.empty()) {
    return head + "已完成的行未能写入 " + workbookPath + "，结果记在 " + saved.journalPath +
           "，下次运行时会先写回工作簿。";
  }
  return head + "已完成的行未能保存。";
}

std::string summaryText(const RunTally& tally, const SaveOutcome& saved,
                        const std::string& workbookPath, std::int64_t elapsedMillis,
                        bool interrupted) {
  std::string text = "==== 运行结果 ====\n";
  // No row had an item. The hint is added and the rest of the block still follows, with its counts
  // at zero.
  if (tally.counts().rows == 0) {
    text += "工作簿中没有要下单的行：从第 2 行起，每行在 C 列填写物品\n";
  }
  // The figures add up to counts().rows, since noItem and notHandled are derived as remainders.
  // The cancelled part appears only when there is one, so the sum holds without it too.
  text += "下单成功 " + count(tally.ordered()) + "，下单失败 " + count(tally.failed()) + "，跳过 " +
          count(tally.skipped()) + "（此前已下单），无物品 " + count(tally.noItem()) + "，未处理 " +
          count(tally.notHandled()) +
          (tally.cancelled() > 0 ? "，已取消 " + count(tally.cancelled()) : std::string()) + "\n";
  if (tally.ordered() > 0) {
    text += "本次下单总额 " + amountText(tally.orderedCents()) + " " +
            currencyLabel(tally.currency()) + "\n";
  }
  if (!tally.failures().empty()) {
    text += "下单失败的行：\n";
    for (const FailedRow& row : tally.failures()) {
      // The header takes the sheet's row 1, hence dataRow + 1. Item and reason can hold text from
      // cells or replies, so both go through consoleText.
      text += "  表格第" + std::to_string(row.dataRow + 1) + "行" +
              (row.item.empty() ? std::string() : " " + consoleText(row.item)) + "：" +
              consoleText(row.reason) + "\n";
    }
    // failures() stops at failuresListed while failed() goes on: 34 failures list 30 rows and
    // report 4 more.
    if (tally.failed() > tally.failures().size()) {
      text +=
          "  ……另有 " + count(tally.failed() - tally.failures().size()) + "，见工作簿的 D、E 列\n";
    }
  }
  if (tally.notHandled() > 0) {
    text += "未处理的行保持原样，再次运行时会处理它们。\n";
  }
  text += consoleText(savedText(saved, workbookPath)) + "\n";
  // Rounded to the nearest second: 65499 ms reads as 65 seconds, 65500 as 66. A negative time
  // counts as 0.
  text += "用时 " + durationText((std::max<std::int64_t>(elapsedMillis, 0) + 500) / 1000) + "\n";
  if (interrupted) {
    text += consoleText(interruptedLine(saved, workbookPath)) + "\n";
  }
  return text;
}

void reportSummary(LineSink& sink, const RunTally& tally, const SaveOutcome& saved,
                   const std::string& workbookPath, std::int64_t elapsedMillis, bool interrupted) {
  sink.write(summaryText(tally, saved, workbookPath, elapsedMillis, interrupted));
  const auto n = [](std::size_t value) { return static_cast<std::int64_t>(value); };
  // The log gets the raw values: milliseconds unrounded, the total in cents beside its currency
  // code. savedTo is empty when the results are not in place and there is no recovery copy; the
  // journal's path is not logged.
  sink.log()
      .info()
      .int64("rows", n(tally.counts().rows))
      .int64("ordered", n(tally.ordered()))
      .int64("failed", n(tally.failed()))
      .int64("skipped", n(tally.skipped()))
      .int64("noItem", n(tally.noItem()))
      .int64("notHandled", n(tally.notHandled()))
      .str("savedTo", saved.inPlace ? workbookPath : saved.recoveryPath)
      .str("saveError", saved.reason)
      .int64("elapsedMs", elapsedMillis)
      .int64("cancelled", n(tally.cancelled()))
      .int64("orderedCents", tally.orderedCents())
      .int64("currency", tally.currency())
      .msg("run summary");
}

}  // namespace orders
