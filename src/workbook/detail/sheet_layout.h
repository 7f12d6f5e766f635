#pragma once

// A worksheet's layout checked when its workbook opens, so that both readers read the same rows.

#include "util/error.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

// Refuses, with the kind sheetLayout, the first worksheet whose layout would let the whole-sheet
// read and the streamed walk read different rows.
util::Status checkSheetLayouts(const Workbook& wb);

}  // namespace workbook::detail
