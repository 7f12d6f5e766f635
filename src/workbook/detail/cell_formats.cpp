#include "workbook/detail/cell_formats.h"

#include "util/integers.h"
#include "workbook/detail/cell_ref.h"

namespace workbook::detail {

namespace {

// Built-in formats with a fixed rendering; a workbook's own code for one of these ids is not used.
bool isFixedBuiltin(int id) {
  return (id >= 0 && id <= 4) || (id >= 9 && id <= 11) || (id >= 14 && id <= 22) ||
         (id >= 37 && id <= 40) || (id >= 45 && id <= 49);
}

// The cell's text before any number format; `number` gets the value of a numeric cell.
std::string rawCellText(const CellContent& cell, const SharedStrings& strings,
                        std::optional<double>& number) {
  std::string_view type = cell.type;
  if (type == "inlineStr" && cell.inlineText != nullptr) {
    return *cell.inlineText;
  }
  if (!cell.hasValue) {
    return {};
  }
  std::string_view value = cell.value;
  if (type == "s") {
    if (auto index = util::parseDigits<unsigned>(value); index && *index < strings.size()) {
      return std::string(strings.text(*index));
    }
    return {};
  }
  if (type == "b") {
    return isTrue(value) ? "TRUE" : "FALSE";
  }
  if (type == "e" || type == "str" || type == "d" || type == "inlineStr") {
    return std::string(value);
  }
  number = readNumber(value);
  return number ? canonicalNumberText(*number) : std::string(value);
}

}  // namespace

bool isTrue(std::string_view value) {
  return value == "1" || value == "true";
}

CellValue cellValueOf(const CellContent& cell, const SharedStrings& strings,
                      const CellFormats& formats) {
  CellValue out;
  out.text = rawCellText(cell, strings, out.number);
  std::string_view type = cell.type;
  bool numberLike = out.number || type == "s" || type == "inlineStr" || type == "str";
  if (out.text.empty() || !numberLike) {
    return out;
  }
  NumberFormat format = formats.formatOf(cell.style);
  if (format.id == 0 && format.code.empty()) {
    return out;
  }
  // Reads the text, not out.number, because text cells have no number. A stored
  // 0.30000000000000004 is thus formatted from its canonical text "0.3", while out.number keeps
  // the stored value.
  auto value = readNumber(out.text);
  if (!value) {
    return out;
  }
  out.dateTime = showsDateOrTime(format);
  out.text = formatNumber(*value, out.text, format, formats.date1904);
  return out;
}

unsigned columnStyleOf(const std::vector<ColumnStyle>& columns, int column) {
  for (const ColumnStyle& col : columns) {
    if (col.min <= column && column <= col.max) {
      return col.style;
    }
  }
  return 0;
}

NumberFormat CellFormats::formatOf(unsigned style) const {
  if (style >= styleFormatIds.size()) {
    return {};
  }
  int id = styleFormatIds[style];
  // Dropping the code makes formatNumber choose by id; with a code present it would look at the
  // code alone.
  if (isFixedBuiltin(id)) {
    return NumberFormat{id, ""};
  }
  if (auto it = codes.find(id); it != codes.end()) {
    return NumberFormat{id, it->second};
  }
  return NumberFormat{id, ""};
}

}  // namespace workbook::detail
