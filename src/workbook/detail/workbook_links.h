#pragma once

// The workbook's relationships and content types as a part is added to the package.

#include <string>
#include <string_view>

#include "util/error.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

// Adds a relationship of the workbook to `target` (relative to the workbook part's folder) with
// the type `type`; returns its id, one above the highest rIdN.
std::string addRelationship(Workbook& wb, std::string_view type, const std::string& target);

// Adds the content-type override of `part` (the content types loaded by loadContentTypes).
void addContentTypeOverride(Workbook& wb, const std::string& part, std::string_view contentType);

}  // namespace workbook::detail
