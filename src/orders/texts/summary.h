#pragma once

// What a run over the rows came to: the rows counted by outcome, the failed rows with their
// reasons, where the results were saved and how long it took; printed as one block at the end of
// the run and written to the run log as one event.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orders/core/line_sink.h"
#include "orders/core/outcome.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

// The rows of a sheet as the run sees them before it starts (data row i is index i; index 0 is
// the header row).
struct RowCounts {
  std::size_t rows = 0;           // data rows up to the last one with an item: the rows of the run
  std::size_t itemRows = 0;       // rows among them with an item
  std::size_t toOrder = 0;        // rows with an item whose column D is not 下单成功
  std::int64_t toOrderCents = 0;  // the totals of the orders those rows make, in cents
  std::size_t ordering = 0;       // rows among them that make an order
  std::size_t cancelling = 0;     // rows among them that ask for a cancel (取消)
};
// Counts data row `dataRow` (rows are counted in order, the header row left out).
void countRow(RowCounts& counts, std::size_t dataRow,
              const std::vector<workbook::CellValue>& cells);
RowCounts countRows(const std::vector<std::vector<workbook::CellValue>>& rows);

// A row that came to 下单失败.
struct FailedRow {
  std::size_t dataRow = 0;  // counted from 1; the sheet's row is one more
  std::string item;
  std::string reason;  // short, in Chinese
};

// The failed rows the summary names one by one; the rest are counted.
inline constexpr std::size_t failuresListed = 30;

// The tally of a run, row by row. It keeps what the summary prints: the counts and the first
// failuresListed failed rows, however many rows fail.
class RunTally {
 public:
  explicit RunTally(const RowCounts& counts) : counts_(counts) {}

  // A row with an item that was handled (an interrupted row is left out: it stays untouched);
  // `cents`, the row's order total, counts when the row was ordered.
  void add(std::size_t dataRow, const RowOutcome& outcome, std::int64_t cents = 0);
  // The wallet currency the run ordered in: the unit of orderedCents in the summary.
  void setCurrency(std::int64_t code) { currency_ = code; }

  const RowCounts& counts() const { return counts_; }
  std::size_t ordered() const { return ordered_; }
  std::size_t failed() const { return failed_; }
  std::size_t skipped() const { return skipped_; }
  std::size_t cancelled() const { return cancelled_; }  // 取消 rows that now read 已取消
  std::int64_t orderedCents() const { return orderedCents_; }  // the ordered rows' totals
  std::int64_t currency() const { return currency_; }
  std::size_t noItem() const { return counts_.rows - counts_.itemRows; }
  // Rows with an item the run did not get to, or left as they were.
  std::size_t notHandled() const {
    return counts_.itemRows - ordered_ - failed_ - skipped_ - cancelled_;
  }
  // Rows that still ask for an order and the run has not reached yet.
  std::size_t toOrderLeft() const {
    const std::size_t done = ordered_ + failed_ + cancelled_;
    return counts_.toOrder > done ? counts_.toOrder - done : 0;
  }
  // The first failuresListed failed rows, in the order they came.
  const std::vector<FailedRow>& failures() const { return failures_; }

 private:
  RowCounts counts_;
  std::size_t ordered_ = 0;
  std::size_t skipped_ = 0;
  std::size_t cancelled_ = 0;
  std::size_t failed_ = 0;
  std::int64_t orderedCents_ = 0;
  std::int64_t currency_ = 1;
  std::vector<FailedRow> failures_;
};

// "3 秒", "2 分 05 秒", "1 小时 02 分 03 秒".
std::string durationText(std::int64_t seconds);

// The line "已处理 N 行，还有 M 行待下单，预计还需约 <duration>" once every rowsPerEstimate rows
// with an item, when the pause between orders is at least a second; "" otherwise. `millisPerOrder`
// is the time a row that asked for an order took so far on average.
inline constexpr std::size_t rowsPerEstimate = 10;
std::string timeLeftLine(std::size_t rowsDone, std::size_t toOrderLeft, std::int64_t pauseSeconds,
                         std::int64_t millisPerOrder);

// The summary block, each line ending in a line break:
//   ==== 运行结果 ====
//   下单成功 2 行，下单失败 1 行，跳过 1 行（此前已下单），无物品 0 行，未处理 3 行
//   本次下单总额 3.65 美元                (when a row was ordered)
//   下单失败的行：
//     表格第3行 Fracture Case：已有该物品的求购（success 29）
//   未处理的行保持原样，再次运行时会处理它们。
//   结果已保存到 配置表.xlsx
//   用时 1 分 05 秒
// and, when the run was interrupted, the closing line interruptedLine.
std::string summaryText(const RunTally& tally, const SaveOutcome& saved,
                        const std::string& workbookPath, std::int64_t elapsedMillis,
                        bool interrupted = false);

// The last line of an interrupted run, saying where the finished rows' results are:
// "运行已中断：不再下新的订单，已完成的行已保存到工作簿。" when the workbook holds them.
std::string interruptedLine(const SaveOutcome& saved, const std::string& workbookPath);

// Prints the summary and writes the run-log info event "run summary" with the same counts, the
// ordered total in cents and its currency.
void reportSummary(LineSink& sink, const RunTally& tally, const SaveOutcome& saved,
                   const std::string& workbookPath, std::int64_t elapsedMillis,
                   bool interrupted = false);

}  // namespace orders
