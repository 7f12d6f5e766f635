#pragma once

// How a cell's number is shown: the canonical number text and the number formats. Nothing here
// looks at the locale.

#include <optional>
#include <string>
#include <string_view>

namespace workbook::detail {

// The number format of a cell: a format id, and the format code when the workbook defines one
// for that id (custom formats).
struct NumberFormat {
  int id = 0;
  std::string code;  // "" for a built-in format
};

// The canonical text of a number: the shortest positional text that reads back as `value`; when
// that has more than 15 characters without its decimal point, the value rounded to 15
// significant digits in general notation (exponent form "1E+20" below 1E-4 and from 1E+15 on).
std::string canonicalNumberText(double value);

// Reads `text` as a plain decimal number (optional minus, digits with an optional point, an
// optional exponent); nothing for any other text or a value beyond the double range.
std::optional<double> readNumber(std::string_view text);

// Whether the format shows a number as a date, a time of day or an elapsed time.
bool showsDateOrTime(const NumberFormat& format);

// The displayed text of `value` under `format`. `text` is what the cell shows without a format
// (the canonical number text, or the cell's own text when a text cell holds a number); formats
// that keep the text unchanged return it. `date1904`: the workbook counts dates from 1904.
std::string formatNumber(double value, std::string_view text, const NumberFormat& format,
                         bool date1904);

}  // namespace workbook::detail
