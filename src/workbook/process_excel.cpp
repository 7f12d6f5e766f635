/*
 * Runs the rows of the workbook's first sheet through the row handler and writes the outcomes back
 * into columns D and E. The rows are read before the first one is handled, and the workbook is
 * saved once, after the loop has ended or been interrupted. Only failing to open the workbook or
 * read its rows makes processExcel return an error; trouble with a row, a cell, the save or the
 * close is printed and logged instead.
 */
#include "workbook/process_excel.h"

#include <exception>
#include <string>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "util/runlog.h"
#include "workbook/xlsx_workbook.h"

namespace workbook {

// Set by processExcel from the front of the sheet list and read by setCell; an empty list leaves
// the earlier value in place.
std::string sheetName;

namespace {

void reportFailure(const std::string& text, std::string_view message) {
  platform::writeStdout(text + "\n");
  util::runLog().error().str("error", text).msg(message);
}

// A failed write is reported and not returned, so the other cell and the later rows still get
// their turn.
void setCell(Workbook& workbook, const std::string& cell, const std::string& text,
             std::string_view message) {
  util::Status st = setCellText(workbook, sheetName, cell, text);
  if (!st) {
    platform::writeStdout(cell + " " + st.error().text);
    util::runLog().error().str("error", st.error().text).msg(message);
  }
}

// The row handler's outcome; a handler that throws gives a failed row with nothing to write, so
// that the rows before it are still saved.
std::optional<util::RowOutcome> handleRow(const util::RowHandler& processRow,
                                          const std::vector<std::string>& cells) {
  try {
    return processRow(cells);
  } catch (const std::exception& e) {
    reportFailure(std::string("processRow: ") + e.what(), "processRow error");
  } catch (...) {
    reportFailure("processRow: unknown exception", "processRow error");
  }
  return std::nullopt;
}

// Takes ownership, so the caller's pointer is empty afterwards and this must be the last use of
// the workbook.
void closeAndReport(WorkbookPtr workbook) {
  util::Status st = closeWorkbook(std::move(workbook));
  if (!st) {
    reportFailure(st.error().text, "close excel error");
  }
}

void saveAndReport(Workbook& workbook) {
  SaveResult saved = saveWorkbook(workbook);
  if (saved.status) {
    return;
  }
  const std::string& reason = saved.status.error().text;
  platform::writeStdout(reason + "\n");
  std::string file(workbookFileName);
  if (!saved.recoveryPath.empty()) {
    platform::writeStdout("本次运行的结果已另存为 " + saved.recoveryPath + "，原文件 " + file +
                          " 未被修改\n");
  } else {
    platform::writeStdout("本次运行的结果未能保存，原文件 " + file + " 未被修改\n");
  }
  util::runLog().error().str("error", reason).msg("save excel error");
}

}  // namespace

util::Status processExcel(const util::RowHandler& processRow) {
  auto opened = openWorkbook(std::string(workbookFileName));
  if (!opened) {
    return opened.error();
  }
  WorkbookPtr workbook = std::move(*opened);
  std::vector<std::string> sheets = sheetList(*workbook);
  if (!sheets.empty()) {
    sheetName = sheets.front();
  }
  auto rows = readRows(*workbook, sheetName);
  if (!rows) {
    // The caller gets the read error; a failure to close is only reported.
    closeAndReport(std::move(workbook));
    return rows.error();
  }

  // Starts at 1, so the sheet's first row never reaches the handler.
  for (size_t i = 1; i < rows->size(); ++i) {
    if (platform::interruptRequested()) {
      break;  // interrupted: no new row starts; the rows done so far are saved below
    }
    platform::writeStdout("正在处理第" + std::to_string(i) + "行的数据\n");
    std::optional<util::RowOutcome> outcome = handleRow(processRow, (*rows)[i]);
    if (!outcome) {
      continue;
    }
    // Nothing is written, so the row keeps the status and result it already has.
    if (outcome->error && outcome->error->text == util::errAlreadyOrderedText) {
      continue;
    }
    if (outcome->error && outcome->error->text == util::errInterruptedText) {
      break;  // the row was not ordered: it stays as it was
    }
    // Indexes count from 0 and sheet rows from 1: the row at index 1 has its outcome in D2 and E2.
    std::string rowNumber = std::to_string(i + 1);
    setCell(*workbook, "D" + rowNumber, outcome->status, "set statusPos error");
    setCell(*workbook, "E" + rowNumber, outcome->result, "set resultPos error");
    // Reported after the cells are set, so a failed row carries its status in the sheet as well.
    if (outcome->error) {
      reportFailure(outcome->error->text, "processRow error");
    }
  }

  saveAndReport(*workbook);
  closeAndReport(std::move(workbook));
  return {};
}

}  // namespace workbook
