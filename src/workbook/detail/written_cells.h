#pragma once

// The cells set to a text in a sheet read as a stream, kept apart until the sheet is saved.

#include <cstddef>
#include <cstdint>

#include "util/growing_array.h"
#include "workbook/detail/cell_ref.h"

namespace workbook::detail {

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

}  // namespace workbook::detail
