/*
 * Reads worksheet XML into rows of cell texts and writes texts back into the same XML tree.
 * loadSheet comes first: it parses the part, checks or fills in the position of each row and cell,
 * and indexes the row nodes by number in the Sheet that the other functions share. The readers
 * walk that index, turn each cell into a raw text and then apply its number format, either
 * collecting everything under a memory limit or handing over one row at a time. The setters edit
 * the nodes in place, keep the index in step and mark the sheet as changed. Rows and columns count
 * from 1 in the XML and in CellRef, but from 0 in the vectors and callbacks.
 */
#include "workbook/xlsx_sheet.h"

#include <algorithm>
#include <charconv>

#include "util/ascii.h"
#include "workbook/xml_util.h"

namespace workbook {

namespace {

// Unsigned, like the result of parseUnsigned that it is compared with.
constexpr unsigned maxRows = 1048576;
// Column XFD: 24 * 676 + 6 * 26 + 4 = 16384.
constexpr int maxColumns = 16384;

// Built-in formats with a fixed rendering; a workbook's own code for one of these ids is not used.
bool isFixedBuiltin(int id) {
  return (id >= 0 && id <= 4) || (id >= 9 && id <= 11) || (id >= 14 && id <= 22) ||
         (id >= 37 && id <= 40) || (id >= 45 && id <= 49);
}

// The whole text must be digits: from_chars takes no leading space or sign for an unsigned, and
// the end check turns away "12x". An overflowing number fails too. Use `out` only after a true
// result, since "12x" leaves 12 in it.
bool parseUnsigned(std::string_view text, unsigned& out) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size() && !text.empty();
}

// For data that breaks the form of a sheet, such as row number "0"; well-formed positions that are
// merely too large go through refused() instead.
std::string damaged(const std::string& packagePath, const std::string& part,
                    const std::string& what) {
  return "open " + packagePath + ": " + part + ": damaged sheet data: " + what;
}

// A refusal of sheet data that lies beyond the sheet's limits.
std::string refused(const std::string& packagePath, const std::string& part,
                    const std::string& what) {
  return "工作簿 " + packagePath + " 中的 " + part + "：" + what + "，已拒绝读取";
}

// Counts only A to Z, so lower-case names and names with "$" have no letters here and fail as cell
// references.
size_t leadingCapitals(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') {
    ++i;
  }
  return i;
}

// Digits without a leading zero.
bool isRowNumberForm(std::string_view text) {
  return !text.empty() && text[0] != '0' &&
         std::all_of(text.begin(), text.end(), util::isAsciiDigit);
}

// A name or number from the file as an error text shows it: at most 40 characters.
std::string shownName(std::string_view name) {
  return name.size() <= 40 ? std::string(name) : std::string(name.substr(0, 40)) + "…";
}

// The message says that the row number is outside the sheet, whose last row is 1048576. The number
// stays text because it may be too long for any integer type.
std::string rowBeyondSheetText(std::string_view number) {
  return "行号 " + shownName(number) + " 超出工作表范围（最大 1048576）";
}

bool isTrue(std::string_view value) {
  return value == "1" || value == "true";
}

// Formula cells count as content even when their text is empty, so the readers don't cut them off.
bool isFormulaCell(const pugi::xml_node& cell) {
  return static_cast<bool>(childNamed(cell, "f"));
}

// The cell's text before any number format; `number` gets the value of a numeric cell.
std::string rawCellText(const CellContent& cell, const SharedStrings& strings,
                        std::optional<double>& number) {
  // An inlineStr cell without an inline text falls through to its value, if it has one, and is
  // then returned as plain text.
  std::string_view type = cell.type;
  if (type == "inlineStr" && cell.inlineText != nullptr) {
    return *cell.inlineText;
  }
  if (!cell.hasValue) {
    return {};
  }
  std::string_view value = cell.value;
  if (type == "s") {
    unsigned index = 0;
    // An index that is no number, or lies past the end of the string table, gives an empty text
    // and not an error.
    if (parseUnsigned(value, index) && index < strings.size()) {
      return std::string(strings.text(index));
    }
    return {};
  }
  if (type == "b") {
    return isTrue(value) ? "TRUE" : "FALSE";
  }
  if (type == "e" || type == "str" || type == "d" || type == "inlineStr") {
    return std::string(value);
  }
  // Reached by numeric cells, with or without a type, and by unknown types. A value that doesn't
  // read as a number is kept as it stands, and `number` stays empty.
  number = readNumber(value);
  return number ? canonicalNumberText(*number) : std::string(value);
}

