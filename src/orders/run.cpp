// The run loop: the journal, the two passes over the rows, each row's trip, the save and summary.

#include "orders/run.h"

#include <exception>
#include <string>

#include "orders/journal/journal.h"
#include "orders/journal/journal_recovery.h"
#include "orders/rows/order_row.h"
#include "orders/rows/replace_intent.h"
#include "orders/rows/replaced_order.h"
#include "orders/rows/row_columns.h"
#include "orders/rows/row_store.h"
#include "orders/steps/cancel_row.h"
#include "orders/steps/group_resolve.h"
#include "orders/steps/orders_sheet.h"
#include "orders/steps/pending_cancel.h"
#include "orders/steps/reprice.h"
#include "orders/steps/wallet_check.h"
#include "orders/texts/reasons.h"
#include "orders/texts/report.h"
#include "orders/texts/summary.h"
#include "orders/trip/order_trip.h"
#include "orders/trip/request_rules.h"
#include "platform/files.h"
#include "workbook/xlsx_workbook.h"

namespace orders {
namespace {

// Everything one run of the loop works on.
struct Run {
  RunWorld world;
  const RunOptions& options;
  workbook::Workbook& book;
  std::string sheet;
  TripState trip;
  Journal& journal;
  std::size_t rowsInRun = 0;  // the data rows up to the last one with an item
  GroupLinks groups{};        // the group links read so far
  bool askedMarket = false;   // the row being handled asks the market
};

// How long the lines of rows that end quickly may wait, to go out together, in milliseconds.
constexpr std::int64_t heldOutputMillis = 100;

void writeCell(Run& run, const std::string& cell, const std::string& text,
               std::string_view message) {
  util::Status st = workbook::setCellText(run.book, run.sheet, cell, text);
  if (!st) {
    reportCellWriteFailure(run.world.out, cell, st.error().text, message);
  }
}

void writeRowCells(Run& run, std::size_t dataRow, const std::string& status,
                   const std::string& result) {
  const auto sheetRow = static_cast<std::int64_t>(dataRow + 1);
  writeCell(run, cellName(columns::status, sheetRow), status, "set statusPos error");
  writeCell(run, cellName(columns::result, sheetRow), result, "set resultPos error");
}

// A group link resolved to its item (group_resolve.h), then the order's trip to the market, its
// pause first (order_trip.h), and a reprice when the item already has an order at another price
// (reprice.h).
RowOutcome sendOrder(Run& run, OrderRow row, std::string_view itemText,
                     const std::vector<workbook::CellValue>& cells) {
  if (auto ended = resolveGroupLink(run.world, run.options, run.trip, run.groups, itemText, row)) {
    return *ended;
  }
  // An earlier run's cancel of the row's old order whose outcome it did not keep: the market
  // says what it did before anything is ordered.
  if (row.pending) {
    PendingResolved resolved = resolvePendingCancel(run.world.market, row);
    if (resolved.ended) {
      return *resolved.ended;
    }
    row = *resolved.row;
  }
  if (!row.replacedId.empty()) {
    reportNote(run.world.out, replacedRowNote(row));
  }
  if (row.quantity <= 0) {
    return RowOutcome{OutcomeKind::ordered,
                      withReplacedNote(row, "旧订单已买满本行的数量，无需新订单"),
                      row.marketHashName};
  }
  reportOrderStart(run.world.out, row, run.options.currency);
  // The old order of a repriced row is gone: D is emptied and E says so, in the workbook and in
  // the journal, before the new order goes; a run that ends here leaves the row to be ordered
  // for what is left.
  const RepriceStep keep = [&](const std::string& id, std::int64_t boughtInAll) {
    const std::string note = replacedOrderNote(id, boughtInAll) + "；新订单尚未下单";
    writeRowCells(run, row.dataRow, "", note);
    return static_cast<bool>(
        run.journal.recordStep(run.world.out, run.sheet, row.dataRow + 1, cells, "", note));
  };
  // Before the old order's cancel is sent, the intent is kept the same way: a run that ends
  // after the cancel leaves the next run to ask the market what it did.
  const RepriceIntentStep intent = [&](const ReplaceIntent& pending) {
    const std::string note = replaceIntentResult(
        pending, "正在取消旧订单（buy_orderid=" + pending.id + "）以改价，结果未知");
    writeRowCells(run, row.dataRow, "", note);
    return static_cast<bool>(
        run.journal.recordStep(run.world.out, run.sheet, row.dataRow + 1, cells, "", note));
  };
  return placeOrder(run.world, run.options, run.trip, row, keep, intent);
}

// One row's whole trip: interpret its cells, order what it asks for, write the outcome into
// columns D and E and the journal, report a failure.
RowOutcome handleRow(Run& run, std::size_t dataRow, const std::vector<workbook::CellValue>& cells,
                     bool hidden) {
  reportRowStart(run.world.out, dataRow, run.rowsInRun, hidden);
  RowRequest request = interpretRow(cells, dataRow);
  run.askedMarket = request.order || request.cancel;
  if (run.askedMarket) {
    run.world.out.showHeld();  // the lines so far show while the market answers
  }
  RowOutcome outcome = request.order
                           ? sendOrder(run, *request.order, cellText(cells, columns::item), cells)
                       : request.cancel ? cancelRow(run.world, run.options, *request.cancel)
                                        : request.outcome;
  outcome = settleAborted(std::move(outcome), run.world.clock.aborted());
  if (outcome.skipped()) {
    reportSkipped(run.world.out, outcome);
  }
  if (outcome.writesCells()) {
    if (outcome.keepsStatus) {
      writeCell(run, cellName(columns::result, static_cast<std::int64_t>(dataRow + 1)),
                outcome.result, "set resultPos error");
    } else {
      writeRowCells(run, dataRow, outcome.status(), outcome.result);
    }
  }
  if (!run.journal.recordRow(run.world.out, run.sheet, dataRow + 1, cells, outcome)) {
    outcome.stopsRun = true;  // a result the journal cannot keep: no further order
  }
  if (outcome.failed() && outcome.replyShown) {
    logFailure(run.world.out, outcome.result, "processRow error");
  } else if (outcome.failed()) {
    reportFailure(run.world.out, outcome.result, "processRow error");
  }
  return outcome;
}

// handleRow, with an unexpected exception reported as a row that came to nothing, so that the
// rows before and after it still count. Such a row is left as it was (nothing is written for it)
// and counts as failed in the summary.
RowOutcome handleRowSafely(Run& run, std::size_t dataRow,
                           const std::vector<workbook::CellValue>& cells, bool hidden) {
  std::string error = "unknown exception";
  try {
    return handleRow(run, dataRow, cells, hidden);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
  }
  reportFailure(run.world.out, "processRow: " + error, "processRow error");
  RowOutcome outcome{OutcomeKind::refused, "", cellText(cells, columns::item)};
  outcome.reason = reasonText(Reason::rowError, error);
  return outcome;
}

// The sheet 我的求购, before the run's one save; not after an interrupt (the user asked to stop:
// one line says the sheet stays) nor after a row that stopped the run, whose lines said why (an
// expired session, a market that keeps limiting the rate or a network that keeps failing would
// fail the read as well).
void writeOrdersSheet(Run& run, bool stopped) {
  if (run.world.clock.interrupted()) {
    reportNote(run.world.out, sheetSkippedLine());
    return;
  }
  if (stopped) {
    return;
  }
  updateMyOrdersSheet(run.world.out, run.book, run.sheet, run.world.market, run.options.currency,
                      run.world.clock.localNow());
  run.world.out.flush();
}

}  // namespace

std::string headerRowNote(const std::vector<workbook::CellValue>& cells) {
  if (cells.size() <= columns::price.index || !readPrice(cells[columns::price.index]).ok() ||
      !hasItem(cells)) {
    return {};
  }
  return "表格第1行是表头，没有下单：它的 A 列是数字、C 列有物品（" +
         cellText(cells, columns::item) +
         "），像是一个订单。如果要下这一单，请在它上面插入一行表头后重新运行";
}

util::Status runOrders(RunWorld world, const RunOptions& options) {
  LineSink& out = world.out;
  const std::int64_t started = world.clock.nowMillis();
  auto opened = workbook::openWorkbook(options.workbookPath);
  if (!opened) {
    return opened.error();
  }
  workbook::WorkbookPtr book = std::move(*opened);
  // The results are written back at the end: a workbook that another program holds open would
  // leave the orders unrecorded, so none is placed.
  if (util::Status replaceable = platform::checkReplaceable(options.workbookPath); !replaceable) {
    return util::makeError(replaceable.error().kind,
                           workbookInUseText(options.workbookPath, replaceable.error().text));
  }
  // Results of a run that ended before its save go in first, so rows it ordered are skipped. A
  // journal that cannot be read, or a journal that cannot take this run's results, stops the run
  // here: no order is placed whose result could be lost.
  util::Result<Journal> recovered = recoverJournal(out, *book, options.workbookPath);
  if (!recovered) {
    reportFailure(out, recovered.error().text, "journal read error");
    return {};
  }
  Journal& journal = *recovered;
  if (util::Status ready = journal.open(); !ready) {
    reportFailure(out, journalUnwritableText(journal.path(), options.workbookPath, ready.error()),
                  "journal write error");
    return {};
  }
  std::vector<std::string> sheets = workbook::sheetList(*book);
  RunOptions settled = options;  // with the wallet's currency once it is read
  Run run{world, settled, *book, sheets.empty() ? std::string() : sheets.front(), {}, journal};

  // A first pass counts the rows; rows after the last one with an item are not the run's, so a
  // stray cell far below adds nothing. It keeps the header and the rows with an item for the
  // second pass, as long as they fit (row_store.h); a row ordered or cancelled before without its
  // reply in E, which the second pass does not read.
  RowCounts counts;
  RowStore kept(options.keptRowBytes);
  util::Status counted = workbook::forEachRow(
      *book, run.sheet, rowColumns,
      [&](std::size_t i, const std::vector<workbook::CellValue>& cells) {
        if (i > 0) {
          countRow(counts, i, cells);
        }
        if (i == 0 || hasItem(cells)) {
          const bool done = i > 0 && isDoneStatus(cellText(cells, columns::status));
          kept.add(i, cells, done ? columns::result.index : rowColumns,
                   workbook::handedRowHidden(*book));
        }
        return true;
      });
  if (!counted) {
    if (!journal.holdsRecords()) {
      journal.remove();
    }
    return counted;
  }
  RunTally tally(counts);
  run.rowsInRun = counts.rows;
  if (counts.rows == 0 && !run.sheet.empty() && !workbook::isWorksheet(*book, run.sheet)) {
    // Only the first sheet is read: a chart sheet in front has no rows to order.
    reportNote(
        out,
        "第一个工作表“" + run.sheet +
            "”是图表，不是表格：程序只读取第一个工作表，请把填写订单的工作表拖到最左边后重新运行");
  }
  // The wallet is read before the first order, only when a row orders or cancels: a currency
  // that differs from config.txt's, or an expired session, stops the run here.
  bool stopped = false;  // the wallet's read or a row's outcome ended the run
  // A 取消 row reads it too: the order it cancels is found by item and currency.
  if (counts.ordering > 0 || counts.cancelling > 0) {
    const auto currency =
        settleCurrency(world, options.configCurrency,
                       counts.ordering > 0 ? std::optional(counts.toOrderCents) : std::nullopt,
                       options.timings.countdownStepSeconds);
    stopped = !currency;
    settled.currency = currency.value_or(settled.currency);
  }
  tally.setCurrency(settled.currency);
  if (stopped && !journal.holdsRecords()) {
    // Stopped before any row: nothing was written, so the workbook is left as it is.
    journal.remove();
    SaveOutcome untouched;
    untouched.untouched = true;
    reportSummary(out, tally, untouched, options.workbookPath, world.clock.nowMillis() - started,
                  world.clock.interrupted());
    return {};
  }
  std::size_t rowsDone = 0;
  std::size_t ordersTried = 0;
  std::int64_t orderMillis = 0;
  // The second pass handles the rows one by one, as they are read.
  auto handleNext = [&](std::size_t i, const std::vector<workbook::CellValue>& cells, bool hidden) {
    if (i == 0) {
      reportNote(out, headerRowNote(cells));  // the header row is never ordered
      return true;
    }
    if (i > run.rowsInRun || world.clock.interrupted()) {
      return false;  // no new row starts; the rows done so far are saved below
    }
    if (!hasItem(cells)) {
      return true;  // a row without an item keeps what the user wrote in it
    }
    const std::int64_t rowStart = world.clock.nowMillis();
    out.hold();  // the row's lines leave together at its end, or before a wait
    const RowOutcome outcome = handleRowSafely(run, i, cells, hidden);
    if (outcome.kind == OutcomeKind::interrupted) {
      return false;  // an interrupted row stays as it was
    }
    tally.add(i, outcome, outcome.placedCents);
    ++rowsDone;
    if (!outcome.skipped()) {
      ++ordersTried;
      orderMillis += world.clock.nowMillis() - rowStart;
    }
    if (outcome.stopsRun) {
      stopped = true;
      return false;  // a stopping row's outcome is written; later rows are left as they are
    }
    reportNote(
        out,
        timeLeftLine(rowsDone, tally.toOrderLeft(), pauseSeconds(options.intervalSeconds),
                     ordersTried == 0 ? 0 : orderMillis / static_cast<std::int64_t>(ordersTried)));
    return true;
  };
  // A row that asked the market has its lines written at its end. Rows that end without asking
  // (skipped, refused before sending) leave theirs together: what they printed goes out once a
  // row ends a tenth of a second after the last write, and before any wait.
  std::int64_t lastWrite = world.clock.nowMillis();
  auto handleAndWrite = [&](std::size_t i, const std::vector<workbook::CellValue>& cells,
                            bool hidden) {
    run.askedMarket = false;
    const bool more = handleNext(i, cells, hidden);
    if (!more || run.askedMarket || world.clock.nowMillis() - lastWrite >= heldOutputMillis) {
      out.flush();
      lastWrite = world.clock.nowMillis();
    }
    return more;
  };
  // The rows kept, or the sheet read again. Whatever the pass came to, the rows handled so far
  // are saved.
  util::Status walked;
  if (!stopped && kept.complete()) {
    kept.forEach(handleAndWrite);
  } else if (!stopped) {
    walked =
        workbook::forEachRow(*book, run.sheet, rowColumns,
                             [&](std::size_t i, const std::vector<workbook::CellValue>& cells) {
                               return handleAndWrite(i, cells, workbook::handedRowHidden(*book));
                             });
  }
  out.flush();
  if (walked) {
    writeOrdersSheet(run, stopped);
  }
  const SaveOutcome saved = saveWorkbookAndJournal(out, *book, options.workbookPath, journal);
  reportSummary(out, tally, saved, options.workbookPath, world.clock.nowMillis() - started,
                world.clock.interrupted());
  return walked;
}

}  // namespace orders
