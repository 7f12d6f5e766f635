#pragma once

// One worksheet part in memory: its cells read, and cells set to a text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/growing_array.h"
#include "workbook/number_format.h"
#include "workbook/shared_strings.h"
#include "workbook/xlsx_workbook.h"

namespace workbook {

// The number formats of the workbook's cell styles.
struct CellFormats {
  std::vector<int> styleFormatIds;   // cellXfs entry -> numFmtId
  std::map<int, std::string> codes;  // numFmtId -> format code, for the workbook's own formats
  bool date1904 = false;

  NumberFormat formatOf(unsigned style) const;
};

// What a cell holds, as read from the file, before shared strings and number formats.
struct CellContent {
  std::string_view type;  // the t attribute
  unsigned style = 0;
  bool hasValue = false;
  std::string_view value;                   // the text of <v>
  const std::string* inlineText = nullptr;  // the displayed text of <is>, when it has one
};

// The cell as readCells shows it.
CellValue cellValueOf(const CellContent& cell, const SharedStrings& strings,
                      const CellFormats& formats);

struct ColumnStyle {
  int min = 0, max = 0;
  unsigned style = 0;
};

struct Sheet {
  std::string part;
  pugi::xml_document doc;
  pugi::xml_node sheetData;
  std::map<int, pugi::xml_node> rows;  // by spreadsheet row number
  std::vector<ColumnStyle> columns;
  bool changed = false;
};

// A cell position: 1-based column and row.
struct CellRef {
  int column = 0;
  int row = 0;
};

// Parses a cell name such as "D2" (capital column letters, then a row number without leading
// zeros); nothing when the text is not a cell name within the sheet limits, XFD1048576.
std::optional<CellRef> parseCellRef(std::string_view name);
std::string cellName(CellRef ref);
// The letters of a column: "A" for 1, "XFD" for 16384.
std::string columnLetters(int column);

// Whether `name` has the form of a cell name but lies beyond the sheet limits ("XFE1", "A1048577").
bool isBeyondSheet(std::string_view name);

// The refusal of such a name: "单元格引用 XFE1 超出工作表范围（最大 XFD1048576）".
std::string beyondSheetText(std::string_view name);

// The number of a row from its r attribute (nullptr when it has none: the row after `lastRow`), or
// the refusal of a number beyond the sheet or the damage of one that is not a row number.
util::Result<int> placeRow(const char* r, int lastRow, const std::string& packagePath,
                           const std::string& part);

// The column of a cell of row `row` from its r attribute (nullptr when it has none: the column
// after `lastColumn`), or the refusal of a name beyond the sheet or the damage of one that is not
// a cell name of that row.
util::Result<int> placeCell(const char* r, int row, int lastColumn, const std::string& packagePath,
                            const std::string& part);

// Loads a worksheet part. Rows and cells without an explicit position get theirs written in. Rows
// and cells placed beyond the sheet limits are refused.
util::Status loadSheet(Sheet& sheet, const std::string& xml, const std::string& packagePath);

using CellRows = std::vector<std::vector<CellValue>>;
using Rows = std::vector<std::vector<std::string>>;

// All rows as read: index i is row i + 1; trailing rows and cells without text or formula are
// cut (see readCells). Refused when they would take more than maxReadBytes.
util::Result<CellRows> readSheetCells(const Sheet& sheet, const SharedStrings& strings,
                                      const CellFormats& formats, const std::string& packagePath);

// readSheetCells with the displayed texts only.
util::Result<Rows> readSheetRows(const Sheet& sheet, const SharedStrings& strings,
                                 const CellFormats& formats, const std::string& packagePath);

// forEachRow over a loaded sheet (see xlsx_workbook.h).
util::Status forEachSheetRow(
    const Sheet& sheet, const SharedStrings& strings, const CellFormats& formats,
    std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow);

// Sets a cell to a shared-string text (added to `strings` when new). Formulas removed on the way
// (the cell's own and those sharing a formula it defines) are reported by cell name, for the
// calculation chain.
std::vector<std::string> setSheetCellText(Sheet& sheet, CellRef ref, std::string_view text,
                                          SharedStrings& strings);

// setSheetCellText with the text given as the index of its shared-string entry.
std::vector<std::string> setSheetCellString(Sheet& sheet, CellRef ref, size_t index,
                                            SharedStrings& strings);

// Removes the shared formula `si` from the cells of the sheet's rows that share it (all but
// `except`, its defining cell), which keep their last value; their names are added to `removed`.
void removeSharedFormula(Sheet& sheet, const std::string& si, const pugi::xml_node& except,
                         SharedStrings& strings, std::vector<std::string>& removed);

// A cell set to a text and not yet placed in the sheet's XML: the index of its shared string.
struct WrittenCell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::uint32_t text = 0;
};

// The cells of one sheet set since it was opened, by row and column, twelve bytes a cell: the
// sheet itself is read as a stream and only rewritten when the workbook is saved.
struct WrittenCells {
  util::GrowingArray<WrittenCell> cells;  // sorted by row, then column; one entry a cell

  // Sets (or sets again) the cell at `ref`.
  void set(CellRef ref, size_t text);
  // The index of the first cell in row `row` or after it.
  size_t firstOfRow(std::uint32_t row) const;

  mutable size_t lastFound = 0;  // the last answer of firstOfRow, where the next search starts
};

}  // namespace workbook
