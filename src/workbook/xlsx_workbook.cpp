#include "workbook/xlsx_workbook.h"

#include <algorithm>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <utility>

#include "platform/files.h"
#include "platform/system.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "workbook/place_package.h"
#include "workbook/shared_strings.h"
#include "workbook/sheet_stream.h"
#include "workbook/xlsx_package.h"
#include "workbook/xlsx_sheet.h"
#include "workbook/xml_util.h"

namespace workbook {

namespace {

constexpr std::string_view contentTypesPart = "[Content_Types].xml";
constexpr std::string_view sharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr std::string_view sharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

struct SheetEntry {
  std::string name;
  std::string sheetId;
  std::string part;
  std::string kind;  // last segment of the relationship type: worksheet, chartsheet, ...
};

// The last segment of a relationship type URI.
std::string_view typeSuffix(std::string_view type) {
  size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

}  // namespace

struct Workbook {
  std::unique_ptr<Package> package;
  std::string workbookPart;
  std::string relsPart;
  std::vector<SheetEntry> sheets;
  CellFormats formats;
  SharedStrings strings;
  std::string sharedStringsPart;
  std::string calcChainPart;                                   // "" when the workbook has none
  std::map<std::string, std::unique_ptr<Sheet>> loadedSheets;  // by part name
  // Cells set in sheets that are not loaded, by part name: those sheets are read as streams.
  std::map<std::string, WrittenCells> written;
  // The sheet parts a walk has read to their end without a fault: well formed XML.
  std::set<std::string> partsReadWhole;

  pugi::xml_document rels;  // the workbook's relationships
  bool relsChanged = false;
  pugi::xml_document contentTypes;  // loaded when it must change
  bool contentTypesLoaded = false;
  bool contentTypesChanged = false;

