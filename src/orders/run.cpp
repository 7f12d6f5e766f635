#include "orders/run.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <string>

#include "orders/group_resolve.h"
#include "orders/journal.h"
#include "orders/journal_recovery.h"
#include "orders/order_row.h"
#include "orders/order_trip.h"
#include "orders/orders_sheet.h"
#include "orders/report.h"
#include "orders/row_columns.h"
#include "orders/summary.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "workbook/xlsx_workbook.h"

namespace orders {
namespace {

// Everything one run of the loop works on.
struct Run {
  market::Session& session;
  const RunOptions& options;
  workbook::Workbook& book;
  std::string sheet;
  TripState trip;
  Journal& journal;
  std::size_t rowsInRun = 0;  // the data rows up to the last one with an item
  GroupLinks groups{};        // the group links read so far
};

using Clock = std::chrono::steady_clock;

std::int64_t millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A group link resolved to its item (group_resolve.h), then the order's trip to the market, its
// pause first (order_trip.h).
RowOutcome sendOrder(Run& run, OrderRow row, std::string_view itemText) {
  if (auto ended =
          resolveGroupLink(run.session, run.options, run.trip, run.groups, itemText, row)) {
    return *ended;
  }
  reportOrderStart(row, run.options.currency);
  return placeOrder(run.session, run.options, run.trip, row);
}

void writeCell(Run& run, const std::string& cell, const std::string& text,
               std::string_view message) {
  util::Status st = workbook::setCellText(run.book, run.sheet, cell, text);
  if (!st) {
    reportCellWriteFailure(cell, st.error().text, message);
  }
}

// One row's whole trip: interpret its cells, order what it asks for, write the outcome into
// columns D and E and the journal, report a failure.
RowOutcome handleRow(Run& run, std::size_t dataRow, const std::vector<workbook::CellValue>& cells) {
  reportRowStart(dataRow, run.rowsInRun);
  RowRequest request = interpretRow(cells, dataRow);
  RowOutcome outcome = request.order
                           ? sendOrder(run, *request.order, cellText(cells, columns::item))
                           : request.outcome;
  outcome = settleAborted(std::move(outcome), platform::abortRequested());
  if (outcome.kind == OutcomeKind::alreadyOrdered) {
    reportSkipped(outcome);
  }
  if (outcome.writesCells()) {
    const auto sheetRow = static_cast<std::int64_t>(dataRow + 1);
    writeCell(run, cellName(columns::status, sheetRow), outcome.status(), "set statusPos error");
    writeCell(run, cellName(columns::result, sheetRow), outcome.result, "set resultPos error");
  }
  if (!run.journal.recordRow(run.sheet, dataRow + 1, cells, outcome)) {
    outcome.stopsRun = true;  // a result the journal cannot keep: no further order
  }
  if (outcome.failed()) {
    reportFailure(outcome.result, "processRow error");
  }
  return outcome;
}

// handleRow, with an unexpected exception reported as a row that came to nothing, so that the
// rows before and after it still count. Such a row is left as it was (nothing is written for it)
// and counts as failed in the summary.
RowOutcome handleRowSafely(Run& run, std::size_t dataRow,
                           const std::vector<workbook::CellValue>& cells) {
  std::string error = "unknown exception";
  try {
    return handleRow(run, dataRow, cells);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
  }
  reportFailure("processRow: " + error, "processRow error");
  RowOutcome outcome{OutcomeKind::refused, "", cellText(cells, columns::item)};
  outcome.reason = "处理时出错（" + error + "），本行未写入";
  return outcome;
}

// The sheet 我的求购, before the run's one save; not after an interrupt (the user asked to stop:
// one line says the sheet stays) nor after a row that stopped the run, whose lines said why (an
// expired session, a market that keeps limiting the rate or a network that keeps failing would
// fail the read as well).
void writeOrdersSheet(Run& run, bool stopped) {
  if (platform::interruptRequested()) {
    reportNote(sheetSkippedLine());
    return;
  }
  if (stopped) {
    return;
  }
  SessionMarket market(run.session);
  updateMyOrdersSheet(run.book, run.sheet, market, run.options.currency, platform::localNow());
  platform::flushOutput();
}

}  // namespace

std::string headerRowNote(const std::vector<workbook::CellValue>& cells) {
  if (cells.empty() || !readPrice(cells[0]).ok() || !hasItem(cells)) {
    return {};
  }
  return "表格第1行是表头，没有下单：它的 A 列是数字、C 列有物品（" + cells[2].text +
         "），像是一个订单。如果要下这一单，请在它上面插入一行表头后重新运行";
}

std::int64_t pauseSeconds(double interval) {
  if (!(interval >= 1)) {
    return 0;
  }
  if (interval >= 9.2e18) {
    return INT64_MAX;
  }
  return static_cast<std::int64_t>(std::trunc(interval));
}

util::Status runOrders(market::Session& session, const RunOptions& options) {
  const auto started = Clock::now();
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
  util::Result<Journal> recovered = recoverJournal(*book, options.workbookPath);
  if (!recovered) {
    reportFailure(recovered.error().text, "journal read error");
    return {};
  }
  Journal& journal = *recovered;
  if (util::Status ready = journal.open(); !ready) {
    reportFailure(journalUnwritableText(journal.path(), options.workbookPath, ready.error()),
                  "journal write error");
    return {};
  }
  std::vector<std::string> sheets = workbook::sheetList(*book);
  Run run{session, options, *book, sheets.empty() ? std::string() : sheets.front(), {}, journal};

  // A first pass counts the rows; rows after the last one with an item are not the run's, so a
  // stray cell far below adds nothing.
  RowCounts counts;
  util::Status counted =
      workbook::forEachRow(*book, run.sheet, rowColumns,
                           [&](std::size_t i, const std::vector<workbook::CellValue>& cells) {
                             if (i > 0) {
                               countRow(counts, i, cells);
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
  std::size_t rowsDone = 0;
  std::size_t ordersTried = 0;
  std::int64_t orderMillis = 0;
  bool stopped = false;  // a row's outcome ended the run
  // The second pass handles the rows one by one, as they are read.
  auto handleNext = [&](std::size_t i, const std::vector<workbook::CellValue>& cells) {
    if (i == 0) {
      reportNote(headerRowNote(cells));  // the header row is never ordered
      return true;
    }
    if (i > run.rowsInRun || platform::interruptRequested()) {
      return false;  // no new row starts; the rows done so far are saved below
    }
    if (!hasItem(cells)) {
      return true;  // a row without an item keeps what the user wrote in it
    }
    const auto rowStart = Clock::now();
    platform::holdOutput();  // the row's lines leave together at its end, or before a wait
    const RowOutcome outcome = handleRowSafely(run, i, cells);
    if (outcome.kind == OutcomeKind::interrupted) {
      return false;  // an interrupted row stays as it was
    }
    tally.add(i, outcome);
    ++rowsDone;
    if (outcome.kind != OutcomeKind::alreadyOrdered) {
      ++ordersTried;
      orderMillis += millisSince(rowStart);
    }
    if (outcome.stopsRun) {
      stopped = true;
      return false;  // a stopping row's outcome is written; later rows are left as they are
    }
    reportNote(
        timeLeftLine(rowsDone, tally.toOrderLeft(), pauseSeconds(options.intervalSeconds),
                     ordersTried == 0 ? 0 : orderMillis / static_cast<std::int64_t>(ordersTried)));
    return true;
  };
  // Whatever the pass came to, the rows handled so far are saved.
  util::Status walked =
      workbook::forEachRow(*book, run.sheet, rowColumns,
                           [&](std::size_t i, const std::vector<workbook::CellValue>& cells) {
                             const bool more = handleNext(i, cells);
                             platform::flushOutput();
                             return more;
                           });
  if (walked) {
    writeOrdersSheet(run, stopped);
  }
  const SaveOutcome saved = saveWorkbookAndJournal(*book, options.workbookPath, journal);
  reportSummary(tally, saved, options.workbookPath, millisSince(started),
                platform::interruptRequested());
  return walked;
}

}  // namespace orders
