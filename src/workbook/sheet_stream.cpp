#include "workbook/sheet_stream.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "workbook/tag_scanner.h"
#include "workbook/xlsx_sheet.h"
#include "workbook/xml_util.h"

namespace workbook {

namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserFree>;

const char* attributeOf(const XML_Char** attributes, std::string_view local) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (localName(attributes[i]) == local) {
      return attributes[i + 1];
    }
  }
  return nullptr;
}

const char* orEmpty(const char* text) {
  return text == nullptr ? "" : text;
}

unsigned unsignedOf(const char* text) {
  return text == nullptr ? 0 : static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

// Where the reader is in the sheet's element tree.
enum class Place {
  outside,    // not inside sheetData or cols
  cols,       // inside <cols>
  sheetData,  // inside <sheetData>, between rows
  row,        // inside a <row>, between cells
  cell,       // inside a <c> that is kept
  skipped,    // inside a <c> beyond the columns asked for, or an element not read
};

// What reading a worksheet part through expat takes, whatever is done with its elements: the
// parser (its user data this object), the first failure, DOCTYPE and entity declarations refused,
// the text of an error in the XML.
class SheetParser {
 protected:
  SheetParser(const Package& package, const std::string& part) : package_(package), part_(part) {}

  util::Status createParser(XML_StartElementHandler onStart, XML_EndElementHandler onEnd) {
    parser_.reset(XML_ParserCreate(nullptr));
    if (!parser_) {
      return util::makeError("open " + package_.path + ": " + part_ + ": out of memory");
    }
    XML_Parser p = parser_.get();
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetStartDoctypeDeclHandler(p, &SheetParser::onDoctype);
    XML_SetEntityDeclHandler(p, &SheetParser::onEntity);
    return {};
  }

  // Parses the next piece; false when the parse failed or was stopped (see parseError).
  bool parse(const char* data, size_t size, bool last) {
    return XML_Parse(parser_.get(), data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) ==
           XML_STATUS_OK;
  }
  // Why the parse failed: the first failure recorded, else the parser's error.
  util::Error parseError() const {
    if (error_) {
      return *error_;
    }
    return util::Error{"open " + package_.path + ": " + part_ +
                       ": damaged XML: " + XML_ErrorString(XML_GetErrorCode(parser_.get())) +
                       " at offset " + std::to_string(XML_GetCurrentByteIndex(parser_.get()))};
  }

  void fail(util::Error error) {
    if (!error_) {
      error_ = std::move(error);
    }
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  // The object a handler was called for, from the parser's user data.
  template <typename Derived>
  static Derived& of(void* self) {
    return static_cast<Derived&>(*static_cast<SheetParser*>(self));
  }

  const Package& package_;
  const std::string& part_;
  ParserPtr parser_;
  std::optional<util::Error> error_;

 private:
  void refuseDeclarations() {
    fail(util::makeError("工作簿 " + package_.path + " 中的 " + part_ +
                         " 含有 DOCTYPE 或实体声明，已拒绝读取"));
  }
  static void onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<SheetParser*>(self)->refuseDeclarations();
  }
  static void onEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<SheetParser*>(self)->refuseDeclarations();
  }
};

class SheetReader : public SheetParser {
 public:
  SheetReader(const Package& package, const std::string& part, int columns,
              std::vector<ColumnStyle>& columnStyles,
              const std::function<bool(const StreamRow&)>& onRow)
      : SheetParser(package, part), columns_(columns), columnStyles_(columnStyles), onRow_(onRow) {}

  util::Status run() {
    if (auto created = createParser(&SheetReader::onStart, &SheetReader::onEnd); !created) {
      return created;
    }
    XML_SetCharacterDataHandler(parser_.get(), &SheetReader::onText);
    // After an error in the XML the rest of the part is still inflated, unparsed: a part that
    // breaks the limits of streamPart is refused as such, as when it is read whole.
    std::optional<util::Error> xmlError;
    auto st = streamPartAlone(package_, part_, [&](std::string_view chunk) -> util::Status {
      if (!xmlError) {
        if (auto fed = feed(chunk.data(), chunk.size(), false); !fed) {
          if (stopped_) {
            return fed;
          }
          xmlError = fed.error();
        }
      }
      return {};
    });
    if (stopped_) {
      return {};
    }
    if (!st) {
      return st;
    }
    if (xmlError) {
      return *xmlError;
    }
    return feed(nullptr, 0, true);
  }

