// The save of a worksheet part read as a stream: where its rows and sheetData stand found, the
// rest copied through, and the rows that get cells spliced, written again or made new.

#include "workbook/detail/streamed_sheet_save.h"

#include <algorithm>

#include "workbook/detail/cell_ref.h"
#include "workbook/detail/sheet_dom.h"
#include "workbook/detail/sheet_dom_cells.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

// Whether a root child of a worksheet stands before its sheetData.
bool comesBeforeSheetData(std::string_view local) {
  return local == "sheetPr" || local == "dimension" || local == "sheetViews" ||
         local == "sheetFormatPr" || local == "cols";
}

}  // namespace

util::Result<DeflatedPart> SheetRewriter::run() {
  if (auto created = createParser(&SheetRewriter::onStart, &SheetRewriter::onEnd); !created) {
    return created.error();
  }
  // As in SheetReader::run: the limits of streamPart come before errors in the XML.
  std::optional<util::Error> xmlError;
  bool first = true;
  auto st = streamPart(package_, part_, [&](std::string_view chunk) -> util::Status {
    if (first) {
      // Tags are found without a parser only in a part whose markup is ASCII, as in UTF-8.
      first = false;
      scanning_ = readWhole_ && chunk.size() >= 2 &&
                  ((chunk[0] == '<' && chunk[1] != '\0') || chunk.substr(0, 3) == "\xEF\xBB\xBF");
    }
    if (!xmlError) {
      input_.append(chunk);
      if (auto fed = feed(chunk.data(), chunk.size(), false); !fed) {
        xmlError = fed.error();
        input_.clear();
        out_.clear();
      }
    }
    return {};
  });
  if (!st) {
    return st.error();
  }
  if (xmlError) {
    return *xmlError;
  }
  if (auto last = feed(nullptr, 0, true); !last) {
    return last.error();
  }
  copyTo(base_ + input_.size());
  deflater_.add(out_);
  out_.clear();
  countSharedStringReference(strings_, newReferences_);
  auto part = deflater_.finish();
  if (!part) {
    return util::makeError("save " + package_.path + ": " + part_ + ": " + part.error().text);
  }
  return part;
}

util::Status SheetRewriter::feed(const char* data, size_t size, bool last) {
  if (scanning_ ? !scanTags(last) : !parse(data, size, last)) {
    return parseError();
  }
  // What lies before the last event handled is decided: copied out unless a row is held.
  if (!holding_) {
    copyTo(decided_);
  }
  input_.erase(0, static_cast<size_t>(copied_ - base_));
  base_ = copied_;
  deflater_.add(out_);
  out_.clear();
  return {};
}

bool SheetRewriter::scanTags(bool last) {
  const TagScanner::Result found =
      scanner_.scan(input_, static_cast<size_t>(scanned_ - base_), *this);
  scanned_ = base_ + found.next;
  if (error_) {
    return false;
  }
  if (found.damaged || (last && found.next < input_.size())) {
    fail(util::makeError("open " + package_.path + ": " + part_ + ": damaged XML at offset " +
                         std::to_string(scanned_)));
    return false;
  }
  return true;
}

void SheetRewriter::start(const XML_Char* qualified, const XML_Char** attributes) {
  ++depth_;
  std::string_view local = localName(qualified);
  const std::uint64_t at = eventStart();
  decided_ = at + eventLength();
  if (depth_ == 1) {
    std::string_view name = qualified;
    prefix_ = std::string(name.substr(0, name.size() - local.size()));
    return;
  }
  if (depth_ == 3 && inCols_ && local == "col") {
    columnStyles_.push_back(columnStyleFrom(attributes));
    return;
  }
  if (depth_ == 2) {
    inCols_ = local == "cols";
    if (local == "sheetData") {
      sawSheetData_ = true;
      inSheetData_ = true;
      sheetDataStart_ = at;
      sheetDataLength_ = eventLength();
    } else if (!sawSheetData_ && !comesBeforeSheetData(local)) {
      // The sheet has no sheetData: one goes here.
      sawSheetData_ = true;
      copyTo(at);
      out_ += "<" + prefix_ + "sheetData>";
      insertRowsBefore(std::uint64_t{1} << 32);
      out_ += "</" + prefix_ + "sheetData>";
    }
    return;
  }
  if (depth_ == 3 && inSheetData_ && local == "row") {
    startRow(at, attributes);
    return;
  }
  if (depth_ == 4 && inRow_ && local == "c") {
    const char* r = attributeOf(attributes, "r");
    auto column = placeCell(r, rowNumber_, lastColumn_, package_.path, part_);
    if (!column) {
      fail(column.error());
      return;
    }
    if (holding_) {
      noteCell(*column, at, r != nullptr, attributes);
    }
    lastColumn_ = *column;
    return;
  }
  if (depth_ == 4 && inRow_) {
    simpleRow_ = false;  // an extension list or the like: the cells go before it
  } else if (depth_ == 5 && inRow_ && !spans_.empty() && local != "v" && local != "is") {
    spans_.back().simple = false;
  }
}

