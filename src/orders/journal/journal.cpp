// The journal file of a run: opened before the first order, each result appended and flushed.

#include "orders/journal/journal.h"

#include <utility>

#include "orders/rows/row_columns.h"
#include "orders/texts/report.h"
#include "platform/system.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orders {
namespace {

std::string nowText() {
  return util::formatRfc3339(platform::localNow());
}

}  // namespace

// Touches no file. A journal kept from an earlier run counts as holding records from the start.
Journal::Journal(std::string path, std::string workbookName, bool existing, bool endsWithLineBreak)
    : path_(std::move(path)),
      workbookName_(std::move(workbookName)),
      existing_(existing),
      endsWithLineBreak_(endsWithLineBreak),
      holdsRecords_(existing) {}

util::Status Journal::open() {
  return openWith(nowText());
}

// Leaves the file open, with its header, and ready to start a new line. The two flags change only
// after the write succeeded, so a later call after a failure tries again.
util::Status Journal::openWith(std::string_view headerTime) {
  if (!file_.valid()) {
    util::Result<platform::File> opened = platform::openOwnFileToAppend(path_);
    if (!opened.ok()) {
      return opened.error();
    }
    file_ = platform::File(opened->release());
  }
  std::string bytes;
  if (!existing_) {
    bytes = journalHeaderLine(workbookName_, headerTime);
  } else if (!endsWithLineBreak_) {
    bytes = "\n";  // a line cut short before stays a line of its own
  }
  if (!bytes.empty()) {
    if (util::Status written = file_.write(bytes, path_); !written) {
      return written;
    }
    existing_ = true;
    endsWithLineBreak_ = true;
  }
  // Flushed even when nothing was written, so open() also reports a disk that fails at this point.
  return file_.sync(path_);
}

util::Status Journal::append(const JournalRecord& record) {
  // False once open() has succeeded; true again after remove(), so a later record starts a new
  // file with its own header.
  if (!file_.valid() || !existing_ || !endsWithLineBreak_) {
    // One write for the header (or the line break) and one for the record, each flushed: a
    // record is either whole in the file or cut short at its end.
    if (util::Status opened = openWith(record.time); !opened) {
      return opened;
    }
  }
  if (util::Status written = file_.write(journalRecordLine(record), path_); !written) {
    return written;
  }
  // Set before the flush: even if that fails, the record's bytes have been handed to the file.
  holdsRecords_ = true;
  return file_.sync(path_);
}

// Leaves holdsRecords_ as it is, since this line is not a row's result.
util::Status Journal::noteRecoveryCopy(const std::string& path) {
  const std::string time = nowText();
  if (!file_.valid() || !existing_ || !endsWithLineBreak_) {
    if (util::Status opened = openWith(time); !opened) {
      return opened;
    }
  }
  if (util::Status written = file_.write(journalRecoveryLine(path, time), path_); !written) {
    return written;
  }
  return file_.sync(path_);
}

util::Status Journal::recordRow(LineSink& sink, const std::string& sheet, std::size_t sheetRow,
                                const std::vector<workbook::CellValue>& cells,
                                const RowOutcome& outcome) {
  // An ok status for a row not journaled lets the run go on. recordStep has no such filter and
  // writes whatever it is given.
  if (!journaled(outcome)) {
    return {};
  }
  return recordStep(sink, sheet, sheetRow, cells, outcome.status(), outcome.result);
}

util::Status Journal::recordStep(LineSink& sink, const std::string& sheet, std::size_t sheetRow,
                                 const std::vector<workbook::CellValue>& cells,
                                 const std::string& status, const std::string& result) {
  // Price, quantity and item are kept because applyJournal compares them with the row and refuses
  // a record whose row has changed. The result is cut to what a cell can hold, on a UTF-8
  // boundary. The row number counts from 1; applyJournal subtracts 1 for its index.
  JournalRecord record{sheet,
                       static_cast<std::int64_t>(sheetRow),
                       cellText(cells, columns::item),
                       status,
                       std::string(util::cutUtf8(result, workbook::maxCellTextBytes)),
                       nowText(),
                       cellText(cells, columns::price),
                       cellText(cells, columns::quantity)};
  util::Status appended = append(record);
  // Only the report is limited to once; the error itself is returned each time, so the caller can
  // stop ordering.
  if (!appended && !failureReported_) {
    failureReported_ = true;
    reportFailure(sink,
                  "无法写入结果日志: " + appended.error().text +
                      "\n为免下单结果丢失，不再下新的订单；已完成的行会保存到工作簿",
                  "journal write error");
  }
  return appended;
}

void Journal::remove() {
  // Closed first, because Windows generally does not delete a file that is still open.
  file_.close();
  platform::removeFile(path_);
  // Back to the state of a journal without a file. failureReported_ is kept, as it holds for the
  // whole run.
  existing_ = false;
  endsWithLineBreak_ = true;
  holdsRecords_ = false;
}

}  // namespace orders