CellValue cellValue(const pugi::xml_node& cell, const SharedStrings& strings,
                    const CellFormats& formats) {
  CellContent content;
  content.type = cell.attribute("t").value();
  content.style = cell.attribute("s").as_uint();
  // Declared outside the block below because content only points to it, and cellValueOf still
  // reads it at the end.
  std::string inlineText;
  if (content.type == "inlineStr") {
    if (pugi::xml_node is = childNamed(cell, "is")) {
      inlineText = stringItemText(is);
      content.inlineText = &inlineText;
    }
  }
  if (pugi::xml_node v = childNamed(cell, "v")) {
    content.hasValue = true;
    content.value = v.text().get();
  }
  return cellValueOf(content, strings, formats);
}

// These two overloads let collectRows measure and test a cell's text whether it collects strings
// or CellValues.
const std::string& textOf(const std::string& text) {
  return text;
}
const std::string& textOf(const CellValue& cell) {
  return cell.text;
}

bool isSharedStringCell(const pugi::xml_node& cell) {
  return std::string_view(cell.attribute("t").value()) == "s";
}

// What the sheet's rows take once read as Cells, as far as it is known before reading: a list for
// every row up to the last, a Cell for every position up to a row's last cell, and the text of
// every cell that refers to a shared string (the ways a small sheet could take a lot of memory).
template <typename Cell>
std::uint64_t readCost(const Sheet& sheet, const SharedStrings& strings) {
  // Counted in 64 bits. One cell in XFD1 already costs 16384 Cells, and a text of 1000 bytes that
  // 5000 cells refer to costs 5,000,000 bytes, because each cell gets its own copy.
  std::uint64_t cost = 0;
  if (!sheet.rows.empty()) {
    cost += static_cast<std::uint64_t>(sheet.rows.rbegin()->first) * sizeof(std::vector<Cell>);
  }
  for (const auto& [number, row] : sheet.rows) {
    int lastColumn = 0;
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (cell.type() != pugi::node_element || localName(cell) != "c") {
        continue;
      }
      // The reference is dereferenced unchecked here and in the other walks: loadSheet has failed
      // on any name that doesn't parse and has named the cells that had none.
      lastColumn = std::max(lastColumn, parseCellRef(cell.attribute("r").value())->column);
      unsigned index = 0;
      if (isSharedStringCell(cell) && parseUnsigned(childNamed(cell, "v").text().get(), index) &&
          index < strings.size()) {
        cost += strings.text(index).size();
      }
    }
    cost += static_cast<std::uint64_t>(lastColumn) * sizeof(Cell);
  }
  return cost;
}

