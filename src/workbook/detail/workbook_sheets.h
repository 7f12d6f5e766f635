#pragma once

// Adding a worksheet to a workbook, and replacing a worksheet's rows.

#include <string>
#include <vector>

#include "util/error.h"
#include "workbook/cell_value.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

// addSheet and replaceRows (see xlsx_workbook.h).
util::Status addWorksheet(Workbook& wb, const std::string& name);
util::Status replaceSheetRows(Workbook& wb, const std::string& name,
                              const std::vector<std::vector<NewCell>>& rows);

}  // namespace workbook::detail
