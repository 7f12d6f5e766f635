#pragma once

// Text-to-number conversions shared by the order rows (price, quantity) and config.txt (integer
// and float values). None of them looks at the locale; none trims blanks.

#include <cstdint>
#include <optional>
#include <string_view>

namespace util {

// Reads the whole of `text` as one floating-point literal and converts it to the nearest double:
// optional sign; decimal digits with an optional point (digits may be missing on one side) and
// an optional exponent (e/E, optional sign, digits); or 0x/0X hexadecimal mantissa with a
// mandatory p/P binary exponent; or inf/infinity (optionally signed) or nan (unsigned), in any
// letter case. An underscore may stand between two digits (or right after the 0x prefix).
// Returns nothing for any other text and for a value beyond the double range. A value too small
// for a double reads as the nearest subnormal, or as a zero of the literal's sign.
std::optional<double> parseFloatLiteral(std::string_view text);

// Reads the whole of `text` as one integer literal that fits a signed 64-bit integer: optional
// sign, then 0x/0X hex, 0b/0B binary, 0o/0O octal, a 0 followed by octal digits (octal), or
// decimal digits. An underscore may stand between two digits or right after a base prefix.
// Returns nothing for any other text and for a value out of range.
std::optional<std::int64_t> parseIntLiteral(std::string_view text);

// Removes trailing zero decimals: scanning from the end, zeros are passed over; a "." reached
// after at least one zero ends the scan and the text is cut just before it; a "." reached before
// any zero is passed over; any other character ends the scan with nothing cut.
// "5.00" -> "5", "5.5" -> "5.5", "5." -> "5.".
std::string_view cutZeroDecimals(std::string_view text);

}  // namespace util