  pugi::xml_document calcChain;
  bool calcChainLoaded = false;
  bool calcChainChanged = false;
  bool calcChainUnreadable = false;  // a save found it damaged: it is left out
  std::map<std::pair<std::string, std::string>, pugi::xml_node> calcEntries;  // (sheet id, cell)
};

void WorkbookCloser::operator()(Workbook* workbook) const {
  delete workbook;
}

namespace {

util::Error packageError(const Workbook& wb, const std::string& what) {
  return util::makeError("open " + wb.package->path + ": " + what);
}

util::Status loadPart(const Workbook& wb, pugi::xml_document& doc, const std::string& part) {
  auto xml = readPart(*wb.package, part);
  if (!xml) {
    return xml.error();
  }
  return parsePart(doc, *xml, wb.package->path, part);
}

util::Status findWorkbookPart(Workbook& wb) {
  wb.workbookPart = "xl/workbook.xml";
  if (hasPart(*wb.package, "_rels/.rels")) {
    pugi::xml_document rootRels;
    if (auto st = loadPart(wb, rootRels, "_rels/.rels"); !st) {
      return st;
    }
    for (pugi::xml_node r : rootRels.document_element().children()) {
      if (typeSuffix(r.attribute("Type").value()) == "officeDocument") {
        wb.workbookPart = resolveTarget("", r.attribute("Target").value());
        break;
      }
    }
  }
  if (!hasPart(*wb.package, wb.workbookPart)) {
    return packageError(
        wb, "not an .xlsx workbook (the package has no workbook part " + wb.workbookPart + ")");
  }
  return {};
}

util::Status loadWorkbookParts(Workbook& wb) {
  pugi::xml_document book;
  if (auto st = loadPart(wb, book, wb.workbookPart); !st) {
    return st;
  }
  pugi::xml_node root = book.document_element();
  if (pugi::xml_node pr = childNamed(root, "workbookPr")) {
    std::string_view v = pr.attribute("date1904").value();
    wb.formats.date1904 = v == "1" || v == "true";
  }

  std::string dir = partDirectory(wb.workbookPart);
  wb.relsPart = relsPartOf(wb.workbookPart);
  std::map<std::string, std::pair<std::string, std::string>> targets;  // id -> (type, part)
  if (hasPart(*wb.package, wb.relsPart)) {
    if (auto st = loadPart(wb, wb.rels, wb.relsPart); !st) {
      return st;
    }
    for (pugi::xml_node r : wb.rels.document_element().children()) {
      if (std::string_view(r.attribute("TargetMode").value()) == "External") {
        continue;
      }
      std::string type(typeSuffix(r.attribute("Type").value()));
      std::string part = resolveTarget(dir, r.attribute("Target").value());
      targets[r.attribute("Id").value()] = {type, part};
      if (type == "sharedStrings" && wb.sharedStringsPart.empty() && hasPart(*wb.package, part)) {
        wb.sharedStringsPart = part;
      } else if (type == "calcChain" && wb.calcChainPart.empty()) {
        wb.calcChainPart = part;
      } else if (type == "styles" && !hasPart(*wb.package, part)) {
        continue;
      } else if (type == "styles") {
        pugi::xml_document styles;
        if (auto st = loadPart(wb, styles, part); !st) {
          return st;
        }
        pugi::xml_node sroot = styles.document_element();
        if (pugi::xml_node fmts = childNamed(sroot, "numFmts")) {
          for (pugi::xml_node f : fmts.children()) {
            wb.formats.codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
          }
        }
        if (pugi::xml_node xfs = childNamed(sroot, "cellXfs")) {
          for (pugi::xml_node xf : xfs.children()) {
            if (xf.type() == pugi::node_element) {
              wb.formats.styleFormatIds.push_back(xf.attribute("numFmtId").as_int());
            }
          }
        }
      }
    }
  } else {
    wb.rels.load_string(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>",
        pugi::parse_default | pugi::parse_declaration);
  }

  if (pugi::xml_node list = childNamed(root, "sheets")) {
    for (pugi::xml_node s : list.children()) {
      if (s.type() != pugi::node_element || localName(s) != "sheet") {
        continue;
      }
      SheetEntry entry{s.attribute("name").value(), s.attribute("sheetId").value(), "", ""};
      if (auto it = targets.find(attributeNamed(s, "id").value()); it != targets.end()) {
        entry.kind = it->second.first;
        entry.part = it->second.second;
      }
      wb.sheets.push_back(std::move(entry));
    }
  }

  if (!wb.sharedStringsPart.empty() && hasPart(*wb.package, wb.sharedStringsPart)) {
    auto xml = readPart(*wb.package, wb.sharedStringsPart);
    if (!xml) {
      return xml.error();
    }
    return loadSharedStrings(wb.strings, *xml, wb.package->path, wb.sharedStringsPart);
  }
  wb.sharedStringsPart = dir + "sharedStrings.xml";
  return {};
}

util::Result<const SheetEntry*> findSheet(const Workbook& wb, const std::string& name) {
  if (name.empty()) {
    return util::makeError("the sheet name is empty: the workbook lists no sheet");
  }
  for (const SheetEntry& entry : wb.sheets) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return util::makeError("sheet " + name + " does not exist");
}

util::Result<Sheet*> loadedSheet(Workbook& wb, const SheetEntry& entry) {
  if (auto it = wb.loadedSheets.find(entry.part); it != wb.loadedSheets.end()) {
    return it->second.get();
  }
  if (entry.part.empty() || !hasPart(*wb.package, entry.part)) {
    return packageError(wb, "the part of sheet " + entry.name + " is missing");
  }
  auto xml = readPart(*wb.package, entry.part);
  if (!xml) {
    return xml.error();
  }
  auto sheet = std::make_unique<Sheet>();
  sheet->part = entry.part;
  if (auto st = loadSheet(*sheet, *xml, wb.package->path); !st) {
    return st.error();
  }
  Sheet* out = sheet.get();
  wb.loadedSheets.emplace(entry.part, std::move(sheet));
  return out;
}

util::Status placeWrittenCells(Workbook& wb, const SheetEntry& entry, Sheet& sheet);

// The loaded worksheet of that name, with the cells written to it; nullptr for a chart or dialog
// sheet, which holds no rows.
util::Result<Sheet*> worksheetToRead(Workbook& wb, const std::string& name) {
  auto entry = findSheet(wb, name);
  if (!entry) {
    return entry.error();
  }
  if ((*entry)->kind != "worksheet") {
    return static_cast<Sheet*>(nullptr);
  }
  auto sheet = loadedSheet(wb, **entry);
  if (!sheet) {
    return sheet;
  }
  if (auto st = placeWrittenCells(wb, **entry, **sheet); !st) {
    return st.error();
  }
  return sheet;
}

util::Status loadContentTypes(Workbook& wb) {
  if (wb.contentTypesLoaded) {
    return {};
  }
  if (auto st = loadPart(wb, wb.contentTypes, std::string(contentTypesPart)); !st) {
    return st;
  }
  wb.contentTypesLoaded = true;
  return {};
}

util::Status loadCalcChain(Workbook& wb) {
  if (wb.calcChainLoaded || wb.calcChainPart.empty() || !hasPart(*wb.package, wb.calcChainPart)) {
    return {};
  }
  if (auto st = loadPart(wb, wb.calcChain, wb.calcChainPart); !st) {
    return st;
  }
  wb.calcChainLoaded = true;
  // An entry without a sheet id belongs to the sheet of the entry before it; every entry gets
  // its id written out, so that removing one leaves the others where they were.
  std::string sheetId = "1";
  for (pugi::xml_node c : wb.calcChain.document_element().children()) {
    if (c.type() != pugi::node_element) {
      continue;
    }
    if (pugi::xml_attribute i = c.attribute("i")) {
      sheetId = i.value();
    } else {
      c.append_attribute("i") = sheetId.c_str();
    }
    wb.calcEntries.emplace(std::make_pair(sheetId, std::string(c.attribute("r").value())), c);
  }
  return {};
}

util::Status removeCalcEntries(Workbook& wb, const SheetEntry& entry,
                               const std::vector<std::string>& cells) {
  if (cells.empty()) {
    return {};
  }
  if (auto st = loadCalcChain(wb); !st) {
    return st;
  }
  for (const std::string& cell : cells) {
    auto it = wb.calcEntries.find({entry.sheetId, cell});
    if (it != wb.calcEntries.end()) {
      it->second.parent().remove_child(it->second);
      wb.calcEntries.erase(it);
      wb.calcChainChanged = true;
    }
  }
  return {};
}

// Places the cells written to a sheet that was not loaded into its loaded XML.
util::Status placeWrittenCells(Workbook& wb, const SheetEntry& entry, Sheet& sheet) {
  auto it = wb.written.find(entry.part);
  if (it == wb.written.end()) {
    return {};
  }
  WrittenCells cells = std::move(it->second);
  wb.written.erase(it);
  for (const WrittenCell& cell : cells.cells) {
    std::vector<std::string> removed = setSheetCellString(
        sheet, CellRef{static_cast<int>(cell.column), static_cast<int>(cell.row)}, cell.text,
        wb.strings);
    if (auto st = removeCalcEntries(wb, entry, removed); !st) {
      return st;
    }
  }
  return {};
}

// forEachRow over a sheet that is not loaded: its part is read as a stream, and the cells written
// to it are shown over what the part holds.
util::Status forEachStreamedRow(
    Workbook& wb, const SheetEntry& entry, std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow) {
  if (entry.part.empty() || !hasPart(*wb.package, entry.part)) {
    return packageError(wb, "the part of sheet " + entry.name + " is missing");
  }
  constexpr std::size_t maxColumns = 16384;
  const int kept = static_cast<int>(std::min(columns, maxColumns));
  std::vector<ColumnStyle> columnStyles;
  std::vector<CellValue> cells;
  const std::vector<CellValue> noCells;
  std::string indexText;
  std::size_t next = 0;         // the index of the next row onRow sees
  std::uint32_t lastShown = 0;  // the number of the last row looked at
  // The written cells of the sheet; onRow may write the first one, so it is looked up each time.
  auto writtenCells = [&]() -> const WrittenCells* {
    auto it = wb.written.find(entry.part);
    return it == wb.written.end() ? nullptr : &it->second;
  };
  auto styleOf = [&](const StreamCell* fileCell, const StreamRow* row, int column) -> unsigned {
    if (fileCell != nullptr && fileCell->hasStyle) {
      return fileCell->style;
    }
    if (row != nullptr && row->customFormat) {
      return row->style;
    }
    for (const ColumnStyle& col : columnStyles) {
      if (col.min <= column && column <= col.max) {
        return col.style;
      }
    }
    return 0;
  };
  // Shows row `number` (as the file has it, or nullptr when it has no such row) with the cells
  // written to it; false when onRow asks to stop.
  auto show = [&](std::uint32_t number, const StreamRow* row) -> bool {
    lastShown = number;
    cells.clear();
    std::size_t length = 0;
    auto put = [&](int column, CellValue value, bool formula) {
      if (value.text.empty() && !formula) {
        return;
      }
      auto index = static_cast<std::size_t>(column - 1);
      if (cells.size() <= index) {
        cells.resize(index + 1);
      }
      cells[index] = std::move(value);
      length = std::max(length, index + 1);
    };
    const WrittenCells* written = writtenCells();
    std::size_t first = written != nullptr ? written->firstOfRow(number) : 0;
    std::size_t last = first;
    while (written != nullptr && last < written->cells.size() &&
           written->cells[last].row == number) {
      ++last;
    }
    auto isWritten = [&](int column) {
      for (std::size_t i = first; i < last; ++i) {
        if (written->cells[i].column == static_cast<std::uint32_t>(column)) {
          return true;
        }
      }
      return false;
    };
    if (row != nullptr) {
      for (std::size_t i = 0; i < row->count; ++i) {
        const StreamCell& c = row->cells[i];
        if (isWritten(c.column)) {
          continue;
        }
        CellContent content{c.type, c.style, c.hasValue, c.value,
                            c.hasInline ? &c.inlineText : nullptr};
        put(c.column, cellValueOf(content, wb.strings, wb.formats), c.formula);
      }
    }
    for (std::size_t i = first; i < last; ++i) {
      const WrittenCell& w = written->cells[i];
      auto column = static_cast<int>(w.column);
      if (column > kept) {
        continue;
      }
      const StreamCell* fileCell = nullptr;
      for (std::size_t j = 0; row != nullptr && j < row->count; ++j) {
        if (row->cells[j].column == column) {
          fileCell = &row->cells[j];
        }
      }
      indexText = std::to_string(w.text);
      CellContent content{"s", styleOf(fileCell, row, column), true, indexText, nullptr};
      put(column, cellValueOf(content, wb.strings, wb.formats), false);
    }
    if (length == 0) {
      return true;
    }
    cells.resize(length);
    auto at = static_cast<std::size_t>(number - 1);
    for (; next < at; ++next) {
      if (!onRow(next, noCells)) {
        return false;
      }
    }
    next = at + 1;
    return onRow(at, cells);
  };
  // Shows the rows that only written cells make, up to (not including) row `before`.
  auto showWrittenRows = [&](std::uint64_t before) -> bool {
    for (;;) {
      const WrittenCells* written = writtenCells();
      if (written == nullptr) {
        return true;
      }
      std::size_t i = written->firstOfRow(lastShown + 1);
      if (i >= written->cells.size() || written->cells[i].row >= before) {
        return true;
      }
      if (!show(written->cells[i].row, nullptr)) {
        return false;
      }
    }
  };
  bool stopped = false;
  auto st = streamSheetRows(*wb.package, entry.part, kept, columnStyles, [&](const StreamRow& row) {
    auto number = static_cast<std::uint32_t>(row.number);
    if (number <= lastShown) {
      return true;  // a row out of order, or again: spreadsheet programs write rows in order
    }
    if (!showWrittenRows(number) || !show(number, &row)) {
      stopped = true;
      return false;
    }
    return true;
  });
  if (!st || stopped) {
    return st;
  }
  wb.partsReadWhole.insert(entry.part);
  showWrittenRows(std::uint64_t{1} << 32);
  return {};
}

// Removes the relationship of `part` and its content-type override.
util::Status dropPartReferences(Workbook& wb, const std::string& part) {
  std::string dir = partDirectory(wb.workbookPart);
  pugi::xml_node root = wb.rels.document_element();
  for (pugi::xml_node r = root.first_child(); r;) {
    pugi::xml_node next = r.next_sibling();
    if (resolveTarget(dir, r.attribute("Target").value()) == part) {
      root.remove_child(r);
      wb.relsChanged = true;
    }
    r = next;
  }
  if (auto st = loadContentTypes(wb); !st) {
    return st;
  }
  pugi::xml_node types = wb.contentTypes.document_element();
  for (pugi::xml_node o = types.first_child(); o;) {
    pugi::xml_node next = o.next_sibling();
    if (localName(o) == "Override" &&
        util::equalsIgnoreAsciiCase(o.attribute("PartName").value(), "/" + part)) {
      types.remove_child(o);
      wb.contentTypesChanged = true;
    }
    o = next;
  }
  return {};
}

// Adds the relationship and the content-type override of a new shared-string part.
util::Status addSharedStringsReferences(Workbook& wb) {
  std::string dir = partDirectory(wb.workbookPart);
  pugi::xml_node root = wb.rels.document_element();
  int highest = 0;
  for (pugi::xml_node r = root.first_child(); r;) {
    pugi::xml_node next = r.next_sibling();
    const bool strings = typeSuffix(r.attribute("Type").value()) == "sharedStrings" &&
                         std::string_view(r.attribute("TargetMode").value()) != "External";
    if (strings && resolveTarget(dir, r.attribute("Target").value()) == wb.sharedStringsPart) {
      highest = -1;
      break;
    }
    // Another shared-string relationship names a missing part: it would stand before the new one.
    if (strings) {
      root.remove_child(r);
      wb.relsChanged = true;
      r = next;
      continue;
    }
    std::string_view id = r.attribute("Id").value();
    if (id.substr(0, 3) == "rId") {
      highest = std::max(highest, std::atoi(std::string(id.substr(3)).c_str()));
    }
    r = next;
  }
  if (highest >= 0) {
    pugi::xml_node r = root.append_child((prefixOf(root) + "Relationship").c_str());
    r.append_attribute("Id") = ("rId" + std::to_string(highest + 1)).c_str();
    r.append_attribute("Type") = std::string(sharedStringsType).c_str();
    r.append_attribute("Target") = wb.sharedStringsPart.substr(dir.size()).c_str();
    wb.relsChanged = true;
  }
  if (auto st = loadContentTypes(wb); !st) {
    return st;
  }
  pugi::xml_node types = wb.contentTypes.document_element();
  for (pugi::xml_node o : types.children()) {
    if (localName(o) == "Override" &&
        util::equalsIgnoreAsciiCase(o.attribute("PartName").value(), "/" + wb.sharedStringsPart)) {
      return {};
    }
  }
  pugi::xml_node o = types.append_child((prefixOf(types) + "Override").c_str());
  o.append_attribute("PartName") = ("/" + wb.sharedStringsPart).c_str();
  o.append_attribute("ContentType") = std::string(sharedStringsContentType).c_str();
  wb.contentTypesChanged = true;
  return {};
}

// The count of cell references the shared-string table records, put back after a save: the cells
// written to sheets read as streams are counted each time they are placed, at every save.
class KeptReferenceCount {
 public:
  explicit KeptReferenceCount(SharedStrings& strings)
      : root_(strings.doc.document_element()),
        had_(static_cast<bool>(root_.attribute("count"))),
        count_(root_.attribute("count").value()) {}
  ~KeptReferenceCount() {
    if (had_ && root_) {
      root_.attribute("count").set_value(count_.c_str());
    }
  }
  KeptReferenceCount(const KeptReferenceCount&) = delete;
  KeptReferenceCount& operator=(const KeptReferenceCount&) = delete;

