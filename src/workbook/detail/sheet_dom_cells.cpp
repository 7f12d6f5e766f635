// Setting the cells of a worksheet loaded as a tree, and the formulas given up on the way.

#include "workbook/detail/sheet_dom_cells.h"

#include <algorithm>

#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

pugi::xml_node newElementBefore(pugi::xml_node parent, pugi::xml_node before,
                                const std::string& name) {
  return before ? parent.insert_child_before(name.c_str(), before)
                : parent.append_child(name.c_str());
}

// Removes the child elements with these local names.
void removeChildren(pugi::xml_node cell, std::initializer_list<std::string_view> locals) {
  for (pugi::xml_node child = cell.first_child(); child;) {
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
  pugi::xml_node v = newElementBefore(cell, cell.first_child(), prefix + "v");
  v.text().set(std::to_string(index).c_str());
}

}  // namespace

std::vector<std::string> setSheetCellText(Sheet& sheet, CellRef ref, std::string_view text,
                                          SharedStrings& strings) {
  return setSheetCellString(sheet, ref, sharedStringIndex(strings, text, false), strings);
}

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

namespace {

// The cell `ref` of the sheet, made where it is missing (with the style of its row or column),
// its formula given up (the cells that lose theirs with it are added to `removedFormulas`).
pugi::xml_node cellToSet(Sheet& sheet, CellRef ref, SharedStrings& strings,
                         std::vector<std::string>& removedFormulas) {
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

  if (!cell.attribute("s")) {
    unsigned style = 0;
    if (row.attribute("s") && isTrue(row.attribute("customFormat").value())) {
      style = row.attribute("s").as_uint();
    } else {
      style = columnStyleOf(sheet.columns, ref.column);
    }
    if (style != 0) {
      // Attribute order as spreadsheet programs write it: r, s, t.
      cell.insert_attribute_after("s", cell.attribute("r")) = style;
    }
  }

  if (pugi::xml_node f = childNamed(cell, "f")) {
    removedFormulas.push_back(cellName(ref));
    if (std::string_view(f.attribute("t").value()) == "shared" && f.attribute("ref")) {
      // The defining cell of a shared formula: every cell sharing it keeps its last value.
      removeSharedFormula(sheet, f.attribute("si").value(), cell, strings, removedFormulas);
    }
  }
  return cell;
}

}  // namespace

std::vector<std::string> setSheetCellString(Sheet& sheet, CellRef ref, size_t index,
                                            SharedStrings& strings) {
  std::vector<std::string> removedFormulas;
  pugi::xml_node cell = cellToSet(sheet, ref, strings, removedFormulas);
  const std::string prefix = prefixOf(sheet.doc.document_element());
  if (std::string_view(cell.attribute("t").value()) != "s") {
    countSharedStringReference(strings);
  }
  storeSharedString(cell, index, prefix);
  return removedFormulas;
}

std::vector<std::string> setSheetCellNumber(Sheet& sheet, CellRef ref, std::string_view number,
                                            SharedStrings& strings) {
  std::vector<std::string> removedFormulas;
  pugi::xml_node cell = cellToSet(sheet, ref, strings, removedFormulas);
  removeChildren(cell, {"f", "v", "is"});
  cell.remove_attribute("cm");
  cell.remove_attribute("vm");
  cell.remove_attribute("t");  // a number is the cell type by default
  pugi::xml_node v =
      newElementBefore(cell, cell.first_child(), prefixOf(sheet.doc.document_element()) + "v");
  v.text().set(std::string(number).c_str());
  return removedFormulas;
}

}  // namespace workbook::detail
