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
#include "workbook/detail/package_read.h"
#include "workbook/detail/shared_strings.h"
#include "workbook/detail/sheet_dom.h"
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
