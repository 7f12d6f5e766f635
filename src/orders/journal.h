#pragma once

// The journal of results: every row the market was asked about is appended, as soon as its
// outcome is known, to a file beside the workbook ("配置表.xlsx.journal") and flushed to disk, so
// that a run that ends before its save (killed, crashed, power lost, save impossible) loses no
// result. The journal goes once the workbook itself holds every result; a journal found at the
// start of a run is applied to the workbook first.
//
// The file is JSON lines: a header {"journal":"buyorders","workbook":NAME,"time":T}, then one
// record per row {"sheet":S,"row":N,"item":C,"status":D,"result":E,"time":T}. Only lines ending
// in a line break count, so a line cut short by a power loss is passed over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orders/outcome.h"
#include "platform/files.h"
#include "util/error.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

// Column E of a row whose request the user aborted (a second Ctrl+C) while it was under way.
inline constexpr std::string_view abortedResultText =
    "请求已中止，结果未知：请到网站“我的求购”中核对";

// "<workbookPath>.journal".
std::string journalPathFor(const std::string& workbookPath);

// One row's result as the journal keeps it.
struct JournalRecord {
  std::string sheet;
  std::int64_t row = 0;  // the sheet's row number (1 is the header row)
  std::string item;      // column C as read before the order
  std::string status;    // column D as written
  std::string result;    // column E as written (at most workbook::maxCellTextBytes)
  std::string time;      // RFC 3339, when the outcome was known

  bool operator==(const JournalRecord&) const = default;
};

// Whether a row's outcome goes into the journal: the market was asked (ordered or refused).
// Rows not sent are left out; a rerun reaches the same outcome for them.
bool journaled(const RowOutcome& outcome);

// The outcome of a request the user aborted while it was under way (`aborted`): a refusal, whose
// reply may be missing or cut short, becomes 下单失败 with abortedResultText, as the market may
// or may not have placed the order. Any other outcome stays.
RowOutcome settleAborted(RowOutcome outcome, bool aborted);

// The header line (with its line break) naming the workbook's file name.
std::string journalHeaderLine(std::string_view workbookName, std::string_view time);
// A record's line (with its line break).
std::string journalRecordLine(const JournalRecord& record);

// A journal's text as read.
struct JournalText {
  bool hasHeader = false;              // the first line is a complete header
  std::string workbook;                // the workbook the header names
  std::vector<JournalRecord> records;  // the complete records, in order
  std::size_t passedOver = 0;          // lines that are no complete header or record
  bool endsWithLineBreak = true;       // empty, or its last byte is a line break
};
JournalText parseJournal(std::string_view text);

// What applying a journal did.
struct JournalApplied {
  std::size_t rowsChanged = 0;  // rows whose column D or E now differ from before
  // One console line (without line break) for each record that could not be applied.
  std::vector<std::string> notApplied;
};

// Writes the records into columns D and E, in order. A record is applied only when its sheet
// exists and column C of its row still reads as recorded, and never turns 下单成功 into another
// status. Records equal to what the cells hold change nothing.
JournalApplied applyJournal(workbook::Workbook& book, const std::vector<JournalRecord>& records);

// The journal of one run, appended to as rows are done.
class Journal {
 public:
  // A journal at `path` for the workbook named `workbookName`. `existing` tells that the file is
  // there already with a header (a journal kept from a run whose results are not yet saved);
  // `endsWithLineBreak` whether its last line is whole.
  Journal(std::string path, std::string workbookName, bool existing = false,
          bool endsWithLineBreak = true);

  const std::string& path() const { return path_; }

  // Appends the record and flushes it to disk before returning. The file (and its header) is
  // created on the first record.
  util::Status append(const JournalRecord& record);

  // Appends the record of a row done (a row not journaled is passed over). A failure is printed
  // and logged once per run; the run goes on.
  void recordRow(const std::string& sheet, std::size_t sheetRow,
                 const std::vector<workbook::CellValue>& cells, const RowOutcome& outcome);

  // The workbook now holds every result: the journal is closed and removed.
  void remove();

 private:
  std::string path_;
  std::string workbookName_;
  bool existing_;
  bool endsWithLineBreak_;
  bool failureReported_ = false;
  platform::File file_;
};

// At the start of a run, before any order: looks for the journal of the workbook at
// `workbookPath` (open as `book`). One whose header names another workbook, or that has no
// header, is renamed aside ("<journal>.<YYYYMMDD-HHMMSS>") and reported, not applied. Otherwise
// its records are applied; when that changed the workbook it is saved and
// "从上次未保存的运行中恢复了 N 行结果" printed. The journal is removed once the workbook holds
// its results; when the save fails (the recovery copy is written as usual), it stays and the
// returned Journal goes on appending to it.
Journal recoverJournal(workbook::Workbook& book, const std::string& workbookPath);

// Where a save left the results.
struct SaveOutcome {
  bool inPlace = false;        // the workbook itself holds them
  std::string reason{};        // why the workbook could not be saved in place
  std::string recoveryPath{};  // the copy that holds them instead ("" when none could be written)
  std::string journalPath{};   // the journal that still holds them ("" when there is none)
};

// Saves the workbook in place, reporting a failure (and where the recovery copy went); on
// success the journal is removed.
SaveOutcome saveWorkbookAndJournal(workbook::Workbook& book, const std::string& workbookPath,
                                   Journal& journal);

}  // namespace orders
