#pragma once

// What a save writes: the sheets written, the shared strings, the calculation chain, the
// relationships and content types of parts added or dropped.

#include "util/error.h"
#include "workbook/detail/package_rebuild.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

// The package as a save writes it: the sheets written, the shared strings, the calculation chain,
// relationships and content types that changed; every other part as it was.
util::Result<NewPackage> buildPackage(Workbook& wb);

}  // namespace workbook::detail
