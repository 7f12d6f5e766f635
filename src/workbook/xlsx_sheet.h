#pragma once

// One worksheet part in memory: its cells read, and cells set to a text.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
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

// Whether `name` has the form of a cell name but lies beyond the sheet limits ("XFE1", "A1048577").
bool isBeyondSheet(std::string_view name);

// The refusal of such a name: "单元格引用 XFE1 超出工作表范围（最大 XFD1048576）".
std::string beyondSheetText(std::string_view name);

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

}  // namespace workbook
