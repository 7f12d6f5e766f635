// Writing the rows of a rewritten sheet that get cells: spliced in place when they are plain,
// read and written again through the whole-sheet path otherwise, or made new.

#include <algorithm>
#include <charconv>

#include "workbook/detail/cell_ref.h"
#include "workbook/detail/sheet.h"
#include "workbook/detail/sheet_rewriter.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

// Makes the rows that get cells but were not met in the sheet, in rising order, up to but not
// including `before`. `insertedUpTo_` is the highest row dealt with: if it is 4, cells wait in
// rows 5 and 9 and `before` is 8, row 5 is made and row 9 ends the loop.
void SheetRewriter::insertRowsBefore(std::uint64_t before) {
  for (;;) {
    // Added in 64 bits, as a 32-bit sum could wrap to 0 and start over from the first row.
    size_t i = written_.firstOfRow(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(insertedUpTo_) + 1, UINT32_MAX)));
    if (i >= written_.cells.size() || written_.cells[i].row >= before) {
      return;
    }
    const std::uint32_t row = written_.cells[i].row;
    insertedUpTo_ = std::max(insertedUpTo_, row);
    if (sharedFormulas_.empty()) {
      out_ += "<" + prefix_ + "row r=\"" + std::to_string(row) + "\">";
      for (; i < written_.cells.size() && written_.cells[i].row == row; ++i) {
        appendCell(written_.cells[i], nullptr, false);
      }
      out_ += "</" + prefix_ + "row>";
      continue;
    }
    std::string fragment = "<" + prefix_ + "row r=\"" + std::to_string(row) + "\"/>";
    // placeInRow has already recorded the error, so the loop only has to end.
    if (!placeInRow(fragment, row, true)) {
      return;
    }
  }
}

// `old` is the cell being replaced, or null for a new one. Its style is copied as text; without
// one, the held row's custom style comes first, then the column's. `w.text` is an index into the
// shared strings, not the text.
void SheetRewriter::appendCell(const WrittenCell& w, const CellSpan* old, bool inHeldRow) {
  const auto column = static_cast<int>(w.column);
  // Appended piece by piece: a save writes a cell like this for every row written.
  auto appendNumber = [this](std::uint64_t n) {
    // The largest 64-bit number has 20 digits, so the conversion always fits.
    char digits[24];
    auto done = std::to_chars(digits, digits + sizeof digits, n);
    out_.append(digits, done.ptr);
  };
  out_ += '<';
  out_ += prefix_;
  out_ += "c r=\"";
  out_ += columnLetters(column);
  appendNumber(w.row);
  out_ += '"';
  if (old != nullptr && old->hasStyle) {
    out_ += " s=\"";
    out_ += old->style;
    out_ += '"';
  } else {
    unsigned style = 0;
    if (inHeldRow && rowCustom_) {
      style = rowStyle_;
    } else {
      style = columnStyleOf(columnStyles_, column);
    }
    // Style 0 is what a cell without the attribute has, so it is left out.
    if (style != 0) {
      out_ += " s=\"";
      appendNumber(style);
      out_ += '"';
    }
  }
  out_ += " t=\"s\"><";
  out_ += prefix_;
  out_ += "v>";
  appendNumber(w.text);
  out_ += "</";
  out_ += prefix_;
  out_ += "v></";
  out_ += prefix_;
  out_ += "c>";
  // A replaced cell that already referred to the shared strings is in their count and must not be
  // counted twice.
  if (old == nullptr || !old->shared) {
    ++newReferences_;
  }
}

// All refusals come before the first append to `out_`, so after false the caller can write the row
// another way with nothing half written.
bool SheetRewriter::spliceHeldRow(std::uint64_t end) {
  if (!simpleRow_ || !rowTakesCells_) {
    return false;
  }
  const auto number = static_cast<std::uint32_t>(rowNumber_);
  const size_t first = written_.firstOfRow(number);
  size_t last = first;
  while (last < written_.cells.size() && written_.cells[last].row == number) {
    ++last;
  }
  for (size_t i = first; i < last; ++i) {
    for (const CellSpan& span : spans_) {
      // Only cells about to be replaced must be simple; the others are copied as they stand.
      if (span.column == static_cast<int>(written_.cells[i].column) && !span.simple) {
        return false;
      }
    }
  }
  // Spans are in column order: each written cell replaces its span or goes before the next.
  size_t next = 0;
  // Positions count from the start of the sheet while `input_` begins at `base_`: with `base_`
  // 1000, copying from 1200 to 1250 takes 50 characters at index 200.
  std::uint64_t at = rowStart_;
  auto copyUpTo = [&](std::uint64_t to) {
    out_.append(input_, static_cast<size_t>(at - base_), static_cast<size_t>(to - at));
    at = to;
  };
  for (size_t i = first; i < last; ++i) {
    const WrittenCell& w = written_.cells[i];
    // With cells in B and D and new texts for C and D, B is passed over, C goes in at D's start,
    // and D's old text is then skipped by moving `at` to its end.
    while (next < spans_.size() && spans_[next].column < static_cast<int>(w.column)) {
      ++next;
    }
    if (next < spans_.size() && spans_[next].column == static_cast<int>(w.column)) {
      copyUpTo(spans_[next].start);
      appendCell(w, &spans_[next], true);
      at = spans_[next].end;
      ++next;
    } else {
      copyUpTo(next < spans_.size() ? spans_[next].start : rowEndTag_);
      appendCell(w, nullptr, true);
    }
  }
  copyUpTo(end);
  copied_ = end;
  return true;
}