 private:
  util::Status feed(const char* data, size_t size, bool last) {
    if (parse(data, size, last)) {
      return {};
    }
    if (stopped_ && !error_) {
      return util::makeError("stopped");
    }
    return parseError();
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    of<SheetReader>(self).start(localName(name), attributes);
  }
  static void onEnd(void* self, const XML_Char* name) {
    of<SheetReader>(self).end(localName(name));
  }
  static void onText(void* self, const XML_Char* text, int size) {
    auto* reader = &of<SheetReader>(self);
    if (reader->capture_ != nullptr) {
      reader->capture_->append(text, static_cast<size_t>(size));
    }
  }

  void start(std::string_view name, const XML_Char** attributes) {
    ++depth_;
    if (skipDepth_ > 0) {
      return;
    }
    switch (place_) {
      case Place::outside:
        if (depth_ == 2 && name == "cols") {
          place_ = Place::cols;
        } else if (depth_ == 2 && name == "sheetData") {
          place_ = Place::sheetData;
        }
        return;
      case Place::cols:
        if (name == "col") {
          columnStyles_.push_back(ColumnStyle{std::atoi(orEmpty(attributeOf(attributes, "min"))),
                                              std::atoi(orEmpty(attributeOf(attributes, "max"))),
                                              unsignedOf(attributeOf(attributes, "style"))});
        }
        skip();
        return;
      case Place::sheetData:
        if (name != "row") {
          skip();
          return;
        }
        startRow(attributes);
        return;
      case Place::row:
        if (name != "c") {
          skip();
          return;
        }
        startCell(attributes);
        return;
      case Place::cell:
        startInCell(name);
        return;
      case Place::skipped:
        return;
    }
  }

  void end(std::string_view name) {
    --depth_;
    if (skipDepth_ > 0) {
      if (depth_ < skipDepth_) {
        skipDepth_ = 0;
      }
      return;
    }
    switch (place_) {
      case Place::cols:
        place_ = Place::outside;
        return;
      case Place::sheetData:
        place_ = Place::outside;
        return;
      case Place::row:
        place_ = Place::sheetData;
        if (!onRow_(row_)) {
          stopped_ = true;
          XML_StopParser(parser_.get(), XML_FALSE);
        }
        return;
      case Place::cell:
        endInCell(name);
        return;
      case Place::outside:
      case Place::skipped:
        return;
    }
  }

  // Skips the element just started and everything in it.
  void skip() { skipDepth_ = depth_; }

  void startRow(const XML_Char** attributes) {
    auto number = placeRow(attributeOf(attributes, "r"), lastRow_, package_.path, part_);
    if (!number) {
      fail(number.error());
      return;
    }
    lastRow_ = *number;
    lastColumn_ = 0;
    row_.number = *number;
    const char* style = attributeOf(attributes, "s");
    row_.style = unsignedOf(style);
    std::string_view custom = orEmpty(attributeOf(attributes, "customFormat"));
    row_.customFormat = style != nullptr && (custom == "1" || custom == "true");
    row_.count = 0;
    place_ = Place::row;
  }

  void startCell(const XML_Char** attributes) {
    auto column =
        placeCell(attributeOf(attributes, "r"), lastRow_, lastColumn_, package_.path, part_);
    if (!column) {
      fail(column.error());
      return;
    }
    lastColumn_ = *column;
    if (lastColumn_ > columns_) {
      skip();
      return;
    }
    if (row_.cells.size() <= row_.count) {
      row_.cells.emplace_back();
    }
    cell_ = &row_.cells[row_.count++];
    cell_->column = lastColumn_;
    cell_->type = orEmpty(attributeOf(attributes, "t"));
    const char* style = attributeOf(attributes, "s");
    cell_->hasStyle = style != nullptr;
    cell_->style = unsignedOf(style);
    cell_->formula = false;
    cell_->hasValue = false;
    cell_->value.clear();
    cell_->hasInline = false;
    cell_->inlineText.clear();
    cellDepth_ = depth_;
    place_ = Place::cell;
  }

  // An element inside a kept cell: its value, formula or inline string (and the texts of that).
  void startInCell(std::string_view name) {
    int level = depth_ - cellDepth_;
    if (level == 1) {
      if (name == "v" && !cell_->hasValue) {
        cell_->hasValue = true;
        capture_ = &cell_->value;
      } else if (name == "f") {
        cell_->formula = true;
        skip();
      } else if (name == "is" && !cell_->hasInline) {
        cell_->hasInline = true;
        inInline_ = true;
      } else {
        skip();
      }
      return;
    }
    if (!inInline_) {
      skip();
      return;
    }
    // <is><t>, or <is><r><t>; phonetic runs (rPh) are not shown.
    if (name == "t" && (level == 2 || (level == 3 && inRun_))) {
      text_.clear();
      capture_ = &text_;
    } else if (name == "r" && level == 2) {
      inRun_ = true;
    } else {
      skip();
    }
  }

