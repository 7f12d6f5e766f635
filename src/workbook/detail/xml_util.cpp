/*
 * Parses XML parts into pugixml trees, finds nodes in them, writes them back as UTF-8 and works
 * out part names within a package. Names are compared without their namespace prefix, so x:row and
 * row are found alike. Cell text has two directions: decodeEscapes turns _xHHHH_ into characters
 * as string items are read, and encodeEscapes uses the same form for characters XML cannot carry.
 * The path functions work on strings alone; a directory keeps its closing slash, which
 * resolveTarget relies on when it joins. No state is kept between calls.
 */
#include "workbook/detail/xml_util.h"

#include <vector>

#include "util/ascii.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace workbook::detail {

// The result is a view into `name` and must not outlive it.
std::string_view localName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The colon is kept, so a caller can put the result before a local name without a test: "x:sheets"
// gives "x:", "sheets" gives "".
std::string prefixOf(const pugi::xml_node& node) {
  std::string_view name = node.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// Looks at direct children only and returns the first match, or a null node, which pugixml lets
// callers query as if it were empty.
pugi::xml_node childNamed(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && localName(child) == local) {
      return child;
    }
  }
  return {};
}

// The first match in document order wins: asking for "id" finds r:id, but a plain id standing
// before it is returned instead.
pugi::xml_attribute attributeNamed(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (localName(a.name()) == local) {
      return a;
    }
  }
  return {};
}

util::Status parsePart(pugi::xml_document& doc, const std::string& xml,
                       const std::string& packagePath, const std::string& partName) {
  // Whitespace-only text is kept where it is an element's only content (a cell text of blanks).
  // A document type declaration is kept in the tree, to be found and refused: entities declared
  // there could make a small part expand into a huge text.
  unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single |
                     pugi::parse_doctype;
  // load_buffer copies its input, so `xml` need not outlive the tree.
  pugi::xml_parse_result result =
      doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_auto);
  if (!result) {
    return util::makeError("open " + packagePath + ": " + partName + ": damaged XML: " +
                           result.description() + " at offset " + std::to_string(result.offset));
  }
  // A document type declaration stands beside the root element, so the top level is enough to
  // search. The tree is emptied so that nothing of a refused part stays in `doc`.
  for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      doc.reset();
      return util::makeError("工作簿 " + packagePath + " 中的 " + partName +
                             " 含有 DOCTYPE 或实体声明，已拒绝读取");
    }
  }
  if (!doc.document_element()) {
    return util::makeError("open " + packagePath + ": " + partName + ": damaged XML: no element");
  }
  return {};
}

namespace {

// Counts pugixml's output, or collects it in a string.
class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  void write(const void* data, size_t size) override {
    if (out_ != nullptr) {
      out_->append(static_cast<const char*>(data), size);
    }
    size_ += size;
  }
  size_t size() const { return size_; }

 private:
  std::string* out_;
  size_t size_ = 0;
};

}  // namespace

// format_no_declaration only keeps pugixml from adding a declaration; one parsed into the tree is
// still written. Raw format adds no indentation, which could otherwise become part of the content.
std::string serializePart(const pugi::xml_document& doc) {
  // Measured first, so that a large part is held once rather than grown by copies.
  constexpr unsigned flags = pugi::format_raw | pugi::format_no_declaration;
  // Both passes must use the same flags and encoding, or the size reserved would not match the
  // output.
  StringWriter counter(nullptr);
  doc.save(counter, "", flags, pugi::encoding_utf8);
  std::string out;
  out.reserve(counter.size());
  StringWriter writer(&out);
  doc.save(writer, "", flags, pugi::encoding_utf8);
  return out;
}

std::string serializeNode(const pugi::xml_node& node) {
  std::string out;
  StringWriter writer(&out);
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return out;
}

// Runs are joined in order: runs "ab" and "c" give "abc". Each text element is decoded by itself,
// so an escape split between two runs stays as written.
std::string stringItemText(const pugi::xml_node& item) {
  std::string out;
  for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    std::string_view name = localName(child);
    if (name == "t") {
      out += decodeEscapes(child.text().get());
    } else if (name == "r") {
      for (pugi::xml_node t = child.first_child(); t; t = t.next_sibling()) {
        if (t.type() == pugi::node_element && localName(t) == "t") {
          out += decodeEscapes(t.text().get());
        }
      }
    }
    // rPh (phonetic runs) and phoneticPr are not shown.
  }
  return out;
}

namespace {

// The value of an escape _xHHHH_ at `at`, or -1.
int escapeAt(std::string_view text, size_t at) {
  // The length is tested first, which keeps the indexes below within the text; `at` must not be
  // past its end.
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
    return -1;
  }
  int value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    int h = util::hexDigitValue(text[i]);
    if (h < 0) {
      return -1;
    }
    value = value * 16 + h;
  }
  return value;
}

// Carriage return is missing here, as are surrogates, 0xFFFE and 0xFFFF.
bool storableInXml(char32_t c) {
  return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         c >= 0x10000;
}

// Four digits are enough: everything from 0x10000 up is storable and does not come here.
void appendEscape(std::string& out, char32_t c) {
  out += "_x";
  util::appendHex(out, c, 4, util::HexCase::upper);
  out += '_';
}

}  // namespace

std::string decodeEscapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  // One pass, and decoded characters are not looked at again: _x005F_x000D_ yields an underscore,
  // then x000D_ is copied, giving the literal text _x000D_.
  for (size_t i = 0; i < text.size();) {
    int value = escapeAt(text, i);
    if (value >= 0) {
      util::appendUtf8(out, static_cast<char32_t>(value));
      i += 7;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string encodeEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    util::DecodedChar ch = util::decodeUtf8(text);
    if (!ch.valid) {
      // U+FFFD stands in for one bad byte, and decoding resumes at the next.
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    // Text that merely looks like an escape has its underscore escaped, so _x0041_ is stored as
    // _x005F_x0041_ and reads back unchanged. Other underscores stay plain.
    if (ch.codepoint == '_' && escapeAt(text, 0) >= 0) {
      out += "_x005F_";
    } else if (ch.codepoint == '\r' || !storableInXml(ch.codepoint)) {
      // XML parsers turn a raw carriage return into a line feed, so it is stored as _x000D_.
      appendEscape(out, ch.codepoint);
    } else {
      out.append(text.substr(0, ch.length));
    }
    text.remove_prefix(ch.length);
  }
  return out;
}

std::string partDirectory(std::string_view partName) {
  size_t slash = partName.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(partName.substr(0, slash + 1));
}

// From "xl/", the target "../docProps/app.xml" gives docProps/app.xml; a target with a leading
// slash ignores the base. Empty and "." pieces are dropped, and ".." at the top has no effect.
std::string resolveTarget(std::string_view baseDir, std::string_view target) {
  std::string joined = !target.empty() && target[0] == '/'
                           ? std::string(target.substr(1))
                           : std::string(baseDir) + std::string(target);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) {
      slash = joined.size();
    }
    std::string piece = joined.substr(start, slash - start);
    if (piece == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) {
      out += '/';
    }
    out += p;
  }
  return out;
}

// xl/workbook.xml gives xl/_rels/workbook.xml.rels; an empty name gives _rels/.rels, the package's
// own relationships.
std::string relsPartOf(std::string_view partName) {
  std::string dir = partDirectory(partName);
  return dir + "_rels/" + std::string(partName.substr(dir.size())) + ".rels";
}

}  // namespace workbook::detail
