#pragma once

// The whole-sheet path: a worksheet part loaded as a tree, its rows read all at once or walked.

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

}  // namespace workbook::detail