 private:
  pugi::xml_node root_;
  bool had_;
  std::string count_;
};

util::Result<NewPackage> buildPackage(Workbook& wb) {
  KeptReferenceCount keptCount(wb.strings);
  releasePlainIndex(wb.strings);
  std::map<std::string, std::optional<std::string>> changes;
  std::map<std::string, DeflatedPart> deflated;  // parts made as streams, deflated as they were
  for (const SheetEntry& entry : wb.sheets) {
    auto written = wb.written.find(entry.part);
    if (written == wb.written.end() || deflated.count(entry.part) != 0) {
      continue;
    }
    std::vector<std::string> removed;
    auto xml = rewriteSheet(*wb.package, entry.part, written->second, wb.strings, removed,
                            wb.partsReadWhole.count(entry.part) != 0);
    if (!xml) {
      return xml.error();
    }
    deflated[entry.part] = std::move(*xml);
    if (!removeCalcEntries(wb, entry, removed)) {
      // The chain only orders the recalculation of formulas, and spreadsheet programs build it
      // again when it is missing: a damaged one does not stand in the way of the cells written.
      wb.calcChainUnreadable = true;
    }
  }
  for (const auto& [part, sheet] : wb.loadedSheets) {
    if (sheet->changed) {
      changes[part] = serializePart(sheet->doc);
    }
  }
  if (wb.strings.changed) {
    PartDeflater deflater;
    writeSharedStrings(wb.strings, [&](std::string_view piece) { deflater.add(piece); });
    auto table = deflater.finish();
    if (!table) {
      return util::makeError("save " + wb.package->path + ": " + wb.sharedStringsPart + ": " +
                             table.error().text);
    }
    deflated[wb.sharedStringsPart] = std::move(*table);
    if (!wb.strings.existed) {
      if (auto st = addSharedStringsReferences(wb); !st) {
        return st.error();
      }
    }
  }
  if (wb.calcChainUnreadable) {
    changes[wb.calcChainPart] = std::nullopt;
    if (auto st = dropPartReferences(wb, wb.calcChainPart); !st) {
      return st.error();
    }
  } else if (wb.calcChainChanged) {
    if (!wb.calcChain.document_element().find_child(
            [](pugi::xml_node n) { return n.type() == pugi::node_element; })) {
      changes[wb.calcChainPart] = std::nullopt;
      if (auto st = dropPartReferences(wb, wb.calcChainPart); !st) {
        return st.error();
      }
    } else {
      changes[wb.calcChainPart] = serializePart(wb.calcChain);
    }
  }
  if (wb.relsChanged) {
    changes[wb.relsPart] = serializePart(wb.rels);
  }
  if (wb.contentTypesChanged) {
    changes[std::string(contentTypesPart)] = serializePart(wb.contentTypes);
  }
  return rebuildPackage(*wb.package, changes, std::move(deflated));
}

}  // namespace

util::Result<WorkbookPtr> openWorkbook(const std::string& path) {
  auto package = openPackage(path);
  if (!package) {
    return package.error();
  }
  WorkbookPtr wb(new Workbook());
  wb->package = std::move(*package);
  if (auto st = findWorkbookPart(*wb); !st) {
    return st.error();
  }
  if (auto st = loadWorkbookParts(*wb); !st) {
    return st.error();
  }
  return wb;
}

std::vector<std::string> sheetList(const Workbook& workbook) {
  std::vector<std::string> names;
  for (const SheetEntry& entry : workbook.sheets) {
    names.push_back(entry.name);
  }
  return names;
}

util::Result<std::vector<std::vector<CellValue>>> readCells(Workbook& workbook,
                                                            const std::string& sheet) {
  auto loaded = worksheetToRead(workbook, sheet);
  if (!loaded) {
    return loaded.error();
  }
  if (*loaded == nullptr) {
    return CellRows{};
  }
  return readSheetCells(**loaded, workbook.strings, workbook.formats, workbook.package->path);
}

util::Status forEachRow(
    Workbook& workbook, const std::string& sheet, std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow) {
  auto entry = findSheet(workbook, sheet);
  if (!entry) {
    return entry.error();
  }
  if ((*entry)->kind != "worksheet") {
    return {};
  }
  auto loaded = workbook.loadedSheets.find((*entry)->part);
  if (loaded == workbook.loadedSheets.end()) {
    return forEachStreamedRow(workbook, **entry, columns, onRow);
  }
  return forEachSheetRow(*loaded->second, workbook.strings, workbook.formats, columns, onRow);
}

util::Result<std::vector<std::vector<std::string>>> readRows(Workbook& workbook,
                                                             const std::string& sheet) {
  auto loaded = worksheetToRead(workbook, sheet);
  if (!loaded) {
    return loaded.error();
  }
  if (*loaded == nullptr) {
    return Rows{};
  }
  return readSheetRows(**loaded, workbook.strings, workbook.formats, workbook.package->path);
}

util::Status setCellText(Workbook& workbook, const std::string& sheet, std::string_view cell,
                         std::string_view text) {
  auto entry = findSheet(workbook, sheet);
  if (!entry) {
    return entry.error();
  }
  if ((*entry)->kind != "worksheet") {
    return util::makeError("sheet " + sheet + " has no cells");
  }
  auto ref = parseCellRef(cell);
  if (!ref) {
    return util::makeError(isBeyondSheet(cell) ? beyondSheetText(cell)
                                               : "invalid cell name \"" + std::string(cell) + "\"");
  }
  // A sheet written to before has its part (looked up by name in the package otherwise).
  auto written = workbook.written.find((*entry)->part);
  if (written == workbook.written.end() &&
      ((*entry)->part.empty() || !hasPart(*workbook.package, (*entry)->part))) {
    return packageError(workbook, "the part of sheet " + sheet + " is missing");
  }
  if (!workbook.strings.doc.document_element()) {
    createSharedStrings(workbook.strings);
  }
  std::string_view cut = util::cutUtf8(text, maxCellTextBytes);
  auto loaded = workbook.loadedSheets.find((*entry)->part);
  if (loaded == workbook.loadedSheets.end()) {
    // The sheet is read as a stream: the cell is placed in its XML when the workbook is saved.
    if (written == workbook.written.end()) {
      written = workbook.written.emplace((*entry)->part, WrittenCells()).first;
    }
    written->second.set(*ref, sharedStringIndex(workbook.strings, cut, false));
    return {};
  }
  std::vector<std::string> removed = setSheetCellText(*loaded->second, *ref, cut, workbook.strings);
  return removeCalcEntries(workbook, **entry, removed);
}

SaveResult saveWorkbook(Workbook& workbook) {
  SaveResult result;
  auto package = buildPackage(workbook);
  if (!package) {
    result.status = package.error();
    return result;
  }
  const std::string& path = workbook.package->path;
  return placePackage(path, [&](const std::function<util::Status(std::string_view)>& put) {
    return package->writeTo(put);
  });
}

}  // namespace workbook
