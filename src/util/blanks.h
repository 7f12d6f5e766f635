#pragma once

// The Unicode blanks: the white-space set, and the trims of the texts the tool reads from cells.

#include <string_view>

namespace util {

// Unicode's White_Space characters: the ASCII blanks (space, \t \n \v \f \r), U+0085, the
// no-break space U+00A0, U+1680, the spaces U+2000..U+200A, the line and paragraph separators,
// U+202F, U+205F and the ideographic (full-width) space U+3000.
bool isUnicodeWhiteSpace(char32_t c);

// A blank at the ends of a cell's text: the white space, the zero-width space U+200B and the
// byte-order mark U+FEFF.
bool isBlank(char32_t c);

// `text` without blanks (isBlank) at either end. A cut or broken UTF-8 sequence is no blank.
std::string_view trimBlanks(std::string_view text);

}  // namespace util
