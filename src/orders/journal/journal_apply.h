#pragma once

// Records of a journal written back into the workbook, through the same row walk and cell writes
// a run uses, so that applying a journal holds one row of a sheet at a time.

#include <string>
#include <vector>

#include "orders/journal/journal_format.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

// What applying a journal did.
struct JournalApplied {
  std::size_t rowsChanged = 0;  // rows whose column D or E now differ from before
  // One console line (without line break) for each record that could not be applied, in the
  // records' order.
  std::vector<std::string> notApplied;
  // A sheet with records could not be walked: its records are among notApplied.
  bool sheetUnreadable = false;
};

// Writes the records into columns D and E, in order. A record is applied only when its sheet
// exists and columns A, B and C of its row still read as recorded, and never turns 下单成功 into
// another status. A record of the first format (no price and quantity) names only the item: it
// is applied only when `refilledSince` is false, that is when the workbook's file has not changed
// since the journal was last written, so that the row cannot have been filled anew. Records
// equal to what the cells hold change nothing.
JournalApplied applyJournal(workbook::Workbook& book, const std::vector<JournalRecord>& records,
                            bool refilledSince = false);

}  // namespace orders
