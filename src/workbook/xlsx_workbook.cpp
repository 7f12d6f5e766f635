// The workbook's public face: open, walk, read, write and save, over the detail modules.

#include "workbook/xlsx_workbook.h"

#include <algorithm>
#include <utility>

#include "util/utf8.h"
#include "workbook/detail/cell_ref.h"
#include "workbook/detail/place_package.h"
#include "workbook/detail/sheet_dom.h"
#include "workbook/detail/sheet_dom_cells.h"
#include "workbook/detail/sheet_layout.h"
#include "workbook/detail/streamed_rows.h"
#include "workbook/detail/workbook_load.h"
#include "workbook/detail/workbook_save.h"
#include "workbook/detail/workbook_sheets.h"
#include "workbook/detail/workbook_state.h"

namespace workbook {

using detail::beyondSheetText;
using detail::buildPackage;
using detail::CellRows;
using detail::checkSheetLayouts;
using detail::createSharedStrings;
using detail::findSheet;
using detail::findWorkbookPart;
using detail::forEachSheetRow;
using detail::forEachStreamedRow;
using detail::hasPart;
using detail::isBeyondSheet;
using detail::loadWorkbookParts;
using detail::openPackage;
using detail::packageError;
using detail::parseCellRef;
using detail::placePackage;
using detail::readSheetCells;
using detail::removeCalcEntries;
using detail::setSheetCellText;
using detail::sharedStringIndex;
using detail::SheetEntry;
using detail::worksheetToRead;
using detail::WrittenCells;

// Each call finds its sheet by name and then works on one of two forms of it, both keyed by part
// name. A sheet in loadedSheets is read and edited as a parsed document; otherwise its XML is
// streamed from the package, and cells set meanwhile wait in written until saving. Shared strings
// and number formats belong to the workbook and serve both forms. Errors come back as results, and
// saving reports its outcome in a SaveResult.
void WorkbookCloser::operator()(Workbook* workbook) const {
  delete workbook;
}

// The steps build on each other: the workbook part is located, then what it refers to is loaded,
// then the sheets' layouts are checked.
util::Result<WorkbookPtr> openWorkbook(const std::string& path) {
  auto package = openPackage(path);
  if (!package) {
    return package.error();
  }
  // Owned from here on, so each early return below closes the half-loaded workbook.
  WorkbookPtr wb(new Workbook());
  wb->package = std::move(*package);
  if (auto st = findWorkbookPart(*wb); !st) {
    return st.error();
  }
  if (auto st = loadWorkbookParts(*wb); !st) {
    return st.error();
  }
  if (auto st = checkSheetLayouts(*wb); !st) {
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

// Names are compared exactly, letter case included.
bool isWorksheet(const Workbook& workbook, const std::string& sheet) {
  for (const SheetEntry& entry : workbook.sheets) {
    if (entry.name == sheet) {
      return entry.kind == "worksheet";
    }
  }
  return false;
}

util::Result<std::vector<std::vector<CellValue>>> readCells(Workbook& workbook,
                                                            const std::string& sheet) {
  auto loaded = worksheetToRead(workbook, sheet);
  if (!loaded) {
    return loaded.error();
  }
  // A null sheet is a success without rows, as for a chart sheet, and not an error.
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
  // Without cells there is nothing to walk: this succeeds and onRow is not called, whereas
  // setCellText refuses such a sheet.
  if ((*entry)->kind != "worksheet") {
    return {};
  }
  // The form is chosen once, before the first row; a callback that gets the sheet loaded does not
  // switch a walk already running.
  auto loaded = workbook.loadedSheets.find((*entry)->part);
  if (loaded == workbook.loadedSheets.end()) {
    return forEachStreamedRow(workbook, **entry, columns, onRow);
  }
  return forEachSheetRow(*loaded->second, workbook.strings, workbook.formats, columns, onRow,
                         workbook.handedRowHidden);
}

bool handedRowHidden(const Workbook& workbook) {
  return workbook.handedRowHidden;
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
  // Both failures give no position, so the name is tested again to pick the message: "XFE1" gets
  // the text about the sheet limits, "2D" the one about an invalid name.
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
  // Comes after all the refusals above, so a refused call adds nothing to the shared strings.
  if (!workbook.strings.ready) {
    createSharedStrings(workbook.strings);
  }
  // A text over the limit is shortened, not refused, and the caller gets no sign of it.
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
  // Overwriting a cell can also remove formulas in other cells that share its formula, hence a
  // list of names. The text is already set when the calculation chain is updated, even if that
  // step returns an error.
  std::vector<std::string> removed = setSheetCellText(*loaded->second, *ref, cut, workbook.strings);
  return removeCalcEntries(workbook, **entry, removed);
}

// A failure to build the package returns before the file at the path is touched.
SaveResult saveWorkbook(Workbook& workbook) {
  SaveResult result;
  auto package = buildPackage(workbook);
  if (!package) {
    result.status = package.error();
    return result;
  }
  const std::string& path = workbook.package->path;
  // The callback refers to the local package, so it may be used only while placePackage runs.
  return placePackage(path, [&](const std::function<util::Status(std::string_view)>& put) {
    return package->writeTo(put);
  });
}

util::Status addSheet(Workbook& workbook, const std::string& name) {
  return detail::addWorksheet(workbook, name);
}

util::Status replaceRows(Workbook& workbook, const std::string& sheet,
                         const std::vector<std::vector<std::string>>& rows) {
  // Sized up front so that an empty row keeps its place: with {"a"}, {}, {"b"}, the "b" lands in
  // row 3.
  std::vector<std::vector<NewCell>> cells(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const std::string& text : rows[i]) {
      // Empty texts are passed on too, as the position gives the column: in {"a", "", "c"} the "c"
      // stays in column 3. The false makes it a text cell, even for "12".
      cells[i].push_back(NewCell{text, false});
    }
  }
  return detail::replaceSheetRows(workbook, sheet, cells);
}

util::Status replaceRowCells(Workbook& workbook, const std::string& sheet,
                             const std::vector<std::vector<NewCell>>& rows) {
  return detail::replaceSheetRows(workbook, sheet, rows);
}

}  // namespace workbook
