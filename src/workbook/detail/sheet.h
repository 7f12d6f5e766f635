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
#include "workbook/cell_value.h"
#include "workbook/detail/cell_formats.h"
#include "workbook/detail/cell_ref.h"
#include "workbook/detail/shared_strings.h"

namespace workbook::detail {

struct Sheet {
  std::string part;
  pugi::xml_document doc;
  pugi::xml_node sheetData;
  std::map<int, pugi::xml_node> rows;  // by spreadsheet row number
  std::vector<ColumnStyle> columns;
  bool changed = false;
};

// Loads a worksheet part. Rows and cells without an explicit position get theirs written in. Rows
// and cells placed beyond the sheet limits are refused.
util::Status loadSheet(Sheet& sheet, const std::string& xml, const std::string& packagePath);

using CellRows = std::vector<std::vector<CellValue>>;

// All rows as read: index i is row i + 1; trailing rows and cells without text or formula are
// cut (see readCells). Refused when they would take more than maxReadBytes.
util::Result<CellRows> readSheetCells(const Sheet& sheet, const SharedStrings& strings,
                                      const CellFormats& formats, const std::string& packagePath);

// forEachRow over a loaded sheet (see xlsx_workbook.h); `hidden` tells, while onRow runs,
// whether the row handed over is hidden.
util::Status forEachSheetRow(
    const Sheet& sheet, const SharedStrings& strings, const CellFormats& formats,
    std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow,
    bool& hidden);

// Sets a cell to a shared-string text (added to `strings` when new). Formulas removed on the way
// (the cell's own and those sharing a formula it defines) are reported by cell name, for the
// calculation chain.
std::vector<std::string> setSheetCellText(Sheet& sheet, CellRef ref, std::string_view text,
                                          SharedStrings& strings);

// setSheetCellText with the text given as the index of its shared-string entry.
std::vector<std::string> setSheetCellString(Sheet& sheet, CellRef ref, size_t index,
                                            SharedStrings& strings);

// Sets a cell to a number, given as its decimal text as the cell's XML holds it ("0.29", "-3").
std::vector<std::string> setSheetCellNumber(Sheet& sheet, CellRef ref, std::string_view number,
                                            SharedStrings& strings);

// Removes the shared formula `si` from the cells of the sheet's rows that share it (all but
// `except`, its defining cell), which keep their last value; their names are added to `removed`.
void removeSharedFormula(Sheet& sheet, const std::string& si, const pugi::xml_node& except,
                         SharedStrings& strings, std::vector<std::string>& removed);

}  // namespace workbook::detail
