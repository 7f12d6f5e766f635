#pragma once

// The sheet titles the package's extended properties list (docProps/app.xml).

#include <string>
#include <vector>

#include "util/error.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

// Lists the title of a sheet `name` added after the `worksheets` (their names, in order) in the
// package's extended properties, where they list the worksheets' titles; else they stay as they
// are.
void listSheetTitle(Workbook& wb, const std::vector<std::string>& worksheets,
                    const std::string& name);

}  // namespace workbook::detail