void SheetRewriter::rewriteHeldRow(std::uint64_t end) {
  holding_ = false;
  // Raised first, so that insertRowsBefore does not make this row a second time.
  insertedUpTo_ = std::max(insertedUpTo_, static_cast<std::uint32_t>(rowNumber_));
  if (spliceHeldRow(end)) {
    return;
  }
  std::string fragment =
      input_.substr(static_cast<size_t>(rowStart_ - base_), static_cast<size_t>(end - rowStart_));
  copied_ = end;
  if (!rowHasNumber_) {
    // Its number is written in, so that the row is read alone as it was read in the sheet.
    size_t nameEnd = fragment.find_first_of(" \t\r\n/>");
    // The number goes right after the element's name: "<row>" as row 7 becomes "<row r="7">".
    fragment.insert(nameEnd, " r=\"" + std::to_string(rowNumber_) + "\"");
  }
  insertedUpTo_ = std::max(insertedUpTo_, static_cast<std::uint32_t>(rowNumber_));
  placeInRow(fragment, static_cast<std::uint32_t>(rowNumber_), rowTakesCells_);
}

// Wraps the one row in a minimal worksheet, so that the whole-sheet loader and cell setter can
// work on it. On failure the error is recorded and `out_` stays unchanged.
bool SheetRewriter::placeInRow(const std::string& fragment, std::uint32_t number, bool withCells) {
  Sheet sheet;
  sheet.part = part_;
  std::string xml = "<" + prefix_ + "worksheet><" + prefix_ + "sheetData>" + fragment + "</" +
                    prefix_ + "sheetData></" + prefix_ + "worksheet>";
  if (auto st = loadSheet(sheet, xml, package_.path); !st) {
    fail(st.error());
    return false;
  }
  // The fragment carries no column definitions, so the styles come from the sheet being rewritten.
  sheet.columns = columnStyles_;
  auto it = sheet.rows.find(static_cast<int>(number));
  if (it == sheet.rows.end()) {
    fail(util::makeError("open " + package_.path + ": " + part_ + ": damaged sheet data"));
    return false;
  }
  pugi::xml_node row = it->second;
  // The list outlives the row: formulas given up in earlier rows are removed from this one as
  // well.
  for (const std::string& si : sharedFormulas_) {
    removeSharedFormula(sheet, si, pugi::xml_node(), strings_, removedFormulas_);
  }
  // Without cells to place, the index starts at the end and the loop does not run.
  for (size_t i = withCells ? written_.firstOfRow(number) : written_.cells.size();
       i < written_.cells.size() && written_.cells[i].row == number; ++i) {
    const WrittenCell& w = written_.cells[i];
    // A shared formula defined here is given up by the cells after it too.
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      if (std::string_view(c.attribute("r").value()) !=
          cellName(CellRef{static_cast<int>(w.column), static_cast<int>(number)})) {
        continue;
      }
      // Looked at before the cell is set below, while its old formula can still be read. Only the
      // cell defining a shared formula has `ref`; those using it carry just the `si` index.
      pugi::xml_node f = childNamed(c, "f");
      if (f && std::string_view(f.attribute("t").value()) == "shared" && f.attribute("ref")) {
        sharedFormulas_.push_back(f.attribute("si").value());
      }
    }
    std::vector<std::string> removed = setSheetCellString(
        sheet, CellRef{static_cast<int>(w.column), static_cast<int>(number)}, w.text, strings_);
    removedFormulas_.insert(removedFormulas_.end(), removed.begin(), removed.end());
  }
  // Only the row is written out, not the worksheet wrapped around it.
  out_ += serializeNode(row);
  return true;
}

}  // namespace workbook::detail