// The rows of the sheet with each cell as `read` gives it; trailing rows and cells without text
// or formula are cut. Refused when they would take more than maxReadBytes: before anything is
// read as far as readCost knows, else as soon as the other texts bring them there.
template <typename Cell, typename Read>
util::Result<std::vector<std::vector<Cell>>> collectRows(const Sheet& sheet,
                                                         const SharedStrings& strings,
                                                         const std::string& packagePath,
                                                         Read read) {
  // A running total: it starts with what the sheet's shape and shared strings need and grows by
  // the other texts as they are read.
  std::uint64_t cost = readCost<Cell>(sheet, strings);
  auto tooMuch = [&] {
    return util::makeError(
        "工作簿 " + packagePath + " 中的 " + sheet.part +
        "：读出的单元格将占用超过 1 GiB 内存（单元格过多或文字过长），已拒绝读取");
  };
  if (cost > maxReadBytes) {
    return tooMuch();
  }
  std::vector<std::vector<Cell>> rows;
  std::vector<Cell> cells;  // the row being read; each row keeps only the cells it needs
  for (const auto& [number, row] : sheet.rows) {
    cells.clear();
    size_t length = 0;  // up to the last cell with a text or a formula
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (cell.type() != pugi::node_element || localName(cell) != "c") {
        continue;
      }
      auto ref = parseCellRef(cell.attribute("r").value());
      auto index = static_cast<size_t>(ref->column - 1);
      Cell value = read(cell);
      // Shared strings are already in the total from readCost; adding them here would count them
      // twice.
      if (!isSharedStringCell(cell)) {
        cost += textOf(value).size();
        if (cost > maxReadBytes) {
          return tooMuch();
        }
      }
      // A cell that carries only a style is dropped here, so it neither lengthens its row nor
      // keeps the row alive.
      if (textOf(value).empty() && !isFormulaCell(cell)) {
        continue;
      }
      if (cells.size() <= index) {
        cells.resize(index + 1);
      }
      cells[index] = std::move(value);
      length = std::max(length, index + 1);
    }
    if (length == 0) {
      continue;
    }
    // The index is in row order, so each row lands past the rows stored so far, and the gaps
    // become empty lists. If C3 is the only cell with text, the result has three rows: two empty
    // ones and one with two empty cells before the text.
    auto at = static_cast<size_t>(number - 1);
    if (rows.size() <= at) {
      rows.resize(at + 1);
    }
    rows[at].assign(std::make_move_iterator(cells.begin()),
                    std::make_move_iterator(cells.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  return rows;
}

// An empty `before` means there is nothing to stand in front of, so the element goes to the end of
// the parent.
pugi::xml_node newElementBefore(pugi::xml_node parent, pugi::xml_node before,
                                const std::string& name) {
  return before ? parent.insert_child_before(name.c_str(), before)
                : parent.append_child(name.c_str());
}

// Removes the child elements with these local names.
void removeChildren(pugi::xml_node cell, std::initializer_list<std::string_view> locals) {
  for (pugi::xml_node child = cell.first_child(); child;) {
    // Taken before the removal, because a removed node can no longer lead to its sibling.
    pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_element &&
        std::find(locals.begin(), locals.end(), localName(child)) != locals.end()) {
      cell.remove_child(child);
    }
    child = next;
  }
}

// Makes `cell` hold the shared string `index`, keeping its other content (extLst) after it.
void storeSharedString(pugi::xml_node cell, size_t index, const std::string& prefix) {
  removeChildren(cell, {"f", "v", "is"});
  cell.remove_attribute("cm");  // cell and value metadata belong to the old content
  cell.remove_attribute("vm");
  if (cell.attribute("t")) {
    cell.attribute("t").set_value("s");
  } else {
    cell.append_attribute("t") = "s";
  }
  // The old value is gone by now, so the first child is whatever content was kept, and the new
  // value goes in front of it.
  pugi::xml_node v = newElementBefore(cell, cell.first_child(), prefix + "v");
  v.text().set(std::to_string(index).c_str());
}

}  // namespace

// Works in two steps: the raw text by cell type, then the number format on top. `number` is set
// for numeric cells only, so a caller can tell the number 12 from the string "12" even though both
// may be formatted.
CellValue cellValueOf(const CellContent& cell, const SharedStrings& strings,
                      const CellFormats& formats) {
  CellValue out;
  out.text = rawCellText(cell, strings, out.number);
  std::string_view type = cell.type;
  // Booleans, errors and cells of type "d" keep their raw text whatever their style says.
  bool numberLike = out.number || type == "s" || type == "inlineStr" || type == "str";
  if (out.text.empty() || !numberLike) {
    return out;
  }
  NumberFormat format = formats.formatOf(cell.style);
  // With format 0 and no code there is nothing to apply, and the raw text is the result.
  if (format.id == 0 && format.code.empty()) {
    return out;
  }
  // Read again from the text, because string cells have no `number`. A string such as "abc" stops
  // here and stays unformatted.
  auto value = readNumber(out.text);
  if (!value) {
    return out;
  }
  out.dateTime = showsDateOrTime(format);
  out.text = formatNumber(*value, out.text, format, formats.date1904);
  return out;
}

// Goes from the cell's style index to a format id, and from there to the workbook's code for that
// id. A style past the end of the list gives a default NumberFormat. The code stays empty for
// fixed built-in ids and for ids the workbook doesn't define.
NumberFormat CellFormats::formatOf(unsigned style) const {
  if (style >= styleFormatIds.size()) {
    return {};
  }
  int id = styleFormatIds[style];
  if (isFixedBuiltin(id)) {
    return NumberFormat{id, ""};
  }
  if (auto it = codes.find(id); it != codes.end()) {
    return NumberFormat{id, it->second};
  }
  return NumberFormat{id, ""};
}