  void endInCell(std::string_view name) {
    int level = depth_ + 1 - cellDepth_;
    if (level == 0) {
      place_ = Place::row;
      cell_ = nullptr;
      return;
    }
    if (level == 1) {
      if (name == "v") {
        capture_ = nullptr;
      } else if (name == "is") {
        inInline_ = false;
      }
      return;
    }
    if (name == "t" && capture_ == &text_) {
      cell_->inlineText += decodeEscapes(text_);
      capture_ = nullptr;
    } else if (name == "r") {
      inRun_ = false;
    }
  }

  int columns_;
  std::vector<ColumnStyle>& columnStyles_;
  const std::function<bool(const StreamRow&)>& onRow_;

  bool stopped_ = false;
  int depth_ = 0;      // of the element being read; the root element is 1
  int skipDepth_ = 0;  // the depth of the element being skipped, 0 for none
  Place place_ = Place::outside;
  int lastRow_ = 0;
  int lastColumn_ = 0;
  StreamRow row_;
  StreamCell* cell_ = nullptr;
  int cellDepth_ = 0;
  bool inInline_ = false;
  bool inRun_ = false;
  std::string text_;                // the <t> being read
  std::string* capture_ = nullptr;  // where character data goes, if anywhere
};

// Rows in the order read, with the column styles read before them.
struct RowBatch {
  std::vector<StreamRow> rows;  // the first `count` hold rows; the rest are kept for reuse
  size_t count = 0;
  std::optional<std::vector<ColumnStyle>> styles;  // when they changed before these rows
};

// Copies `from` into `to`, reusing what `to` holds.
void copyRow(StreamRow& to, const StreamRow& from) {
  to.number = from.number;
  to.style = from.style;
  to.customFormat = from.customFormat;
  to.count = from.count;
  if (to.cells.size() < from.count) {
    to.cells.resize(from.count);
  }
  for (size_t i = 0; i < from.count; ++i) {
    to.cells[i] = from.cells[i];
  }
}

// Rows handed from the thread that reads the sheet to the one that walks it, in batches, at most
// batchesAhead of them waiting, so that the memory taken does not grow with the sheet.
class RowPipe {
 public:
  static constexpr size_t batchRows = 512;
  static constexpr size_t batchesAhead = 2;

  // Reading side: adds a row read after the column styles `styles`; false once the walk stopped.
  bool put(const StreamRow& row, const std::vector<ColumnStyle>& styles) {
    if (styles.size() != stylesSent_) {
      if (filling_ && filling_->count > 0 && !send()) {
        return false;
      }
      fill().styles = styles;
      stylesSent_ = styles.size();
    }
    RowBatch& batch = fill();
    if (batch.rows.size() <= batch.count) {
      batch.rows.resize(batch.count + 1);
    }
    copyRow(batch.rows[batch.count++], row);
    return batch.count < batchRows || send();
  }
  // Reading side: no row follows.
  void close() {
    if (filling_ && (filling_->count > 0 || filling_->styles)) {
      send();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Walking side: the next batch, or nullptr after the last one.
  std::unique_ptr<RowBatch> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty() || closed_; });
    if (full_.empty()) {
      return nullptr;
    }
    std::unique_ptr<RowBatch> batch = std::move(full_.front());
    full_.pop_front();
    changed_.notify_all();
    return batch;
  }
  // Walking side: a batch walked, for reuse.
  void giveBack(std::unique_ptr<RowBatch> batch) {
    batch->count = 0;
    batch->styles.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    empty_.push_back(std::move(batch));
  }
  // Walking side: no more rows are wanted; the reading side's next put returns false.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  RowBatch& fill() {
    if (!filling_) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!empty_.empty()) {
        filling_ = std::move(empty_.back());
        empty_.pop_back();
      }
    }
    if (!filling_) {
      filling_ = std::make_unique<RowBatch>();
    }
    return *filling_;
  }
  bool send() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return full_.size() < batchesAhead || stopped_; });
    if (stopped_) {
      return false;
    }
    full_.push_back(std::move(filling_));
    changed_.notify_all();
    return true;
  }

  std::unique_ptr<RowBatch> filling_;  // reading side only
  size_t stylesSent_ = 0;              // reading side only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<RowBatch>> full_;
  std::vector<std::unique_ptr<RowBatch>> empty_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace

