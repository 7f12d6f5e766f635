#pragma once

// The columns of an order row, named once: A the unit price, B the quantity, C the item, D the
// status, E the market's reply (or why the row was not sent).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workbook/xlsx_workbook.h"

namespace orders {

struct RowColumn {
  std::size_t index;  // in the cells of a row as read, counted from 0
  char letter;        // in a cell reference
};

namespace columns {
inline constexpr RowColumn price{0, 'A'};
inline constexpr RowColumn quantity{1, 'B'};
inline constexpr RowColumn item{2, 'C'};
inline constexpr RowColumn status{3, 'D'};
inline constexpr RowColumn result{4, 'E'};
}  // namespace columns

// The columns a run reads, A to E.
inline constexpr std::size_t rowColumns = columns::result.index + 1;

// The reference of the cell of `column` in sheet row `sheetRow` (counted from 1): "D7".
inline std::string cellName(RowColumn column, std::int64_t sheetRow) {
  return std::string(1, column.letter) + std::to_string(sheetRow);
}

// The text of `column` in a row's cells as read; "" when the row ends before it.
inline std::string cellText(const std::vector<workbook::CellValue>& cells, RowColumn column) {
  return column.index < cells.size() ? cells[column.index].text : std::string();
}

}  // namespace orders
