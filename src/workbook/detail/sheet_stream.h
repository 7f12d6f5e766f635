#pragma once

// A worksheet part read as a stream: the part is inflated piece by piece into an XML parser, and
// each row is handed on as soon as it has been read, so that the memory taken does not grow with
// the sheet.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "util/error.h"
#include "workbook/detail/package.h"

namespace workbook::detail {

struct ColumnStyle;
struct SharedStrings;
struct WrittenCells;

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

// Reads the worksheet part `part` of `package` and calls `onRow` for each row in file order with
// its cells in columns 1 to `columns`; stops without an error when `onRow` returns false. The
// sheet's column styles (read before its rows) are put into `columnStyles`. Refused as loadSheet
// refuses: rows and cells beyond the sheet limits, damaged row and cell names, a DOCTYPE or entity
// declaration, damaged XML, and the limits of streamPart.
util::Status streamSheetRows(const Package& package, const std::string& part, int columns,
                             std::vector<ColumnStyle>& columnStyles,
                             const std::function<bool(const StreamRow& row)>& onRow);

// streamSheetRows on the calling thread alone: the part is read as the rows are handed on.
util::Status readSheetRowsHere(const Package& package, const std::string& part, int columns,
                               std::vector<ColumnStyle>& columnStyles,
                               const std::function<bool(const StreamRow& row)>& onRow);

// The worksheet part `part` with the cells of `written` placed in it, in one pass over the part:
// its bytes are copied as they are, except the rows that get a written cell (or lose a shared
// formula whose defining cell was written), which are read, changed and written back one at a
// time, and the rows, or the sheetData, that are missing and inserted. The names of the cells whose
// formulas were removed are added to `removedFormulas`. The new part is deflated as it is made,
// so that its XML is never held whole. Refused as streamSheetRows refuses. `readWhole` says that
// streamSheetRows has read the part to its end without a fault, so that its XML is known to be
// well formed: its tags are then found without a parser.
util::Result<DeflatedPart> rewriteSheet(const Package& package, const std::string& part,
                                        const WrittenCells& written, SharedStrings& strings,
                                        std::vector<std::string>& removedFormulas, bool readWhole);

}  // namespace workbook::detail
