#pragma once

// At the start of a run, the journal a run that never saved left behind goes into the workbook;
// at its end, the save that lets the journal go.

#include <string>

#include "orders/journal/journal.h"
#include "util/error.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

// At the start of a run, before any order: looks for the journal of the workbook at
// `workbookPath` (open as `book`). One whose header names another workbook, or that has no
// header, is renamed aside ("<journal>.<YYYYMMDD-HHMMSS>") and reported, not applied. Otherwise
// its records are applied (journal_apply.h); when that changed the workbook it is saved and
// "从上次未保存的运行中恢复了 N 行结果" printed. The journal is removed once the workbook holds
// its results; when the save fails (the recovery copy is written as usual), it stays and the
// returned Journal goes on appending to it.
// Returns an error, for the run to stop before any order, when a journal is there but cannot be
// read (not ours to read, a folder, a link, a pipe, larger than maxJournalBytes) or cannot be set
// aside: such a journal is left as it is, never removed unread.
util::Result<Journal> recoverJournal(LineSink& sink, workbook::Workbook& book,
                                     const std::string& workbookPath);

// Why the run stops before any order when its journal at `journalPath` cannot be created or
// written (`error`), with one line on what to do, chosen by the error's kind.
std::string journalUnwritableText(const std::string& journalPath, const std::string& workbookPath,
                                  const util::Error& error);

// Saves the workbook in place, reporting a failure (and where the recovery copy went); on
// success the journal is removed.
SaveOutcome saveWorkbookAndJournal(LineSink& sink, workbook::Workbook& book,
                                   const std::string& workbookPath, Journal& journal);

}  // namespace orders
