#pragma once

// The plain numbers people write into cells: digits, with a decimal point, nothing else.

#include <cstdint>
#include <optional>
#include <string_view>

namespace util {

// `text` (trimBlanks) read as a plain decimal number: digits with at most one decimal point,
// at least one digit ("0.29", ".5", "5.", "010"). No sign, exponent, base prefix, separator or
// unit. Nothing for any other text and for a value beyond the double range.
std::optional<double> plainDecimal(std::string_view text);

// `text` (trimBlanks) read as a plain whole number in decimal: digits, optionally followed by
// a decimal point and zeros only ("010" is 10, "5.0" is 5). Nothing for any other text and for a
// value that does not fit 64 bits.
std::optional<std::int64_t> plainWholeNumber(std::string_view text);

}  // namespace util
