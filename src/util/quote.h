#pragma once

// Texts quoted for console lines and the run log.

#include <string>
#include <string_view>

namespace util {

// Writes `text` as a double-quoted literal with backslash escapes, the form the tool uses
// wherever it quotes a text: \" and \\ for quote and backslash; \a \b \f \n \r \t \v; \xHH for
// other control bytes, 0x7F and bytes that are not valid UTF-8; \uHHHH or \UHHHHHHHH for
// non-printable characters. Printable non-ASCII characters stand as they are.
std::string quote(std::string_view text);

}  // namespace util
