// Reading the shared-string table in one pass through expat: each entry's text goes into the
// table as soon as its item ends, and where the root and the extension list stand is noted for
// the save.

#include "workbook/detail/shared_strings_read.h"

#include <optional>
#include <string>

#include "util/integers.h"
#include "workbook/detail/sheet_parser.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

// A count attribute of the root as a number: its leading digits (0 for none), as a count that
// does not read is taken when it is added to.
std::optional<std::uint64_t> countOf(const char* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  return util::leadingDigits<std::uint64_t>(value);
}

const char* exactAttribute(const XML_Char** attributes, std::string_view name) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (name == attributes[i]) {
      return attributes[i + 1];
    }
  }
  return nullptr;
}

class SharedStringsReader : public SheetParser {
 public:
  SharedStringsReader(const Package& package, const std::string& part, SharedStrings& table)
      : SheetParser(package, part), table_(table) {}

  util::Status start() {
    if (auto created = createParser(&SharedStringsReader::onStart, &SharedStringsReader::onEnd);
        !created) {
      return created;
    }
    XML_SetCharacterDataHandler(parser_.get(), &SharedStringsReader::onText);
    return {};
  }

  util::Status feed(const char* data, size_t size, bool last) {
    if (parse(data, size, last)) {
      return {};
    }
    return parseError();
  }

  // After the last piece: whether a root was read whole.
  bool complete() const { return sawRootEnd_; }

 private:
  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    of<SharedStringsReader>(self).startElement(name, attributes);
  }
  static void onEnd(void* self, const XML_Char* name) {
    of<SharedStringsReader>(self).endElement(localName(name));
  }
  static void onText(void* self, const XML_Char* text, int size) {
    auto& reader = of<SharedStringsReader>(self);
    if (reader.capturing_) {
      reader.run_.append(text, static_cast<size_t>(size));
    }
  }

  std::uint64_t eventAt() const {
    return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_.get()));
  }

  void startElement(const XML_Char* qualified, const XML_Char** attributes) {
    ++depth_;
    const std::string_view local = localName(qualified);
    if (depth_ == 1) {
      const std::string_view name = qualified;
      table_.prefix = std::string(name.substr(0, name.size() - local.size()));
      table_.rootTagAt = eventAt();
      table_.rootTagLength = static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser_.get()));
      table_.count = countOf(exactAttribute(attributes, "count"));
      table_.uniqueCount = countOf(exactAttribute(attributes, "uniqueCount"));
      return;
    }
    if (depth_ == 2) {
      ++table_.placementSteps;
      if (local == "extLst" && !sawExtensions_) {
        sawExtensions_ = true;
        table_.insertAt = eventAt();
      }
      inItem_ = local == "si";
      if (inItem_) {
        text_.clear();
        children_ = 0;
        allTexts_ = true;
      }
      return;
    }
    if (!inItem_) {
      return;
    }
    if (depth_ == 3) {
      ++children_;
      allTexts_ = allTexts_ && local == "t";
      if (local == "t") {
        beginRun();
      } else if (local == "r") {
        inRun_ = true;
      }
      // rPh (phonetic runs) and phoneticPr are not shown.
    } else if (depth_ == 4 && inRun_ && local == "t") {
      beginRun();
    }
  }

  void endElement(std::string_view local) {
    if (capturing_ && local == "t" && (depth_ == 3 || depth_ == 4)) {
      text_ += decodeEscapes(run_);
      capturing_ = false;
    } else if (depth_ == 3 && local == "r") {
      inRun_ = false;
    } else if (depth_ == 2 && inItem_) {
      inItem_ = false;
      addLoadedEntry(table_, text_, children_ == 1 && allTexts_);
    } else if (depth_ == 1) {
      sawRootEnd_ = true;
      table_.rootEmpty = XML_GetCurrentByteCount(parser_.get()) == 0;
      if (!sawExtensions_) {
        table_.insertAt = eventAt();
      }
    }
    --depth_;
  }

  void beginRun() {
    run_.clear();
    capturing_ = true;
  }

  SharedStrings& table_;
  int depth_ = 0;  // of the element being read; the root element is 1
  bool sawExtensions_ = false;
  bool sawRootEnd_ = false;
  bool inItem_ = false;
  bool inRun_ = false;
  bool capturing_ = false;
  int children_ = 0;      // the elements of the item read so far
  bool allTexts_ = true;  // and whether each was a <t>
  std::string text_;      // the item's text so far
  std::string run_;       // the <t> being read
};

// Resets the table for a load of the part `partName`.
void startLoad(SharedStrings& table, const std::string& packagePath, const std::string& partName) {
  table = SharedStrings();
  table.ready = true;
  table.existed = true;
  table.packagePath = packagePath;
  table.partName = partName;
}

util::Status finishLoad(SharedStringsReader& reader, const std::string& packagePath,
                        const std::string& partName) {
  if (auto last = reader.feed(nullptr, 0, true); !last) {
    return last;
  }
  if (!reader.complete()) {
    return util::makeError("open " + packagePath + ": " + partName + ": damaged XML: no element");
  }
  return {};
}

}  // namespace

util::Status loadSharedStrings(SharedStrings& table, const Package& package,
                               const std::string& partName) {
  startLoad(table, package.path, partName);
  table.package = &package;
  SharedStringsReader reader(package, partName, table);
  if (auto started = reader.start(); !started) {
    return started;
  }
  // As for a sheet: after an error in the XML the rest of the part is still inflated, unparsed, so
  // that a part that breaks the limits of streamPart is refused as such.
  std::optional<util::Error> xmlError;
  auto st = streamPart(package, partName, [&](std::string_view chunk) -> util::Status {
    if (!xmlError) {
      if (auto fed = reader.feed(chunk.data(), chunk.size(), false); !fed) {
        xmlError = fed.error();
      }
    }
    return {};
  });
  if (!st) {
    return st;
  }
  if (xmlError) {
    return *xmlError;
  }
  return finishLoad(reader, package.path, partName);
}

util::Status loadSharedStrings(SharedStrings& table, const std::string& xml,
                               const std::string& packagePath, const std::string& partName) {
  startLoad(table, packagePath, partName);
  table.sourceXml = xml;
  Package named;  // the reader names the package in its errors
  named.path = packagePath;
  SharedStringsReader reader(named, partName, table);
  if (auto started = reader.start(); !started) {
    return started;
  }
  if (auto fed = reader.feed(xml.data(), xml.size(), false); !fed) {
    return fed;
  }
  return finishLoad(reader, packagePath, partName);
}

}  // namespace workbook::detail
