#pragma once

// Cell and row names: reading them, writing them, and placing the rows and cells of a sheet
// within its limits.

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace workbook::detail {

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

}  // namespace workbook::detail
