#pragma once

// An .xlsx workbook in memory: open by path, list the sheets, read a sheet's rows as displayed
// texts, set cell texts, save in place, close.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace workbook {

struct Workbook;  // everything loaded from the package, and the changes made since

struct WorkbookCloser {
  void operator()(Workbook* workbook) const;
};
using WorkbookPtr = std::unique_ptr<Workbook, WorkbookCloser>;

// Reads the file at `path` in full (the file is closed again before this returns) and loads the
// workbook's sheet list, styles and shared strings.
util::Result<WorkbookPtr> openWorkbook(const std::string& path);

// The sheet names in workbook order (the order of the tabs), hidden sheets included.
std::vector<std::string> sheetList(const Workbook& workbook);

// All rows of a sheet as displayed texts. Index i is row i + 1 (an absent row is an empty list);
// index j of a row is column j + 1; rows and cells after the last one with text or a formula are
// left out. A chart sheet has no rows.
util::Result<std::vector<std::vector<std::string>>> readRows(Workbook& workbook,
                                                             const std::string& sheet);

// The most bytes a cell text keeps; longer texts are cut at a character boundary.
inline constexpr size_t maxCellTextBytes = 32767;

// Makes `cell` (a name such as D2) of `sheet` a text cell holding `text`.
util::Status setCellText(Workbook& workbook, const std::string& sheet, std::string_view cell,
                         std::string_view text);

struct SaveResult {
  util::Status status;
  // When the file could not be replaced: where the saved workbook was kept instead ("" when it
  // could not be kept either).
  std::string recoveryPath;
};

// Writes the workbook back to the path it was opened from: the new package goes to a temporary
// file in the same folder that then replaces the original in one step, so the original is either
// whole and new or unchanged. If that fails, the new package is kept as
// "<name>.recovered-YYYYMMDD-HHMMSS.xlsx" next to it. Parts not changed are copied as they are.
SaveResult saveWorkbook(Workbook& workbook);

// Releases the workbook; it is not saved.
util::Status closeWorkbook(WorkbookPtr workbook);

}  // namespace workbook
