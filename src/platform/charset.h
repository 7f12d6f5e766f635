#pragma once

// Conversion of text in a legacy character set to UTF-8 (iconv on POSIX, code pages on Windows).

#include <string>
#include <string_view>

#include "util/error.h"

namespace platform {

// Converts `bytes` from the character set `charset` to UTF-8; a byte sequence the set does not
// define becomes U+FFFD. `charset` is one of the canonical names: "GBK", "GB18030", "BIG5",
// "SHIFT_JIS", "EUC-JP", "ISO-2022-JP", "EUC-KR", "KOI8-R", "KOI8-U", "IBM866", "MACINTOSH",
// "WINDOWS-874", "WINDOWS-1250" to "WINDOWS-1258", "ISO-8859-2" to "ISO-8859-16" (not 12).
// Error text: "unsupported charset <name>" or the system's reason.
util::Result<std::string> convertToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace platform
