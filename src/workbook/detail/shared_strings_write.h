#pragma once

// Writing the shared-string table back for a save.

#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "workbook/detail/shared_strings.h"

namespace workbook::detail {

// The table's XML as saved, handed to `sink` in pieces: the part as loaded with its counts set
// and the entries added since before its extension list (written from their texts, never held as
// XML whole). An error when the part cannot be read again.
util::Status writeSharedStrings(const SharedStrings& table,
                                const std::function<void(std::string_view)>& sink);

// writeSharedStrings into one text ("" when the part cannot be read again).
std::string serializeSharedStrings(const SharedStrings& table);

}  // namespace workbook::detail
