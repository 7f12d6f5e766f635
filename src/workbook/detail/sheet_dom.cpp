// The whole-sheet path: a worksheet part loaded as a tree, its rows read all at once or walked.

#include "workbook/detail/sheet_dom.h"

#include <algorithm>
#include <optional>

#include "util/integers.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

bool isFormulaCell(const pugi::xml_node& cell) {
  return static_cast<bool>(childNamed(cell, "f"));
}

CellValue cellValue(const pugi::xml_node& cell, const SharedStrings& strings,
                    const CellFormats& formats) {
  CellContent content;
  content.type = cell.attribute("t").value();
  content.style = cell.attribute("s").as_uint();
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
      lastColumn = std::max(lastColumn, parseCellRef(cell.attribute("r").value())->column);
      if (!isSharedStringCell(cell)) {
        continue;
      }
      auto index = util::parseDigits<unsigned>(childNamed(cell, "v").text().get());
      if (index && *index < strings.size()) {
        cost += strings.text(*index).size();
      }
    }
    cost += static_cast<std::uint64_t>(lastColumn) * sizeof(Cell);
  }
  return cost;
}

// Puts the cells of `row` in its first `columns` columns into `cells` by column, each as `read`
// gives it, and returns how many of them count: up to the last one with a text or a formula
// (cells before it without either stay as `cells` held them). `weigh(cell, value)` sees each
// value read; nothing is returned once it has returned false.
template <typename Cell, typename Read, typename Weigh>
std::optional<size_t> gatherRow(const pugi::xml_node& row, size_t columns, std::vector<Cell>& cells,
                                Read read, Weigh weigh) {
  size_t length = 0;
  for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
    if (cell.type() != pugi::node_element || localName(cell) != "c") {
      continue;
    }
    auto index = static_cast<size_t>(parseCellRef(cell.attribute("r").value())->column - 1);
    if (index >= columns) {
      continue;
    }
    Cell value = read(cell);
    if (!weigh(cell, value)) {
      return std::nullopt;
    }
    if (textOf(value).empty() && !isFormulaCell(cell)) {
      continue;
    }
    if (cells.size() <= index) {
      cells.resize(index + 1);
    }
    cells[index] = std::move(value);
    length = std::max(length, index + 1);
  }
  return length;
}

// The rows of the sheet with each cell as `read` gives it; trailing rows and cells without text
// or formula are cut. Refused when they would take more than maxReadBytes: before anything is
// read as far as readCost knows, else as soon as the other texts bring them there.
template <typename Cell, typename Read>
util::Result<std::vector<std::vector<Cell>>> collectRows(const Sheet& sheet,
                                                         const SharedStrings& strings,
                                                         const std::string& packagePath,
                                                         Read read) {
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
    const std::optional<size_t> gathered = gatherRow<Cell>(
        row, SIZE_MAX, cells, read, [&](const pugi::xml_node& cell, const Cell& value) {
          if (!isSharedStringCell(cell)) {
            cost += textOf(value).size();
          }
          return cost <= maxReadBytes;
        });
    if (!gathered) {
      return tooMuch();
    }
    const size_t length = *gathered;
    if (length == 0) {
      continue;
    }
    auto at = static_cast<size_t>(number - 1);
    if (rows.size() <= at) {
      rows.resize(at + 1);
    }
    rows[at].assign(std::make_move_iterator(cells.begin()),
                    std::make_move_iterator(cells.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  return rows;
}

}  // namespace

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
      row.append_attribute("r") = number;
    }
    lastRow = number;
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

util::Result<CellRows> readSheetCells(const Sheet& sheet, const SharedStrings& strings,
                                      const CellFormats& formats, const std::string& packagePath) {
  return collectRows<CellValue>(sheet, strings, packagePath, [&](const pugi::xml_node& cell) {
    return cellValue(cell, strings, formats);
  });
}

util::Status forEachSheetRow(
    const Sheet& sheet, const SharedStrings& strings, const CellFormats& formats,
    std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow,
    bool& hidden) {
  const std::vector<CellValue> noCells;
  std::vector<CellValue> cells;  // the row being read, reused from row to row
  size_t next = 0;               // the index of the next row onRow sees
  // onRow may add rows to the map; its iterators stay valid, and rows added after the current one
  // are reached in turn.
  for (auto it = sheet.rows.begin(); it != sheet.rows.end(); ++it) {
    const size_t length = *gatherRow<CellValue>(
        it->second, columns, cells,
        [&](const pugi::xml_node& cell) { return cellValue(cell, strings, formats); },
        [](const pugi::xml_node&, const CellValue&) { return true; });
    if (length == 0) {
      continue;
    }
    cells.resize(length);
    auto at = static_cast<size_t>(it->first - 1);
    for (; next < at; ++next) {
      if (!onRow(next, noCells)) {
        return {};
      }
    }
    next = at + 1;
    hidden = it->second.attribute("hidden").as_bool();
    const bool more = onRow(at, cells);
    hidden = false;
    if (!more) {
      return {};
    }
    for (CellValue& cell : cells) {
      cell = CellValue{};
    }
  }
  return {};
}

}  // namespace workbook::detail