void SheetRewriter::noteCell(int column, std::uint64_t at, bool named,
                             const XML_Char** attributes) {
  CellSpan span;
  span.column = column;
  span.start = at;
  span.end = at + eventLength();  // an empty element ends with its tag
  span.simple = named;
  if (!spans_.empty() && spans_.back().column >= column) {
    simpleRow_ = false;  // cells out of order: no place to splice in is sure
  }
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    std::string_view name = attributes[i];
    if (name == "s") {
      span.hasStyle = true;
      span.style = attributes[i + 1];
    } else if (name == "t") {
      span.shared = std::string_view(attributes[i + 1]) == "s";
    } else if (name != "r") {
      span.simple = false;
    }
  }
  spans_.push_back(std::move(span));
}

void SheetRewriter::end(const XML_Char* qualified) {
  std::string_view local = localName(qualified);
  const std::uint64_t at = eventStart();
  const std::uint64_t length = eventLength();
  decided_ = at + length;
  --depth_;
  if (depth_ == 3 && inRow_ && holding_ && local == "c" && !spans_.empty() && length > 0) {
    spans_.back().end = at + length;
  }
  if (depth_ == 2 && inRow_) {
    inRow_ = false;
    if (holding_) {
      const std::uint64_t rowEnd = length == 0 ? rowStart_ + rowLength_ : at + length;
      decided_ = rowEnd;
      if (length == 0) {
        simpleRow_ = false;  // <row/>: no end tag to put cells before
      }
      rowEndTag_ = at;
      rewriteHeldRow(rowEnd);
    }
    return;
  }
  if (depth_ == 1) {
    inCols_ = false;
  }
  if (depth_ == 1 && inSheetData_ && local == "sheetData") {
    inSheetData_ = false;
    if (!hasRowsAfter(lastRow_)) {
      return;
    }
    if (length == 0) {
      // <sheetData/>: written out with its rows.
      copyTo(sheetDataStart_);
      copied_ = sheetDataStart_ + sheetDataLength_;
      out_ += "<" + prefix_ + "sheetData>";
      insertRowsBefore(std::uint64_t{1} << 32);
      out_ += "</" + prefix_ + "sheetData>";
    } else {
      copyTo(at);
      insertRowsBefore(std::uint64_t{1} << 32);
    }
    return;
  }
  if (depth_ == 0 && !sawSheetData_) {
    sawSheetData_ = true;
    if (length == 0 || !hasRowsAfter(0)) {
      return;  // an empty root keeps no rows; a sheet without written rows stays as it is
    }
    copyTo(at);
    out_ += "<" + prefix_ + "sheetData>";
    insertRowsBefore(std::uint64_t{1} << 32);
    out_ += "</" + prefix_ + "sheetData>";
  }
}

void SheetRewriter::startRow(std::uint64_t at, const XML_Char** attributes) {
  const char* r = attributeOf(attributes, "r");
  auto number = placeRow(r, lastRow_, package_.path, part_);
  if (!number) {
    fail(number.error());
    return;
  }
  copyTo(at);
  if (*number > lastRow_) {
    insertRowsBefore(static_cast<std::uint64_t>(*number));
  }
  inRow_ = true;
  rowNumber_ = *number;
  rowHasNumber_ = r != nullptr;
  lastColumn_ = 0;
  rowStart_ = at;
  rowLength_ = eventLength();
  spans_.clear();
  simpleRow_ = r != nullptr && sharedFormulas_.empty();
  const char* style = attributeOf(attributes, "s");
  std::string_view custom = orEmpty(attributeOf(attributes, "customFormat"));
  rowStyle_ = style != nullptr && (custom == "1" || custom == "true") ? unsignedOf(style) : 0;
  rowCustom_ = style != nullptr && (custom == "1" || custom == "true");
  const auto n = static_cast<std::uint32_t>(rowNumber_);
  // A row again or out of order gets nothing: its cells were placed in the row of that number
  // met first, or in one made before the rows after it.
  rowTakesCells_ = n > insertedUpTo_;
  size_t i = written_.firstOfRow(n);
  holding_ = (rowTakesCells_ && i < written_.cells.size() && written_.cells[i].row == n) ||
             !sharedFormulas_.empty();
  if (*number > lastRow_) {
    lastRow_ = *number;
  }
}
util::Result<DeflatedPart> rewriteSheet(const Package& package, const std::string& part,
                                        const WrittenCells& written, SharedStrings& strings,
                                        std::vector<std::string>& removedFormulas, bool readWhole) {
  SheetRewriter rewriter(package, part, written, strings, removedFormulas, readWhole);
  return rewriter.run();
}

