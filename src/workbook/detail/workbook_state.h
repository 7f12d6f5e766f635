#pragma once

// What an open workbook holds: the package, its sheet list, styles and shared strings, the sheets
// loaded whole and the cells written to sheets read as streams, and the parts a save changes.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "workbook/cell_value.h"
#include "workbook/detail/cell_formats.h"
#include "workbook/detail/package.h"
#include "workbook/detail/shared_strings.h"
#include "workbook/detail/sheet.h"
#include "workbook/detail/written_cells.h"

namespace workbook::detail {

inline constexpr std::string_view contentTypesPart = "[Content_Types].xml";
inline constexpr std::string_view relationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct SheetEntry {
  std::string name;
  std::string sheetId;
  std::string part;
  std::string kind;  // last segment of the relationship type: worksheet, chartsheet, ...
};

}  // namespace workbook::detail

namespace workbook {

struct Workbook {
  std::unique_ptr<detail::Package> package;
  std::string workbookPart;
  std::string relsPart;
  std::vector<detail::SheetEntry> sheets;
  detail::CellFormats formats;
  detail::SharedStrings strings;
  std::string sharedStringsPart;
  std::string calcChainPart;  // "" when the workbook has none
  std::map<std::string, std::unique_ptr<detail::Sheet>> loadedSheets;  // by part name
  // Cells set in sheets that are not loaded, by part name: those sheets are read as streams.
  std::map<std::string, detail::WrittenCells> written;
  // The sheet parts a walk has read to their end without a fault: well formed XML.
  std::set<std::string> partsReadWhole;
  // During forEachRow: the row last handed to its callback is hidden in the sheet.
  bool handedRowHidden = false;

  pugi::xml_document rels;  // the workbook's relationships
  bool relsChanged = false;
  pugi::xml_document book;  // the workbook part: its sheet list and properties
  bool bookChanged = false;
  pugi::xml_document contentTypes;  // loaded when it must change
  bool contentTypesLoaded = false;
  bool contentTypesChanged = false;

  // The package's extended properties (docProps/app.xml), loaded when a sheet is added.
  pugi::xml_document appProperties;
  std::string appPropertiesPart;  // "" when the package has none, or none that can be read
  bool appPropertiesLoaded = false;
  bool appPropertiesChanged = false;

  pugi::xml_document calcChain;
  bool calcChainLoaded = false;
  bool calcChainChanged = false;
  bool calcChainUnreadable = false;  // a save found it damaged: it is left out
  std::map<std::pair<std::string, std::string>, pugi::xml_node> calcEntries;  // (sheet id, cell)
};

}  // namespace workbook

namespace workbook::detail {

// The last segment of a relationship type URI.
std::string_view typeSuffix(std::string_view type);

// "open <package>: <what>".
util::Error packageError(const Workbook& wb, const std::string& what);

// Reads and parses a part of the package.
util::Status loadPart(const Workbook& wb, pugi::xml_document& doc, const std::string& part);

// Finds the workbook part through the package's relationships.
util::Status findWorkbookPart(Workbook& wb);

// Loads the sheet list, the workbook's relationships, its number formats and its shared strings.
util::Status loadWorkbookParts(Workbook& wb);

// Refuses, with the kind sheetLayout, the first worksheet whose layout would let the whole-sheet
// read and the streamed walk read different rows (sheet_layout.cpp).
util::Status checkSheetLayouts(const Workbook& wb);

// The sheet of that name; an error when the name is empty or names no sheet.
util::Result<const SheetEntry*> findSheet(const Workbook& wb, const std::string& name);

// The loaded worksheet of that name, with the cells written to it; nullptr for a chart or dialog
// sheet, which holds no rows.
util::Result<Sheet*> worksheetToRead(Workbook& wb, const std::string& name);

// Loads the content types, once, when they must change.
util::Status loadContentTypes(Workbook& wb);

// Adds a relationship of the workbook to `target` (relative to the workbook part's folder) with
// the type `type`; returns its id, one above the highest rIdN.
std::string addRelationship(Workbook& wb, std::string_view type, const std::string& target);

// Adds the content-type override of `part` (the content types loaded by loadContentTypes).
void addContentTypeOverride(Workbook& wb, const std::string& part, std::string_view contentType);

// Removes the calculation-chain entries of `cells` (names of cells of the sheet `entry`).
util::Status removeCalcEntries(Workbook& wb, const SheetEntry& entry,
                               const std::vector<std::string>& cells);

// addSheet and replaceRows (see xlsx_workbook.h).
util::Status addWorksheet(Workbook& wb, const std::string& name);
util::Status replaceSheetRows(Workbook& wb, const std::string& name,
                              const std::vector<std::vector<NewCell>>& rows);

// Lists the title of a sheet `name` added after the `worksheets` (their names, in order) in the
// package's extended properties, where they list the worksheets' titles; else they stay as they
// are.
void listSheetTitle(Workbook& wb, const std::vector<std::string>& worksheets,
                    const std::string& name);

// forEachRow over a sheet that is not loaded: its part is read as a stream, and the cells written
// to it are shown over what the part holds.
util::Status forEachStreamedRow(
    Workbook& wb, const SheetEntry& entry, std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow);

// The package as a save writes it: the sheets written, the shared strings, the calculation chain,
// relationships and content types that changed; every other part as it was.
util::Result<NewPackage> buildPackage(Workbook& wb);

}  // namespace workbook::detail
