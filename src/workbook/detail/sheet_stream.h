#pragma once

// A row of a worksheet part read as a stream, and its cells, as the reader hands them on.

#include <cstddef>
#include <string>
#include <vector>

namespace workbook::detail {

// One cell as the stream reads it, before shared strings and number formats.
struct StreamCell {
  int column = 0;
  std::string type;  // the t attribute
  unsigned style = 0;
  bool hasStyle = false;
  bool formula = false;
  bool hasValue = false;
  std::string value;  // the text of <v>
  bool hasInline = false;
  std::string inlineText;  // the displayed text of <is>
};

// One row as the stream reads it: its cells in the first columns asked for, in file order.
struct StreamRow {
  int number = 0;
  unsigned style = 0;
  bool customFormat = false;
  bool hidden = false;            // hidden="1": the row is not shown
  std::vector<StreamCell> cells;  // the first `count` are this row's; the rest are kept for reuse
  size_t count = 0;
};

}  // namespace workbook::detail
