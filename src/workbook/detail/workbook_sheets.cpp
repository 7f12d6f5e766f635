// Adding a worksheet to a workbook, and replacing a worksheet's rows.

#include "workbook/detail/workbook_sheets.h"

#include <algorithm>

#include "util/ascii.h"
#include "util/integers.h"
#include "util/utf8.h"
#include "workbook/detail/app_properties.h"
#include "workbook/detail/sheet_dom_cells.h"
#include "workbook/detail/workbook_links.h"
#include "workbook/detail/workbook_load.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

constexpr std::string_view mainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view worksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Why `name` cannot name a sheet ("" when it can): spreadsheet programs refuse these names.
std::string sheetNameFault(const Workbook& wb, const std::string& name) {
  // An empty result means the name is accepted, so each check returns a text that addWorksheet
  // passes on as its error.
  if (name.empty()) {
    return "a sheet name cannot be empty";
  }
  if (util::countUtf8Characters(name) > 31) {
    return "sheet name " + name + " is longer than 31 characters";
  }
  if (name.find_first_of(":\\/?*[]") != std::string::npos) {
    return "sheet name " + name + " holds one of : \\ / ? * [ ]";
  }
  // Sheets of any kind count, chart sheets included, and ASCII case is ignored: with a sheet
  // "Data" in the list, "DATA" is refused.
  for (const SheetEntry& entry : wb.sheets) {
    if (util::equalsIgnoreAsciiCase(entry.name, name)) {
      return "sheet " + name + " exists already";
    }
  }
  return {};
}

// A part name for a new worksheet that neither the package nor a sheet uses.
std::string newWorksheetPart(const Workbook& wb) {
  const std::string dir = partDirectory(wb.workbookPart);
  // Numbers are tried upwards from 1, so a gap is filled: with sheet1 and sheet3 in use the result
  // ends in sheet2.xml. The sheet list is searched as well as the package because a sheet added
  // since the opening is not in the package yet.
  for (int k = 1;; ++k) {
    std::string part = dir + "worksheets/sheet" + std::to_string(k) + ".xml";
    bool used = hasPart(*wb.package, part);
    for (const SheetEntry& entry : wb.sheets) {
      used = used || util::equalsIgnoreAsciiCase(entry.part, part);
    }
    if (!used) {
      return part;
    }
  }
}

// The prefix the workbook part gives the relationships namespace, declared on its root when it
// has none.
std::string relationshipsPrefix(pugi::xml_node root) {
  // A default declaration, plain "xmlns", does not serve: an attribute without a prefix belongs to
  // no namespace, so the id attribute needs a named one.
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = a.name();
    if (name.substr(0, 6) == "xmlns:" && a.value() == relationshipsNamespace) {
      return std::string(name.substr(6));
    }
  }
  // "r" may already be bound to another namespace; then "rr", "rrr" and so on are tried until one
  // is free, and the existing binding keeps its meaning.
  std::string prefix = "r";
  while (root.attribute(("xmlns:" + prefix).c_str())) {
    prefix += "r";
  }
  root.append_attribute(("xmlns:" + prefix).c_str()) = std::string(relationshipsNamespace).c_str();
  return prefix;
}

// -?digits[.digits][(e|E)[+-]digits]: a number as a cell's value holds it.
bool isDecimalNumber(std::string_view text) {
  size_t at = 0;
  // Moves `at` past a run of digits and tells whether there was at least one. This is why ".5",
  // "1." and "2e" are refused.
  const auto digits = [&]() {
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      ++at;
    }
    return at > from;
  };
  if (at < text.size() && text[at] == '-') {
    ++at;
  }
  if (!digits()) {
    return false;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!digits()) {
      return false;
    }
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    if (!digits()) {
      return false;
    }
  }
  // Characters left over refuse the text: "12abc" stops at 2 of 5. "-1.5e+3" is read to its end
  // and passes.
  return at == text.size() && text.size() <= 64;
}

}  // namespace

