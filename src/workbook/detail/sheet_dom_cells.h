#pragma once

// Setting the cells of a worksheet loaded as a tree, and the formulas given up on the way.

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/detail/cell_ref.h"
#include "workbook/detail/shared_strings.h"
#include "workbook/detail/sheet_dom.h"

namespace workbook::detail {

// Sets a cell to a shared-string text (added to `strings` when new). Formulas removed on the way
// (the cell's own and those sharing a formula it defines) are reported by cell name, for the
// calculation chain.
std::vector<std::string> setSheetCellText(Sheet& sheet, CellRef ref, std::string_view text,
                                          SharedStrings& strings);

// setSheetCellText with the text given as the index of its shared-string entry.
std::vector<std::string> setSheetCellString(Sheet& sheet, CellRef ref, size_t index,
                                            SharedStrings& strings);

// Sets a cell to a number, given as its decimal text as the cell's XML holds it ("0.29", "-3").
std::vector<std::string> setSheetCellNumber(Sheet& sheet, CellRef ref, std::string_view number,
                                            SharedStrings& strings);

// Removes the shared formula `si` from the cells of the sheet's rows that share it (all but
// `except`, its defining cell), which keep their last value; their names are added to `removed`.
void removeSharedFormula(Sheet& sheet, const std::string& si, const pugi::xml_node& except,
                         SharedStrings& strings, std::vector<std::string>& removed);

}  // namespace workbook::detail
