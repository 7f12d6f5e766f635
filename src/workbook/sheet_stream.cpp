#include "workbook/sheet_stream.h"

#include <expat.h>

#include <cstdlib>
#include <memory>
#include <optional>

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

class SheetReader {
 public:
  SheetReader(const Package& package, const std::string& part, int columns,
              std::vector<ColumnStyle>& columnStyles,
              const std::function<bool(const StreamRow&)>& onRow)
      : package_(package),
        part_(part),
        columns_(columns),
        columnStyles_(columnStyles),
        onRow_(onRow) {}

  util::Status run() {
    parser_.reset(XML_ParserCreate(nullptr));
    if (!parser_) {
      return util::makeError("open " + package_.path + ": " + part_ + ": out of memory");
    }
    XML_Parser p = parser_.get();
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &SheetReader::onStart, &SheetReader::onEnd);
    XML_SetCharacterDataHandler(p, &SheetReader::onText);
    XML_SetStartDoctypeDeclHandler(p, &SheetReader::onDoctype);
    XML_SetEntityDeclHandler(p, &SheetReader::onEntity);
    auto st = streamPart(package_, part_, [&](std::string_view chunk) -> util::Status {
      return feed(chunk.data(), chunk.size(), false);
    });
    if (stopped_) {
      return {};
    }
    if (!st) {
      return st;
    }
    return feed(nullptr, 0, true);
  }

 private:
  util::Status feed(const char* data, size_t size, bool last) {
    if (XML_Parse(parser_.get(), data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (error_) {
        return *error_;
      }
      if (stopped_) {
        return util::makeError("stopped");
      }
      return util::makeError("open " + package_.path + ": " + part_ + ": damaged XML: " +
                             XML_ErrorString(XML_GetErrorCode(parser_.get())) + " at offset " +
                             std::to_string(XML_GetCurrentByteIndex(parser_.get())));
    }
    return {};
  }

  void fail(util::Error error) {
    if (!error_) {
      error_ = std::move(error);
    }
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  void refuseDeclarations() {
    fail(util::makeError("工作簿 " + package_.path + " 中的 " + part_ +
                         " 含有 DOCTYPE 或实体声明，已拒绝读取"));
  }

  static void onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<SheetReader*>(self)->refuseDeclarations();
  }
  static void onEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<SheetReader*>(self)->refuseDeclarations();
  }
  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<SheetReader*>(self)->start(localName(name), attributes);
  }
  static void onEnd(void* self, const XML_Char* name) {
    static_cast<SheetReader*>(self)->end(localName(name));
  }
  static void onText(void* self, const XML_Char* text, int size) {
    auto* reader = static_cast<SheetReader*>(self);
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

  static const char* orEmpty(const char* text) { return text == nullptr ? "" : text; }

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

  const Package& package_;
  const std::string& part_;
  int columns_;
  std::vector<ColumnStyle>& columnStyles_;
  const std::function<bool(const StreamRow&)>& onRow_;

  ParserPtr parser_;
  std::optional<util::Error> error_;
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

}  // namespace

util::Status streamSheetRows(const Package& package, const std::string& part, int columns,
                             std::vector<ColumnStyle>& columnStyles,
                             const std::function<bool(const StreamRow& row)>& onRow) {
  SheetReader reader(package, part, columns, columnStyles, onRow);
  return reader.run();
}

}  // namespace workbook
