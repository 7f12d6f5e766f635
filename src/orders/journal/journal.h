#pragma once

// The journal of results: every row the market was asked about is appended, as soon as its
// outcome is known, to a file beside the workbook ("配置表.xlsx.journal") and flushed to disk, so
// that a run that ends before its save (killed, crashed, power lost, save impossible) loses no
// result. The journal goes once the workbook itself holds every result; a journal found at the
// start of a run is applied to the workbook first (journal_recovery.h). The file's format is in
// journal_format.h, how records go back into the workbook in journal_apply.h.

#include <cstdint>
#include <string>
#include <vector>

#include "orders/core/line_sink.h"
#include "orders/core/outcome.h"
#include "orders/journal/journal_format.h"
#include "platform/files.h"
#include "util/error.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

// The journal of one run, appended to as rows are done.
class Journal {
 public:
  // A journal at `path` for the workbook named `workbookName`. `existing` tells that the file is
  // there already with a header (a journal kept from a run whose results are not yet saved);
  // `endsWithLineBreak` whether its last line is whole.
  Journal(std::string path, std::string workbookName, bool existing = false,
          bool endsWithLineBreak = true);

  const std::string& path() const { return path_; }

  // Opens the file for appending, creating it with its header when it is not there, and flushes
  // it to disk: asked before the first order, so that a journal that cannot be created or
  // written stops the run before any order. The file is never followed through a link and must
  // be a regular file (platform::openOwnFileToAppend).
  util::Status open();

  // Appends the record and flushes it to disk before returning. The file (and its header) is
  // created on the first record unless open() made it.
  util::Status append(const JournalRecord& record);

  // Appends the record of a row done (a row not journaled is passed over): columns A, B and C as
  // read in `cells`, the outcome's status and result. A failure is printed and logged (once per
  // run) and returned: the run places no further order.
  util::Status recordRow(LineSink& sink, const std::string& sheet, std::size_t sheetRow,
                         const std::vector<workbook::CellValue>& cells, const RowOutcome& outcome);

  // Appends the line naming the recovery copy at `path`, which holds this journal's results since
  // the workbook could not be replaced, and flushes it to disk.
  util::Status noteRecoveryCopy(const std::string& path);
  // Appends a record of a step within a row's trip (columns A, B and C as read in `cells`, D and E
  // as the step leaves them), as recordRow does, failure report included.
  util::Status recordStep(LineSink& sink, const std::string& sheet, std::size_t sheetRow,
                          const std::vector<workbook::CellValue>& cells, const std::string& status,
                          const std::string& result);

  // Whether the file holds a record of a row: of this run, or of the run it was kept from.
  bool holdsRecords() const { return holdsRecords_; }

  // The workbook now holds every result: the journal is closed and removed.
  void remove();

 private:
  util::Status openWith(std::string_view headerTime);

  std::string path_;
  std::string workbookName_;
  bool existing_;
  bool endsWithLineBreak_;
  bool holdsRecords_;
  bool failureReported_ = false;
  platform::File file_;
};

}  // namespace orders
