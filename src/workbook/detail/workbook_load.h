#pragma once

// Opening a workbook: its parts found through the relationships, its sheet list, styles and
// shared strings loaded; sheets loaded whole when they are read whole; the calculation chain.

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "workbook/detail/sheet_dom.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

// The last segment of a relationship type URI.
std::string_view typeSuffix(std::string_view type);

// "open <package>: <what>".
util::Error packageError(const Workbook& wb, const std::string& what);

// Reads and parses a part of the package.
util::Status loadPart(const Workbook& wb, pugi::xml_document& doc, const std::string& part);

// Finds the workbook part through the package's relationships.
util::Status findWorkbookPart(Workbook& wb);

// Loads the sheet list, the workbook's relationships, its number formats and its shared strings.
util::Status loadWorkbookParts(Workbook& wb);

// The sheet of that name; an error when the name is empty or names no sheet.
util::Result<const SheetEntry*> findSheet(const Workbook& wb, const std::string& name);

// The loaded worksheet of that name, with the cells written to it; nullptr for a chart or dialog
// sheet, which holds no rows.
util::Result<Sheet*> worksheetToRead(Workbook& wb, const std::string& name);

// Loads the content types, once, when they must change.
util::Status loadContentTypes(Workbook& wb);

// Removes the calculation-chain entries of `cells` (names of cells of the sheet `entry`).
util::Status removeCalcEntries(Workbook& wb, const SheetEntry& entry,
                               const std::vector<std::string>& cells);

}  // namespace workbook::detail
