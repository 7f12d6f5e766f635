// Reading a worksheet part as a stream: its rows handed on one by one, with the cells of the
// columns asked for.

#include "workbook/detail/sheet_reader.h"

#include <expat.h>

#include <cstdlib>
#include <optional>

#include "workbook/detail/cell_formats.h"
#include "workbook/detail/cell_ref.h"
#include "workbook/detail/sheet_parser.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

// Where the reader is in the sheet's element tree.
enum class Place {
  outside,    // not inside sheetData or cols
  cols,       // inside <cols>
  sheetData,  // inside <sheetData>, between rows
  row,        // inside a <row>, between cells
  cell,       // inside a <c> that is kept
  skipped,    // inside a <c> beyond the columns asked for, or an element not read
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
          columnStyles_.push_back(columnStyleFrom(attributes));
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
    const std::string_view hidden = orEmpty(attributeOf(attributes, "hidden"));
    row_.hidden = hidden == "1" || hidden == "true";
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

}  // namespace

util::Status readSheetRowsHere(const Package& package, const std::string& part, int columns,
                               std::vector<ColumnStyle>& columnStyles,
                               const std::function<bool(const StreamRow& row)>& onRow) {
  SheetReader sheet(package, part, columns, columnStyles, onRow);
  return sheet.run();
}

}  // namespace workbook::detail