// The rows that get cells: spliced in place when they are plain, read and written again through
// the whole-sheet path otherwise, or made new.

void SheetRewriter::insertRowsBefore(std::uint64_t before) {
  for (;;) {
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
    if (!placeInRow(fragment, row, true)) {
      return;
    }
  }
}

void SheetRewriter::appendCell(const WrittenCell& w, const CellSpan* old, bool inHeldRow) {
  const auto column = static_cast<int>(w.column);
  // Appended piece by piece: a save writes a cell like this for every row written.
  auto appendNumber = [this](std::uint64_t n) {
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
  if (old == nullptr || !old->shared) {
    ++newReferences_;
  }
}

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
      if (span.column == static_cast<int>(written_.cells[i].column) && !span.simple) {
        return false;
      }
    }
  }
  // Spans are in column order: each written cell replaces its span or goes before the next.
  size_t next = 0;
  std::uint64_t at = rowStart_;
  auto copyUpTo = [&](std::uint64_t to) {
    out_.append(input_, static_cast<size_t>(at - base_), static_cast<size_t>(to - at));
    at = to;
  };
  for (size_t i = first; i < last; ++i) {
    const WrittenCell& w = written_.cells[i];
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
    fragment.insert(nameEnd, " r=\"" + std::to_string(rowNumber_) + "\"");
  }
  insertedUpTo_ = std::max(insertedUpTo_, static_cast<std::uint32_t>(rowNumber_));
  placeInRow(fragment, static_cast<std::uint32_t>(rowNumber_), rowTakesCells_);
}

bool SheetRewriter::placeInRow(const std::string& fragment, std::uint32_t number, bool withCells) {
  Sheet sheet;
  sheet.part = part_;
  std::string xml = "<" + prefix_ + "worksheet><" + prefix_ + "sheetData>" + fragment + "</" +
                    prefix_ + "sheetData></" + prefix_ + "worksheet>";
  if (auto st = loadSheet(sheet, xml, package_.path); !st) {
    fail(st.error());
    return false;
  }
  sheet.columns = columnStyles_;
  auto it = sheet.rows.find(static_cast<int>(number));
  if (it == sheet.rows.end()) {
    fail(util::makeError("open " + package_.path + ": " + part_ + ": damaged sheet data"));
    return false;
  }
  pugi::xml_node row = it->second;
  for (const std::string& si : sharedFormulas_) {
    removeSharedFormula(sheet, si, pugi::xml_node(), strings_, removedFormulas_);
  }
  for (size_t i = withCells ? written_.firstOfRow(number) : written_.cells.size();
       i < written_.cells.size() && written_.cells[i].row == number; ++i) {
    const WrittenCell& w = written_.cells[i];
    // A shared formula defined here is given up by the cells after it too.
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      if (std::string_view(c.attribute("r").value()) !=
          cellName(CellRef{static_cast<int>(w.column), static_cast<int>(number)})) {
        continue;
      }
      pugi::xml_node f = childNamed(c, "f");
      if (f && std::string_view(f.attribute("t").value()) == "shared" && f.attribute("ref")) {
        sharedFormulas_.push_back(f.attribute("si").value());
      }
    }
    std::vector<std::string> removed = setSheetCellString(
        sheet, CellRef{static_cast<int>(w.column), static_cast<int>(number)}, w.text, strings_);
    removedFormulas_.insert(removedFormulas_.end(), removed.begin(), removed.end());
  }
  out_ += serializeNode(row);
  return true;
}

}  // namespace workbook::detail
