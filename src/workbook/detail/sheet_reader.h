#pragma once

// Reading a worksheet part as a stream on the calling thread: the part inflated piece by piece
// into expat, each row handed on as soon as it has been read.

#include <functional>
#include <string>
#include <vector>

#include "util/error.h"
#include "workbook/detail/cell_formats.h"
#include "workbook/detail/package_read.h"
#include "workbook/detail/sheet_stream.h"

namespace workbook::detail {

// streamSheetRows on the calling thread alone: the part is read as the rows are handed on.
util::Status readSheetRowsHere(const Package& package, const std::string& part, int columns,
                               std::vector<ColumnStyle>& columnStyles,
                               const std::function<bool(const StreamRow& row)>& onRow);

}  // namespace workbook::detail
