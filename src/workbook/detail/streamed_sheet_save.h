#pragma once

// The save of a worksheet part read as a stream: its bytes copied through, the rows that get a
// written cell read, changed and written back one at a time.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "workbook/detail/cell_formats.h"
#include "workbook/detail/part_deflater.h"
#include "workbook/detail/shared_strings.h"
#include "workbook/detail/sheet_parser.h"
#include "workbook/detail/tag_scanner.h"
#include "workbook/detail/written_cells.h"

namespace workbook::detail {

// The worksheet part `part` with the cells of `written` placed in it, in one pass over the part:
// its bytes are copied as they are, except the rows that get a written cell (or lose a shared
// formula whose defining cell was written), which are read, changed and written back one at a
// time, and the rows, or the sheetData, that are missing and inserted. The names of the cells whose
// formulas were removed are added to `removedFormulas`. The new part is deflated as it is made,
// so that its XML is never held whole. Refused as streamSheetRows refuses. `readWhole` says that
// streamSheetRows has read the part to its end without a fault, so that its XML is known to be
// well formed: its tags are then found without a parser.
util::Result<DeflatedPart> rewriteSheet(const Package& package, const std::string& part,
                                        const WrittenCells& written, SharedStrings& strings,
                                        std::vector<std::string>& removedFormulas, bool readWhole);

// A cell of a row being rewritten: its column, where its XML starts and ends, and what a written
// text keeps of it.
struct CellSpan {
  int column = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool simple = true;  // named, in order, with no attributes but r, s and t, holding only v or is
  bool hasStyle = false;
  std::string style;    // its s attribute as written
  bool shared = false;  // it holds a shared string already
};

// Reads the sheet with expat, or, when a walk has read it whole before, with a TagScanner, which
// reports the same events at the same offsets for a fraction of the cost.
class SheetRewriter : public SheetParser, private TagSink {
 public:
  SheetRewriter(const Package& package, const std::string& part, const WrittenCells& written,
                SharedStrings& strings, std::vector<std::string>& removedFormulas, bool readWhole)
      : SheetParser(package, part),
        written_(written),
        strings_(strings),
        removedFormulas_(removedFormulas),
        readWhole_(readWhole) {}

  util::Result<DeflatedPart> run();

 private:
  util::Status feed(const char* data, size_t size, bool last);

  // Hands the tags of the input not scanned yet to start and end; false after a failure.
  bool scanTags(bool last);

  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    of<SheetRewriter>(self).start(name, attributes);
  }
  static void onEnd(void* self, const XML_Char* name) { of<SheetRewriter>(self).end(name); }
  bool onStartTag(const char* name, const char** attributes, size_t at, size_t length) override {
    scannedEvent_ = base_ + at;
    scannedLength_ = length;
    start(name, attributes);
    return !error_;
  }
  bool onEndTag(const char* name, size_t at, size_t length) override {
    scannedEvent_ = base_ + at;
    scannedLength_ = length;
    end(name);
    return !error_;
  }

  // The byte offset of the event being handled, and its length (0 for the end of an element
  // written as one empty tag).
  std::uint64_t eventStart() const {
    return scanning_ ? scannedEvent_
                     : static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_.get()));
  }
  std::uint64_t eventLength() const {
    return scanning_ ? scannedLength_
                     : static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser_.get()));
  }

  // Copies the original bytes up to offset `to`.
  void copyTo(std::uint64_t to) {
    if (to > copied_) {
      out_.append(input_, static_cast<size_t>(copied_ - base_), static_cast<size_t>(to - copied_));
      copied_ = to;
    }
  }

  void start(const XML_Char* qualified, const XML_Char** attributes);

  // A cell of a held row: where it stands and whether it can be replaced as text.
  void noteCell(int column, std::uint64_t at, bool named, const XML_Char** attributes);

  void end(const XML_Char* qualified);

  bool hasRowsAfter(std::uint64_t row) const {
    size_t i = written_.firstOfRow(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(row + 1, UINT32_MAX)));
    return i < written_.cells.size();
  }

  void startRow(std::uint64_t at, const XML_Char** attributes);

  // Writes the rows made of written cells alone, from the one after the last row to `before`.
  void insertRowsBefore(std::uint64_t before);

  // Appends the cell `w` as a shared-string cell, in the place of `old` (nullptr for none) and
  // with its style, or the row's or column's, as setSheetCellString gives it.
  void appendCell(const WrittenCell& w, const CellSpan* old, bool inHeldRow);

  // The held row with its written cells put in by splicing its text: possible when the row and
  // the cells written over are plain (numbered, in order, with no formulas or extensions).
  bool spliceHeldRow(std::uint64_t end);

  // The held row, from its start to `end`, with its cells placed, written out in its stead.
  void rewriteHeldRow(std::uint64_t end);

  // Reads one row's XML, places the written cells of row `number` in it (when `withCells`) and
  // removes the shared formulas given up, and appends the row to the output. False after a
  // failure.
  bool placeInRow(const std::string& fragment, std::uint32_t number, bool withCells);

  const WrittenCells& written_;
  SharedStrings& strings_;
  std::vector<std::string>& removedFormulas_;
  const bool readWhole_;  // a walk read the part to its end: it is well formed XML

  bool scanning_ = false;  // tags are found by scanner_, not expat
  TagScanner scanner_;
  std::uint64_t scanned_ = 0;  // the offset up to which scanner_ has handed the tags over
  std::uint64_t scannedEvent_ = 0;
  std::uint64_t scannedLength_ = 0;
  std::string input_;          // the part's bytes from offset base_ on
  std::uint64_t base_ = 0;     // the offset of input_'s first byte
  std::uint64_t copied_ = 0;   // the offset up to which the output is written
  std::uint64_t decided_ = 0;  // the end of the last event handled
  std::string out_;            // the output not yet deflated
  PartDeflater deflater_;
  std::string prefix_;  // the namespace prefix of the sheet's elements, with its colon
  int depth_ = 0;
  bool inCols_ = false;
  std::vector<ColumnStyle> columnStyles_;
  bool sawSheetData_ = false;
  bool inSheetData_ = false;
  std::uint64_t sheetDataStart_ = 0;
  std::uint64_t sheetDataLength_ = 0;
  bool inRow_ = false;
  bool holding_ = false;
  bool rowTakesCells_ = false;
  int rowNumber_ = 0;
  bool rowHasNumber_ = false;
  std::uint64_t rowStart_ = 0;
  std::uint64_t rowLength_ = 0;
  int lastRow_ = 0;
  int lastColumn_ = 0;
  std::uint32_t insertedUpTo_ = 0;           // the last row number written or looked at
  std::uint64_t newReferences_ = 0;          // cells written that did not refer to the table before
  std::vector<std::string> sharedFormulas_;  // the ids of the shared formulas given up
  // The held row as read: its cells, whether it can be spliced, its style, its end tag.
  std::vector<CellSpan> spans_;
  bool simpleRow_ = false;
  unsigned rowStyle_ = 0;
  bool rowCustom_ = false;
  std::uint64_t rowEndTag_ = 0;
};

}  // namespace workbook::detail
