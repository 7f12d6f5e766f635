// Finding where a worksheet part's rows and sheetData stand, and copying the rest through.

#include "workbook/detail/sheet_rewriter.h"

#include <algorithm>

#include "workbook/detail/cell_ref.h"
#include "workbook/detail/sheet_stream.h"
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

}  // namespace workbook::detail