// Takes plain references such as "AB12" only, and returns nothing for any other form or for a
// position outside the sheet. The row digits may not start with 0, so row 0 can't come out.
std::optional<CellRef> parseCellRef(std::string_view name) {
  std::string_view letters = name.substr(0, leadingCapitals(name));
  std::string_view digits = name.substr(letters.size());
  if (letters.empty() || letters.size() > 3 || !isRowNumberForm(digits)) {
    return std::nullopt;
  }
  int column = 0;
  for (char c : letters) {
    // Base 26 with digits 1 to 26: "AB" gives 1 * 26 + 2 = 28. Three letters reach at most 18278,
    // so the int can't overflow, and the check below turns away XFE to ZZZ.
    column = column * 26 + (c - 'A' + 1);
  }
  unsigned row = 0;
  if (column > maxColumns || !parseUnsigned(digits, row) || row > maxRows) {
    return std::nullopt;
  }
  return CellRef{column, static_cast<int>(row)};
}

// Tells a well-formed name that is too large from a malformed one: true for "XFE1" and "A1048577",
// false for "A0", "a1" and "A1".
bool isBeyondSheet(std::string_view name) {
  size_t letters = leadingCapitals(name);
  return letters > 0 && isRowNumberForm(name.substr(letters)) && !parseCellRef(name);
}

// The message says that the cell reference is outside the sheet, whose last cell is XFD1048576.
std::string beyondSheetText(std::string_view name) {
  return "单元格引用 " + shownName(name) + " 超出工作表范围（最大 XFD1048576）";
}

std::string columnLetters(int column) {
  std::string letters;
  // The reverse of parseCellRef. The digits run from 1 to 26, hence the c - 1: 28 gives B from 27
  // % 26 = 1, then c = 27 / 26 = 1 gives A, so "AB". A column of 0 or less gives an empty text.
  for (int c = column; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return letters;
}

std::string cellName(CellRef ref) {
  return columnLetters(ref.column) + std::to_string(ref.row);
}

// Returns the row's number: its own `r` if it has one, else one more than the row before it in the
// file. A given number isn't compared with lastRow, so rows may come out of order; after rows 5
// and 2, a row without a number becomes 3.
util::Result<int> placeRow(const char* r, int lastRow, const std::string& packagePath,
                           const std::string& part) {
  if (r != nullptr) {
    unsigned value = 0;
    // The form is checked before the size so that the two errors stay apart: "0" and "x" are
    // damage, while 1048577 or a number too long for an unsigned is beyond the sheet.
    if (!isRowNumberForm(r)) {
      return util::makeError(
          damaged(packagePath, part, "bad row number \"" + std::string(r) + "\""));
    }
    if (!parseUnsigned(r, value) || value > maxRows) {
      return util::makeError(refused(packagePath, part, rowBeyondSheetText(r)));
    }
    return static_cast<int>(value);
  }
  if (lastRow + 1 > static_cast<int>(maxRows)) {
    return util::makeError(
        refused(packagePath, part, rowBeyondSheetText(std::to_string(lastRow + 1))));
  }
  return lastRow + 1;
}

// The counterpart of placeRow for a cell: its own name decides the column, else it follows the
// cell before it. Cells may be out of order within their row.
util::Result<int> placeCell(const char* r, int row, int lastColumn, const std::string& packagePath,
                            const std::string& part) {
  if (r != nullptr) {
    auto ref = parseCellRef(r);
    if (!ref && isBeyondSheet(r)) {
      return util::makeError(refused(packagePath, part, beyondSheetText(r)));
    }
    // A cell must name the row it stands in: "B3" inside row 4 counts as damage.
    if (!ref || ref->row != row) {
      return util::makeError(
          damaged(packagePath, part, "bad cell name \"" + std::string(r) + "\""));
    }
    return ref->column;
  }
  if (lastColumn + 1 > maxColumns) {
    return util::makeError(
        refused(packagePath, part, beyondSheetText(cellName(CellRef{lastColumn + 1, row}))));
  }
  return lastColumn + 1;
}

// On failure the sheet may be partly filled, since the walk stops at the first bad row or cell.
// The index holds handles into sheet.doc, so it is of use only as long as that document is.
util::Status loadSheet(Sheet& sheet, const std::string& xml, const std::string& packagePath) {
  if (auto st = parsePart(sheet.doc, xml, packagePath, sheet.part); !st) {
    return st;
  }
  pugi::xml_node root = sheet.doc.document_element();
  sheet.sheetData = childNamed(root, "sheetData");
  if (pugi::xml_node cols = childNamed(root, "cols")) {
    for (pugi::xml_node col = cols.first_child(); col; col = col.next_sibling()) {
      if (col.type() == pugi::node_element && localName(col) == "col") {
        sheet.columns.push_back(ColumnStyle{col.attribute("min").as_int(),
                                            col.attribute("max").as_int(),
                                            col.attribute("style").as_uint()});
      }
    }
  }
  // A worksheet without sheetData loads as an empty sheet; setSheetCellString creates the element
  // when the first text is written.
  if (!sheet.sheetData) {
    return {};
  }
  int lastRow = 0;
  for (pugi::xml_node row = sheet.sheetData.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element || localName(row) != "row") {
      continue;
    }
    pugi::xml_attribute r = row.attribute("r");
    auto placed = placeRow(r ? r.value() : nullptr, lastRow, packagePath, sheet.part);
    if (!placed) {
      return placed.error();
    }
    int number = *placed;
    if (!r) {
      // The number goes into the tree as well, so that it stays right when rows are later inserted
      // in front of this one.
      row.append_attribute("r") = number;
    }
    lastRow = number;
    // emplace doesn't replace an entry: if a row number occurs twice, the index keeps the first
    // row.
    sheet.rows.emplace(number, row);
    int lastColumn = 0;
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (cell.type() != pugi::node_element || localName(cell) != "c") {
        continue;
      }
      pugi::xml_attribute cr = cell.attribute("r");
      auto column =
          placeCell(cr ? cr.value() : nullptr, number, lastColumn, packagePath, sheet.part);
      if (!column) {
        return column.error();
      }
      lastColumn = *column;
      if (!cr) {
        cell.append_attribute("r") = cellName(CellRef{lastColumn, number}).c_str();
      }
    }
  }
  return {};
}

