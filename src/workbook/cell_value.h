#pragma once

// A cell as the workbook reads it, a cell to write, and the limits on what is read and written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace workbook {

// The most memory the cells read from one sheet may take: every position from column A to a
// row's last cell, and every cell's text. Positions and texts from the shared-string table, the
// ways a small sheet could take a lot of memory, are counted before anything is read.
inline constexpr std::uint64_t maxReadBytes = 1'073'741'824;

// One cell as read.
struct CellValue {
  std::string text;              // the displayed text
  std::optional<double> number;  // the stored value of a numeric cell
  bool dateTime = false;         // its number format shows the value as a date or a time
};

// A cell that replaceRowCells writes: a text cell, or a number cell whose `text` is the number in
// decimal ("0.29", "-3", "1.5E3": an optional minus, digits, an optional fraction and exponent).
// An empty `text` leaves the cell out.
struct NewCell {
  std::string text;
  bool number = false;
};

// The most bytes a cell text keeps; longer texts are cut at a character boundary.
inline constexpr size_t maxCellTextBytes = 32767;

}  // namespace workbook
