#include "workbook/detail/written_cells.h"

#include <algorithm>

namespace workbook::detail {

void WrittenCells::set(CellRef ref, size_t text) {
  WrittenCell cell{static_cast<std::uint32_t>(ref.row), static_cast<std::uint32_t>(ref.column),
                   static_cast<std::uint32_t>(text)};
  auto before = [](const WrittenCell& a, const WrittenCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  // Cells are mostly written in order: they go at the end.
  if (cells.empty() || before(cells.back(), cell)) {
    cells.push_back(cell);
    return;
  }
  auto at = std::lower_bound(cells.begin(), cells.end(), cell, before);
  if (at != cells.end() && at->row == cell.row && at->column == cell.column) {
    at->text = cell.text;
  } else {
    cells.insert(at, cell);
  }
}

size_t WrittenCells::firstOfRow(std::uint32_t row) const {
  // Rows are mostly asked for in order: a few steps on from the last answer find the next one.
  size_t at = std::min(lastFound, cells.size());
  if (at == 0 || cells[at - 1].row < row) {
    for (int steps = 0; steps < 8 && at < cells.size() && cells[at].row < row; ++steps) {
      ++at;
    }
    if (at == cells.size() || cells[at].row >= row) {
      lastFound = at;
      return at;
    }
  }
  auto found = std::lower_bound(cells.begin(), cells.end(), row,
                                [](const WrittenCell& a, std::uint32_t r) { return a.row < r; });
  lastFound = static_cast<size_t>(found - cells.begin());
  return lastFound;
}

}  // namespace workbook::detail