// Keeps number, text and date flag of each cell; readSheetRows goes the same way but keeps the
// text alone, which changes the size of a Cell in the memory estimate.
util::Result<CellRows> readSheetCells(const Sheet& sheet, const SharedStrings& strings,
                                      const CellFormats& formats, const std::string& packagePath) {
  return collectRows<CellValue>(sheet, strings, packagePath, [&](const pugi::xml_node& cell) {
    return cellValue(cell, strings, formats);
  });
}

util::Result<Rows> readSheetRows(const Sheet& sheet, const SharedStrings& strings,
                                 const CellFormats& formats, const std::string& packagePath) {
  return collectRows<std::string>(sheet, strings, packagePath, [&](const pugi::xml_node& cell) {
    return cellValue(cell, strings, formats).text;
  });
}

// Calls onRow for each row index from 0 up to the last row with content, with an empty list for
// rows that have none. With content in rows 2 and 5 only, it sees 0 to 4, and cells at 1 and 4.
// Returning false ends the walk early, which is still a success. Only one row is held at a time,
// so there is no memory limit here.
util::Status forEachSheetRow(
    const Sheet& sheet, const SharedStrings& strings, const CellFormats& formats,
    std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow) {
  const std::vector<CellValue> noCells;
  std::vector<CellValue> cells;  // the row being read, reused from row to row
  size_t next = 0;               // the index of the next row onRow sees
  // onRow may add rows to the map; its iterators stay valid, and rows added after the current one
  // are reached in turn.
  for (auto it = sheet.rows.begin(); it != sheet.rows.end(); ++it) {
    const pugi::xml_node row = it->second;
    size_t length = 0;  // up to the last cell with a text or a formula
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (cell.type() != pugi::node_element || localName(cell) != "c") {
        continue;
      }
      auto index = static_cast<size_t>(parseCellRef(cell.attribute("r").value())->column - 1);
      // Columns past the caller's limit are skipped before their value is read, and a row with
      // content only there counts as empty.
      if (index >= columns) {
        continue;
      }
      CellValue value = cellValue(cell, strings, formats);
      if (value.text.empty() && !isFormulaCell(cell)) {
        continue;
      }
      if (cells.size() <= index) {
        cells.resize(index + 1);
      }
      cells[index] = std::move(value);
      length = std::max(length, index + 1);
    }
    if (length == 0) {
      continue;
    }
    // The buffer may still be as long as an earlier, wider row; this cuts it to the current one.
    cells.resize(length);
    auto at = static_cast<size_t>(it->first - 1);
    // Catches up on the rows without content between the last reported one and this one.
    for (; next < at; ++next) {
      if (!onRow(next, noCells)) {
        return {};
      }
    }
    next = at + 1;
    if (!onRow(at, cells)) {
      return {};
    }
    for (CellValue& cell : cells) {
      // Emptied but not removed, so the buffer is reused; without this, texts would show up again
      // in later rows that have no cell in that column.
      cell = CellValue{};
    }
  }
  return {};
}

