// Opening a workbook: its parts found through the relationships, its sheet list, styles and
// shared strings loaded; sheets loaded whole when they are read whole.

#include "workbook/detail/workbook_load.h"

#include <algorithm>

#include "workbook/detail/shared_strings_read.h"
#include "workbook/detail/sheet_dom_cells.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

util::Status placeWrittenCells(Workbook& wb, const SheetEntry& entry, Sheet& sheet);
util::Status loadCalcChain(Workbook& wb);
util::Result<Sheet*> loadedSheet(Workbook& wb, const SheetEntry& entry);

}  // namespace

// The last segment of a relationship type URI.
std::string_view typeSuffix(std::string_view type) {
  // Comparing only the last segment lets the transitional and strict forms of a type URI match
  // alike: a type ending in "/styles" gives "styles". A type without a slash is returned whole.
  size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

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

// The conventional path stands unless the root relationships name another one; the first
// officeDocument entry wins. The check at the end covers both cases, so on success workbookPart
// names a part that the package has.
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

// Needs workbookPart from findWorkbookPart. The relationships are read before the sheet list,
// because a sheet names its part only through a relationship id.
util::Status loadWorkbookParts(Workbook& wb) {
  pugi::xml_document& book = wb.book;
  if (auto st = loadPart(wb, book, wb.workbookPart); !st) {
    return st;
  }
  pugi::xml_node root = book.document_element();
  if (pugi::xml_node pr = childNamed(root, "workbookPr")) {
    std::string_view v = pr.attribute("date1904").value();
    // Both spellings of a true XML boolean count; a missing attribute reads as an empty string and
    // so as false.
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
      // An external target is no part of the package, so its id stays out of `targets`.
      if (std::string_view(r.attribute("TargetMode").value()) == "External") {
        continue;
      }
      std::string type(typeSuffix(r.attribute("Type").value()));
      std::string part = resolveTarget(dir, r.attribute("Target").value());
      targets[r.attribute("Id").value()] = {type, part};
      // The first shared strings part that exists is taken. The calcChain branch does not look for
      // its part; loadCalcChain does that before reading.
      if (type == "sharedStrings" && wb.sharedStringsPart.empty() && hasPart(*wb.package, part)) {
        wb.sharedStringsPart = part;
      } else if (type == "calcChain" && wb.calcChainPart.empty()) {
        wb.calcChainPart = part;
      } else if (type == "styles" && !hasPart(*wb.package, part)) {
        // A styles relationship whose part is missing is passed over, and the workbook opens
        // without those formats.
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
            // A cell's style number is a position in this list, so comments and other nodes must
            // not add to it. An xf without numFmtId still adds a 0, which keeps the later
            // positions right.
            if (xf.type() == pugi::node_element) {
              wb.formats.styleFormatIds.push_back(xf.attribute("numFmtId").as_int());
            }
          }
        }
      }
    }
  } else {
    // Gives addRelationship a root element to append to when the package has no relationships
    // part. The declaration flag is needed because pugixml's default parsing drops the XML
    // declaration.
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
      // A sheet whose id matches no relationship stays in the list with an empty kind and part, so
      // it can be found by name, but worksheetToRead returns a null sheet for it.
      if (auto it = targets.find(attributeNamed(s, "id").value()); it != targets.end()) {
        entry.kind = it->second.first;
        entry.part = it->second.second;
      }
      wb.sheets.push_back(std::move(entry));
    }
  }

  if (!wb.sharedStringsPart.empty() && hasPart(*wb.package, wb.sharedStringsPart)) {
    return loadSharedStrings(wb.strings, *wb.package, wb.sharedStringsPart);
  }
  // The name is set even though no such part was found, so a non-empty sharedStringsPart does not
  // prove that the package has the part.
  wb.sharedStringsPart = dir + "sharedStrings.xml";
  return {};
}

// The result points into wb.sheets, so it holds only until that vector is changed. Names are
// compared exactly, case included.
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

namespace {

// Sheets are kept by part name, so entries that name the same part share one Sheet. The workbook
// owns it, and the returned pointer stays good while its entry remains in loadedSheets.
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
  // Stored only after loadSheet has succeeded, so a failed load leaves no half-read sheet to be
  // found by the next call.
  wb.loadedSheets.emplace(entry.part, std::move(sheet));
  return out;
}

}  // namespace

// A sheet of another kind, such as a chart sheet, is no error: the result is a success holding
// nullptr, which callers must test for apart from failure. For a worksheet, the cells waiting in
// wb.written are placed before it is returned, so a reader sees them.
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
  // Set only after a successful load, so that a later call tries again after a failure. Repeated
  // calls must not parse the part anew, as that would discard overrides added since.
  wb.contentTypesLoaded = true;
  return {};
}

namespace {

util::Status loadCalcChain(Workbook& wb) {
  // A workbook without a calculation chain is no error; calcEntries then stays empty and removals
  // find nothing.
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
  // For example, an entry for A1 with i="2" followed by one for B1 without i gives the second
  // i="2" as well, and it is indexed under ("2", "B1").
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

}  // namespace

util::Status removeCalcEntries(Workbook& wb, const SheetEntry& entry,
                               const std::vector<std::string>& cells) {
  // Leaves the calculation chain unread when no formula was removed.
  if (cells.empty()) {
    return {};
  }
  if (auto st = loadCalcChain(wb); !st) {
    return st;
  }
  for (const std::string& cell : cells) {
    auto it = wb.calcEntries.find({entry.sheetId, cell});
    if (it != wb.calcEntries.end()) {
      // The node is detached first, since the map entry holds the handle to it and erasing that
      // entry invalidates `it`.
      it->second.parent().remove_child(it->second);
      wb.calcEntries.erase(it);
      wb.calcChainChanged = true;
    }
  }
  return {};
}

namespace {

// Places the cells written to a sheet that was not loaded into its loaded XML.
util::Status placeWrittenCells(Workbook& wb, const SheetEntry& entry, Sheet& sheet) {
  auto it = wb.written.find(entry.part);
  if (it == wb.written.end()) {
    return {};
  }
  // The cells are taken out of wb.written before they are placed, so that from here on the loaded
  // sheet alone holds them and a second read does not place them again.
  WrittenCells cells = std::move(it->second);
  wb.written.erase(it);
  for (const WrittenCell& cell : cells.cells) {
    // The call returns the names of cells whose formulas it removed; their calculation chain
    // entries must go too, or the chain would list cells that have no formula.
    std::vector<std::string> removed = setSheetCellString(
        sheet, CellRef{static_cast<int>(cell.column), static_cast<int>(cell.row)}, cell.text,
        wb.strings);
    if (auto st = removeCalcEntries(wb, entry, removed); !st) {
      return st;
    }
  }
  return {};
}

}  // namespace

}  // namespace workbook::detail