util::Status streamSheetRows(const Package& package, const std::string& part, int columns,
                             std::vector<ColumnStyle>& columnStyles,
                             const std::function<bool(const StreamRow& row)>& onRow) {
  // The sheet is read (inflated and parsed) on a thread of its own while the rows are walked on
  // this one; rows go over in batches. Without a second thread it is read here.
  RowPipe pipe;
  std::vector<ColumnStyle> readStyles;
  util::Status read;
  std::thread reader;
  try {
    reader = std::thread([&] {
      try {
        const std::function<bool(const StreamRow&)> handOn = [&](const StreamRow& row) {
          return pipe.put(row, readStyles);
        };
        SheetReader sheet(package, part, columns, readStyles, handOn);
        read = sheet.run();
      } catch (const std::bad_alloc&) {
        read = util::makeError("open " + package.path + ": " + part + ": out of memory");
      }
      pipe.close();
    });
  } catch (const std::system_error&) {
    SheetReader sheet(package, part, columns, columnStyles, onRow);
    return sheet.run();
  }
  // The reader is stopped and waited for however the walk ends (onRow may throw).
  struct Join {
    RowPipe& pipe;
    std::thread& reader;
    void now() {
      if (reader.joinable()) {
        pipe.stop();
        reader.join();
      }
    }
    ~Join() { now(); }
  } join{pipe, reader};
  bool stopped = false;
  while (std::unique_ptr<RowBatch> batch = pipe.take()) {
    if (batch->styles) {
      columnStyles = *batch->styles;
    }
    for (size_t i = 0; i < batch->count && !stopped; ++i) {
      stopped = !onRow(batch->rows[i]);
    }
    pipe.giveBack(std::move(batch));
    if (stopped) {
      return {};
    }
  }
  join.now();
  columnStyles = readStyles;
  return read;
}

}  // namespace workbook

namespace workbook {

namespace {

// Whether a root child of a worksheet stands before its sheetData.
bool comesBeforeSheetData(std::string_view local) {
  return local == "sheetPr" || local == "dimension" || local == "sheetViews" ||
         local == "sheetFormatPr" || local == "cols";
}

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

  util::Result<DeflatedPart> run() {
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

 private:
  util::Status feed(const char* data, size_t size, bool last) {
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

  // Hands the tags of the input not scanned yet to start and end; false after a failure.
  bool scanTags(bool last) {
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

  void start(const XML_Char* qualified, const XML_Char** attributes) {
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
      columnStyles_.push_back(ColumnStyle{std::atoi(orEmpty(attributeOf(attributes, "min"))),
                                          std::atoi(orEmpty(attributeOf(attributes, "max"))),
                                          unsignedOf(attributeOf(attributes, "style"))});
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

  // A cell of a held row: where it stands and whether it can be replaced as text.
  void noteCell(int column, std::uint64_t at, bool named, const XML_Char** attributes) {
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

  void end(const XML_Char* qualified) {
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

  bool hasRowsAfter(std::uint64_t row) const {
    size_t i = written_.firstOfRow(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(row + 1, UINT32_MAX)));
    return i < written_.cells.size();
  }

  void startRow(std::uint64_t at, const XML_Char** attributes) {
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

  // Writes the rows made of written cells alone, from the one after the last row to `before`.
  void insertRowsBefore(std::uint64_t before) {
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

  // Appends the cell `w` as a shared-string cell, in the place of `old` (nullptr for none) and
  // with its style, or the row's or column's, as setSheetCellString gives it.
  void appendCell(const WrittenCell& w, const CellSpan* old, bool inHeldRow) {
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
        for (const ColumnStyle& col : columnStyles_) {
          if (col.min <= column && column <= col.max) {
            style = col.style;
            break;
          }
        }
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

  // The held row with its written cells put in by splicing its text: possible when the row and
  // the cells written over are plain (numbered, in order, with no formulas or extensions).
  bool spliceHeldRow(std::uint64_t end) {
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

  // The held row, from its start to `end`, with its cells placed, written out in its stead.
  void rewriteHeldRow(std::uint64_t end) {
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

  // Reads one row's XML, places the written cells of row `number` in it (when `withCells`) and
  // removes the shared formulas given up, and appends the row to the output. False after a
  // failure.
  bool placeInRow(const std::string& fragment, std::uint32_t number, bool withCells) {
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

}  // namespace

util::Result<DeflatedPart> rewriteSheet(const Package& package, const std::string& part,
                                        const WrittenCells& written, SharedStrings& strings,
                                        std::vector<std::string>& removedFormulas, bool readWhole) {
  SheetRewriter rewriter(package, part, written, strings, removedFormulas, readWhole);
  return rewriter.run();
}

}  // namespace workbook
