#pragma once

// What a cell shows: its content as read, through the shared strings and the number format of its
// style.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/cell_value.h"
#include "workbook/detail/number_format.h"
#include "workbook/detail/shared_strings.h"

namespace workbook::detail {

// The number formats of the workbook's cell styles.
struct CellFormats {
  std::vector<int> styleFormatIds;   // cellXfs entry -> numFmtId
  std::map<int, std::string> codes;  // numFmtId -> format code, for the workbook's own formats
  bool date1904 = false;

  NumberFormat formatOf(unsigned style) const;
};

// What a cell holds, as read from the file, before shared strings and number formats.
struct CellContent {
  std::string_view type;  // the t attribute
  unsigned style = 0;
  bool hasValue = false;
  std::string_view value;                   // the text of <v>
  const std::string* inlineText = nullptr;  // the displayed text of <is>, when it has one
};

// Whether a boolean value or attribute is true ("1" or "true").
bool isTrue(std::string_view value);

// The cell as readCells shows it.
CellValue cellValueOf(const CellContent& cell, const SharedStrings& strings,
                      const CellFormats& formats);

struct ColumnStyle {
  int min = 0, max = 0;
  unsigned style = 0;
};

// The style the first column style naming `column` gives it (0 when none does).
unsigned columnStyleOf(const std::vector<ColumnStyle>& columns, int column);

}  // namespace workbook::detail
