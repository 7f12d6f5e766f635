#pragma once

// A worksheet part read as a stream on a reader thread of its own, its rows handed over in
// batches to the walk on the calling thread, so that the memory taken does not grow with the sheet.

#include <functional>
#include <string>
#include <vector>

#include "util/error.h"
#include "workbook/detail/cell_formats.h"
#include "workbook/detail/package_read.h"
#include "workbook/detail/sheet_stream.h"

namespace workbook::detail {

// Reads the worksheet part `part` of `package` and calls `onRow` for each row in file order with
// its cells in columns 1 to `columns`; stops without an error when `onRow` returns false. The
// sheet's column styles (read before its rows) are put into `columnStyles`. Refused as loadSheet
// refuses: rows and cells beyond the sheet limits, damaged row and cell names, a DOCTYPE or entity
// declaration, damaged XML, and the limits of streamPart.
util::Status streamSheetRows(const Package& package, const std::string& part, int columns,
                             std::vector<ColumnStyle>& columnStyles,
                             const std::function<bool(const StreamRow& row)>& onRow);

}  // namespace workbook::detail
