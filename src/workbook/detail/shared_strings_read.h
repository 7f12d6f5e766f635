#pragma once

// Reading the shared-string table in one pass through expat.

#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "workbook/detail/package_read.h"
#include "workbook/detail/shared_strings.h"

namespace workbook::detail {

// Loads the table from the part `partName` of `package`, which outlives the table, in one pass.
// An entry's text is its <t>, or the concatenation of its rich-text runs' texts, phonetic runs
// left out, _xHHHH_ escapes decoded. Refused as a worksheet part read as a stream is: a DOCTYPE or
// entity declaration, damaged XML, the limits of streamPart.
util::Status loadSharedStrings(SharedStrings& table, const Package& package,
                               const std::string& partName);

// Loads the table from its XML text (kept, for the save).
util::Status loadSharedStrings(SharedStrings& table, const std::string& xml,
                               const std::string& packagePath, const std::string& partName);

}  // namespace workbook::detail
