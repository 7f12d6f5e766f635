#pragma once

// An .xlsx workbook in memory: open by path, list the sheets, read a sheet's cells, set cell
// texts, save in place. Nothing here knows what the cells mean.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "workbook/cell_value.h"
#include "workbook/save_result.h"

namespace workbook {

struct Workbook;  // everything loaded from the package, and the changes made since

struct WorkbookCloser {
  void operator()(Workbook* workbook) const;
};
// An open workbook. Dropping it closes the workbook, which cannot fail; changes not saved are
// lost.
using WorkbookPtr = std::unique_ptr<Workbook, WorkbookCloser>;

// Reads the file at `path` in full (the file is closed again before this returns) and loads the
// workbook's sheet list, styles and shared strings.
//
// Whatever is read from the package, here and later, is refused (with a Chinese text that names
// the file and the part) when a part would inflate beyond 1 GiB or by more than 1000:1, checked
// on the sizes the package records before reading and on the bytes themselves while inflating,
// or when a part's XML has a DOCTYPE or entity declarations. Reading never changes the file.
//
// A worksheet whose rows could be read in two ways is refused here, with the kind sheetLayout and
// a Chinese text naming the sheet ("...工作表结构异常，请用 Excel 打开后另存为再运行（...）"): more
// than one sheetData or cols, cols after sheetData, a row outside sheetData, a row whose number is
// not above the one before it.
util::Result<WorkbookPtr> openWorkbook(const std::string& path);

// The sheet names in workbook order (the order of the tabs), hidden sheets included.
std::vector<std::string> sheetList(const Workbook& workbook);

// Whether the sheet named `sheet` is a worksheet (one of rows and cells), not a chart sheet or
// another kind; false for a name the workbook does not have.
bool isWorksheet(const Workbook& workbook, const std::string& sheet);

// All rows of a sheet. Index i is row i + 1 (an absent row is an empty list); index j of a row is
// column j + 1; rows and cells after the last one with text or a formula are left out (cells
// before it without either are empty CellValues). A chart sheet has no rows.
//
// `text` is what a spreadsheet program shows in the cell: texts and booleans (TRUE, FALSE) as
// they are, error values (#N/A) by name, numbers in their canonical form (at most 15 significant
// digits, see canonicalNumberText) or through the cell's number format (fixed decimals, thousands
// separators, percent, scientific, accounting, dates as 2023-03-01, times as 09:30:00; custom
// codes other than dates and times keep the canonical number). A text that reads as a number is
// formatted the same way. `number` is set for numeric cells only (not for texts that read as a
// number). `dateTime` is set when the cell holds a number, or a text that reads as one, and its
// number format shows dates or times (also where the value lies outside the dates the format can
// show, which keeps its number text).
//
// Refused besides (see openWorkbook): rows and cells placed beyond XFD1048576, and rows that
// would take more than maxReadBytes once read.
util::Result<std::vector<std::vector<CellValue>>> readCells(Workbook& workbook,
                                                            const std::string& sheet);

// Calls `onRow` for each row of a sheet in order, from row index 0 (row 1) up to the last row
// with a text or a formula in its first `columns` columns, rows between without any as empty
// lists: onRow(i, cells) sees what readCells(...)[i] holds in those columns (cells after the last
// one with a text or a formula left out). Only these columns are read, and only one row is held
// at a time, so the memory taken does not grow with the number of rows. Stops, without an error,
// when `onRow` returns false. `onRow` may set cells: the rows it has not reached yet show them
// (unless it reads the whole sheet with readCells, after which the walk goes on over
// the rows as the file has them).
// A chart sheet has no rows. Refused as readCells refuses, except for the memory of all rows.
util::Status forEachRow(
    Workbook& workbook, const std::string& sheet, std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow);

// While forEachRow's callback runs: whether the row it was handed is hidden in the sheet
// (<row hidden="1">, as a spreadsheet program hides rows); false for a row the sheet does not hold.
bool handedRowHidden(const Workbook& workbook);

// Makes `cell` (a name such as D2) of `sheet` a text cell holding `text`. A name beyond the
// sheet is refused: "单元格引用 XFE1 超出工作表范围（最大 XFD1048576）".
util::Status setCellText(Workbook& workbook, const std::string& sheet, std::string_view cell,
                         std::string_view text);

// Adds an empty worksheet named `name` after the last sheet: its part, its relationship, its
// content type and its entry in the workbook's sheet list. Refused: a name already in the workbook
// (letter case aside), an empty name, a name longer than 31 characters or holding : \ / ? * [ ].
util::Status addSheet(Workbook& workbook, const std::string& name);

// Replaces the rows of the worksheet `sheet` with `rows`: row i + 1 holds rows[i], column j + 1
// its text j as a text cell ("" leaves the cell out). Everything else of the sheet (columns,
// views, formats) stays. Formulas of the rows replaced leave the calculation chain.
util::Status replaceRows(Workbook& workbook, const std::string& sheet,
                         const std::vector<std::vector<std::string>>& rows);

// replaceRows with number cells (NewCell, cell_value.h) among the texts. A number cell whose text
// is no such number is refused, and the sheet is left as it was.
util::Status replaceRowCells(Workbook& workbook, const std::string& sheet,
                             const std::vector<std::vector<NewCell>>& rows);

// Writes the workbook back to the path it was opened from (detail::placePackage,
// detail/place_package.h: a temporary file beside the file the path names replaces it in one step,
// so it is either whole and new or unchanged; failing that, a recovery copy is kept where one can
// be written). Parts not changed are copied as they are.
SaveResult saveWorkbook(Workbook& workbook);

}  // namespace workbook
