#pragma once

// The workbook loop: every data row of the order workbook goes to the row handler, and the
// outcome is written back into the row's status and result cells; one save after the last row.

#include <string>
#include <string_view>

#include "util/error.h"
#include "util/orders.h"

namespace workbook {

// The order workbook, looked up in the working directory.
inline constexpr std::string_view workbookFileName = "配置表.xlsx";

// The name of the processed sheet: the first sheet of the workbook, set when the workbook is
// opened and used for every read and write of the run.
extern std::string sheetName;

// Opens the workbook, hands each data row (every row after the header row) to `processRow`,
// writes status (column D) and result (column E) of each row that was not already ordered, saves
// and closes the workbook. Returns an error only when the workbook cannot be opened or its rows
// cannot be read; later failures are printed and logged.
util::Status processExcel(const util::RowHandler& processRow);

}  // namespace workbook
