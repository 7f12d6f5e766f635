#pragma once

// What reading a worksheet part through expat takes, whatever is done with its elements.

#include <expat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/integers.h"
#include "workbook/detail/cell_formats.h"
#include "workbook/detail/package_read.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserFree>;

inline const char* attributeOf(const XML_Char** attributes, std::string_view local) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (localName(attributes[i]) == local) {
      return attributes[i + 1];
    }
  }
  return nullptr;
}

inline const char* orEmpty(const char* text) {
  return text == nullptr ? "" : text;
}

inline unsigned unsignedOf(const char* text) {
  return util::leadingDigits<unsigned>(orEmpty(text));
}

// A <col> element's column style, from its attributes.
inline ColumnStyle columnStyleFrom(const XML_Char** attributes) {
  return ColumnStyle{util::leadingDigits<int>(orEmpty(attributeOf(attributes, "min"))),
                     util::leadingDigits<int>(orEmpty(attributeOf(attributes, "max"))),
                     unsignedOf(attributeOf(attributes, "style"))};
}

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

}  // namespace workbook::detail
