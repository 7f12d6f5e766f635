#pragma once

// Small helpers over pugixml for the package's XML parts: names without their namespace prefix,
// parsing and writing a part, and the _xHHHH_ escapes of spreadsheet texts.

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "util/error.h"

namespace workbook::detail {

// The element or attribute name without its namespace prefix.
std::string_view localName(std::string_view name);
inline std::string_view localName(const pugi::xml_node& node) {
  return localName(node.name());
}

// The prefix of `node`'s name with its colon ("x:"), or "".
std::string prefixOf(const pugi::xml_node& node);

// The first child element with that local name.
pugi::xml_node childNamed(const pugi::xml_node& node, std::string_view local);

// The attribute with that local name (whatever its prefix).
pugi::xml_attribute attributeNamed(const pugi::xml_node& node, std::string_view local);

// Parses a part; the error names the package and the part. A part with a document type
// declaration (the only place entities can be declared) is refused.
util::Status parsePart(pugi::xml_document& doc, const std::string& xml,
                       const std::string& packagePath, const std::string& partName);

// The part's XML text as written back, its own declaration kept.
std::string serializePart(const pugi::xml_document& doc);

// One element's XML text as written back.
std::string serializeNode(const pugi::xml_node& node);

// The displayed text of a string item (<si>, or a cell's <is>): its text, or the concatenation of
// its rich-text runs, phonetic runs left out, escapes decoded.
std::string stringItemText(const pugi::xml_node& item);

// The text of a <t> element's content with its _xHHHH_ escapes decoded.
std::string decodeEscapes(std::string_view text);

// Makes `text` storable in a text element: bytes that are not UTF-8 become U+FFFD, characters
// XML cannot carry (and carriage returns, which XML readers turn into line feeds) become _xHHHH_,
// and an underscore that would read as the start of such an escape becomes _x005F_.
std::string encodeEscapes(std::string_view text);

// The directory part of a part name ("xl/" for "xl/workbook.xml"; "" at the root).
std::string partDirectory(std::string_view partName);

// The part named by a relationship target, relative to `baseDir` unless it starts with "/".
std::string resolveTarget(std::string_view baseDir, std::string_view target);

// The relationships part of a part: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string relsPartOf(std::string_view partName);

}  // namespace workbook::detail
