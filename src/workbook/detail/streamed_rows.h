#pragma once

// forEachRow over a sheet read as a stream, the cells written to it shown over what it holds.

#include <cstddef>
#include <functional>
#include <vector>

#include "util/error.h"
#include "workbook/cell_value.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

// forEachRow over a sheet that is not loaded: its part is read as a stream, and the cells written
// to it are shown over what the part holds.
util::Status forEachStreamedRow(
    Workbook& wb, const SheetEntry& entry, std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow);

}  // namespace workbook::detail