// The text is turned into an entry of the shared string table first, since cells are written as
// references to it. Returns the names of the cells that lost a formula.
std::vector<std::string> setSheetCellText(Sheet& sheet, CellRef ref, std::string_view text,
                                          SharedStrings& strings) {
  return setSheetCellString(sheet, ref, sharedStringIndex(strings, text, false), strings);
}

// Keeps the list sorted by row, then column, with one entry per position; firstOfRow relies on
// that order. Writing a position again replaces its text index.
void WrittenCells::set(CellRef ref, size_t text) {
  WrittenCell cell{static_cast<std::uint32_t>(ref.row), static_cast<std::uint32_t>(ref.column),
                   static_cast<std::uint32_t>(text)};
  auto before = [](const WrittenCell& a, const WrittenCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  // Cells are mostly written in order: they go at the end.
  if (cells.empty() || before(cells.back(), cell)) {
    cells.push_back(cell);
    return;
  }
  // Reached by a cell that belongs before the end or is equal to the last one. An insertion here
  // moves all the entries after it.
  auto at = std::lower_bound(cells.begin(), cells.end(), cell, before);
  if (at != cells.end() && at->row == cell.row && at->column == cell.column) {
    at->text = cell.text;
  } else {
    cells.insert(at, cell);
  }
}

// Returns the index of the first cell in this row or a later one, or the size of the list if there
// is none. The caller must therefore check that the cell found is in the row it asked for.
size_t WrittenCells::firstOfRow(std::uint32_t row) const {
  // Rows are mostly asked for in order: a few steps on from the last answer find the next one.
  size_t at = std::min(lastFound, cells.size());
  // If the cell before the last answer lies in a lower row, so do all the ones before it, and the
  // result can't be earlier than `at`. This also holds after insertions, because the entry is
  // checked afresh. Otherwise, or if eight steps don't reach the row, the binary search below
  // covers the whole list.
  if (at == 0 || cells[at - 1].row < row) {
    for (int steps = 0; steps < 8 && at < cells.size() && cells[at].row < row; ++steps) {
      ++at;
    }
    if (at == cells.size() || cells[at].row >= row) {
      lastFound = at;
      return at;
    }
  }
  auto found = std::lower_bound(cells.begin(), cells.end(), row,
                                [](const WrittenCell& a, std::uint32_t r) { return a.row < r; });
  lastFound = static_cast<size_t>(found - cells.begin());
  return lastFound;
}

// Takes the formula from each other cell with the shared index `si` and adds its name to
// `removed`. Cells that follow a shared formula depend on its defining cell, so they can't keep
// theirs once that one is overwritten. `except` is the defining cell itself, which the caller
// handles.
void removeSharedFormula(Sheet& sheet, const std::string& si, const pugi::xml_node& except,
                         SharedStrings& strings, std::vector<std::string>& removed) {
  std::string prefix = prefixOf(sheet.doc.document_element());
  for (auto& [number, other] : sheet.rows) {
    for (pugi::xml_node c = other.first_child(); c; c = c.next_sibling()) {
      pugi::xml_node g = childNamed(c, "f");
      if (c == except || !g || std::string_view(g.attribute("t").value()) != "shared" ||
          si != g.attribute("si").value()) {
        continue;
      }
      c.remove_child(g);
      removed.push_back(c.attribute("r").value());
      // Type "str" marks the text result of a formula. With the formula gone, the text is stored
      // as a shared string, or the type is dropped if there is no value. Numbers, booleans and
      // errors keep type and value as they are.
      if (std::string_view(c.attribute("t").value()) == "str") {
        pugi::xml_node v = childNamed(c, "v");
        std::string value = v ? v.text().get() : "";
        if (v) {
          storeSharedString(c, sharedStringIndex(strings, value, true), prefix);
        } else {
          c.remove_attribute("t");
        }
      }
    }
  }
}

// Finds or creates the sheetData, row and cell in turn, then replaces the cell's content. `index`
// must be an entry of the shared string table. Returns the cells whose formulas were removed: this
// one and, if it defined a shared formula, those that shared it.
std::vector<std::string> setSheetCellString(Sheet& sheet, CellRef ref, size_t index,
                                            SharedStrings& strings) {
  std::vector<std::string> removedFormulas;
  pugi::xml_node root = sheet.doc.document_element();
  std::string prefix = prefixOf(root);
  if (!sheet.sheetData) {
    // Every worksheet has its sheetData after the sheet's formatting elements.
    pugi::xml_node before;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      std::string_view name = localName(child);
      if (child.type() == pugi::node_element && name != "sheetPr" && name != "dimension" &&
          name != "sheetViews" && name != "sheetFormatPr" && name != "cols") {
        before = child;
        break;
      }
    }
    sheet.sheetData = newElementBefore(root, before, prefix + "sheetData");
  }
  sheet.changed = true;

  pugi::xml_node row;
  if (auto it = sheet.rows.find(ref.row); it != sheet.rows.end()) {
    row = it->second;
  } else {
    // The row isn't in the index, so this is the first row with a higher number; standing before
    // it keeps the rows in ascending order.
    auto next = sheet.rows.upper_bound(ref.row);
    row = newElementBefore(sheet.sheetData,
                           next == sheet.rows.end() ? pugi::xml_node() : next->second,
                           prefix + "row");
    row.append_attribute("r") = ref.row;
    sheet.rows.emplace(ref.row, row);
  }

  pugi::xml_node cell;
  pugi::xml_node before;
  for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || localName(c) != "c") {
      continue;
    }
    // The cell itself wherever it stands (cells out of order occur); a new one goes before the
    // first cell after it.
    int column = parseCellRef(c.attribute("r").value())->column;
    if (column == ref.column) {
      cell = c;
      break;
    }
    if (column > ref.column && !before) {
      before = c;
    }
  }
  if (!cell) {
    cell = newElementBefore(row, before, prefix + "c");
    cell.append_attribute("r") = cellName(ref).c_str();
  }

  // A cell without a style of its own takes over the one that applied to its empty place: the
  // row's if it is marked as custom, else that of the first column range holding it. For column 3,
  // a range with min 2 and max 5 matches. Style 0 is not written.
  if (!cell.attribute("s")) {
    unsigned style = 0;
    if (row.attribute("s") && isTrue(row.attribute("customFormat").value())) {
      style = row.attribute("s").as_uint();
    } else {
      for (const ColumnStyle& col : sheet.columns) {
        if (col.min <= ref.column && ref.column <= col.max) {
          style = col.style;
          break;
        }
      }
    }
    if (style != 0) {
      // Attribute order as spreadsheet programs write it: r, s, t.
      cell.insert_attribute_after("s", cell.attribute("r")) = style;
    }
  }

  // Must come before storeSharedString, which deletes the formula and with it the shared index
  // needed here.
  if (pugi::xml_node f = childNamed(cell, "f")) {
    removedFormulas.push_back(cellName(ref));
    if (std::string_view(f.attribute("t").value()) == "shared" && f.attribute("ref")) {
      // The defining cell of a shared formula: every cell sharing it keeps its last value.
      removeSharedFormula(sheet, f.attribute("si").value(), cell, strings, removedFormulas);
    }
  }

  // Counts a new reference only if the cell wasn't a shared string before; swapping one string for
  // another leaves the number of references the same. Checked before the store, which sets the
  // type to "s".
  if (std::string_view(cell.attribute("t").value()) != "s") {
    countSharedStringReference(strings);
  }
  storeSharedString(cell, index, prefix);
  return removedFormulas;
}

}  // namespace workbook