// The steps that can fail come before the first change to the relationships, the workbook part and
// the sheet list, so a refused name or a failed load leaves those as they were. The new sheet
// lives in memory until buildPackage writes it.
util::Status addWorksheet(Workbook& wb, const std::string& name) {
  if (std::string fault = sheetNameFault(wb, name); !fault.empty()) {
    return util::makeError(fault);
  }
  pugi::xml_node root = wb.book.document_element();
  pugi::xml_node sheets = childNamed(root, "sheets");
  if (!sheets) {
    return packageError(wb, wb.workbookPart + " has no sheet list");
  }
  if (auto st = loadContentTypes(wb); !st) {
    return st;
  }
  const std::string part = newWorksheetPart(wb);
  auto sheet = std::make_unique<Sheet>();
  sheet->part = part;
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" +
                          std::string("<worksheet xmlns=\"") + std::string(mainNamespace) +
                          "\" xmlns:r=\"" + std::string(relationshipsNamespace) +
                          "\"><sheetData/></worksheet>";
  if (auto st = loadSheet(*sheet, xml, wb.package->path); !st) {
    return st;
  }
  // buildPackage writes a loaded sheet only when it is marked changed; unmarked, the new
  // relationship would name a part the package does not hold.
  sheet->changed = true;

  // The target is written relative to the workbook part's directory: for xl/workbook.xml, the part
  // xl/worksheets/sheet2.xml becomes worksheets/sheet2.xml.
  const std::string dir = partDirectory(wb.workbookPart);
  const std::string id = addRelationship(wb, std::string(relationshipsNamespace) + "/worksheet",
                                         part.substr(dir.size()));
  addContentTypeOverride(wb, part, worksheetContentType);

  // One above the highest id, not the number of sheets: ids 1, 2 and 7 give 8. Calculation-chain
  // entries are keyed by sheet id, so a repeated id would mix the cells of two sheets.
  unsigned long highest = 0;
  for (pugi::xml_node s : sheets.children()) {
    highest = std::max(highest, util::leadingDigits<unsigned long>(s.attribute("sheetId").value()));
  }
  const std::string sheetId = std::to_string(highest + 1);
  const std::string prefix = relationshipsPrefix(root);
  // The new element takes the prefix of its parent, so that x:sheets receives x:sheet and both
  // stay in one namespace.
  pugi::xml_node entry = sheets.append_child((prefixOf(sheets) + "sheet").c_str());
  entry.append_attribute("name") = name.c_str();
  entry.append_attribute("sheetId") = sheetId.c_str();
  entry.append_attribute((prefix + ":id").c_str()) = id.c_str();
  wb.bookChanged = true;

  // Gathered before the new entry joins wb.sheets: the list holds the earlier worksheets only, and
  // the new name is passed apart from it.
  std::vector<std::string> worksheets;
  for (const SheetEntry& e : wb.sheets) {
    if (e.kind == "worksheet") {
      worksheets.push_back(e.name);
    }
  }
  listSheetTitle(wb, worksheets, name);
  wb.sheets.push_back(SheetEntry{name, sheetId, part, "worksheet"});
  wb.loadedSheets.emplace(part, std::move(sheet));
  return {};
}

// Positions come from the indexes: rows[2][1] goes to B3. Sizes and numbers are checked for the
// whole input before an old row is removed, so bad input leaves the sheet untouched.
util::Status replaceSheetRows(Workbook& wb, const std::string& name,
                              const std::vector<std::vector<NewCell>>& rows) {
  auto entry = findSheet(wb, name);
  if (!entry) {
    return entry.error();
  }
  if ((*entry)->kind != "worksheet") {
    return util::makeError("sheet " + name + " has no cells");
  }
  if (rows.size() > 1048576) {
    return util::makeError("单元格引用 A" + std::to_string(rows.size()) +
                           " 超出工作表范围（最大 XFD1048576）");
  }
  for (const auto& row : rows) {
    if (row.size() > 16384) {
      return util::makeError("单元格引用 " + columnLetters(static_cast<int>(row.size())) +
                             "1 超出工作表范围（最大 XFD1048576）");
    }
    for (const NewCell& cell : row) {
      // An empty number is let through, because empty cells are skipped when the rows are written.
      if (cell.number && !cell.text.empty() && !isDecimalNumber(cell.text)) {
        return util::makeError("not a number for a number cell: \"" + cell.text + "\"");
      }
    }
  }
  auto loaded = worksheetToRead(wb, name);
  if (!loaded) {
    return loaded.error();
  }
  // The kind check above rules out the nullptr that worksheetToRead gives for sheets without rows.
  Sheet& sheet = **loaded;
  std::vector<std::string> formulas;  // the cells whose formulas go with their rows
  // Cell names are copied out before their row is removed, since removal destroys the nodes. The
  // loop walks the map rather than the row's siblings, so taking a row out of the tree does not
  // break the iteration.
  for (const auto& [number, row] : sheet.rows) {
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      if (childNamed(c, "f")) {
        formulas.push_back(c.attribute("r").value());
      }
    }
    row.parent().remove_child(row);
  }
  // The map still holds handles to the removed nodes; it must be emptied before new cells are
  // placed.
  sheet.rows.clear();
  sheet.changed = true;
  if (!wb.strings.ready) {
    createSharedStrings(wb.strings);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) {
      const NewCell& cell = rows[i][j];
      // Indexes start at 0 and references at 1, column first: i = 0, j = 2 is C1.
      const CellRef ref{static_cast<int>(j + 1), static_cast<int>(i + 1)};
      if (cell.text.empty()) {
        continue;
      }
      if (cell.number) {
        setSheetCellNumber(sheet, ref, cell.text, wb.strings);
      } else {
        // Text over the limit is shortened, not refused.
        setSheetCellText(sheet, ref, util::cutUtf8(cell.text, maxCellTextBytes), wb.strings);
      }
    }
  }
  // The chain must not go on naming cells whose formulas went with their rows.
  return removeCalcEntries(wb, **entry, formulas);
}

}  // namespace workbook::detail
