// config.txt's text decoded and parsed as YAML, with the checks the parser leaves out.

#include "settings/yaml_document.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <map>
#include <optional>
#include <sstream>

#include "util/ascii.h"
#include "util/quote.h"
#include "util/utf16.h"
#include "util/utf8.h"

namespace settings {
namespace {

// --- Text encoding -----------------------------------------------------------------------------

bool isPrintable(char32_t c) {
  // The gaps matter: they shut out NUL and the other control characters, DEL, the surrogate range
  // and the noncharacters 0xFFFE and 0xFFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
         (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

util::Result<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) {
    return util::makeError("yaml: incomplete UTF-16 character");
  }
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const util::DecodedUtf16 c = util::decodeUtf16(bytes, i, bigEndian);
    switch (c.fault) {
      case util::Utf16Fault::loneLow:
        return util::makeError("yaml: unexpected low surrogate area");
      case util::Utf16Fault::cutPair:
        return util::makeError("yaml: incomplete UTF-16 surrogate pair");
      case util::Utf16Fault::highWithoutLow:
        return util::makeError("yaml: expected low surrogate area");
      case util::Utf16Fault::none:
        break;
    }
    util::appendUtf8(out, c.codepoint);
    i += c.length;
  }
  return out;
}

// The document as checked UTF-8 without a byte-order mark.
util::Result<std::string> normalizeEncoding(std::string_view raw) {
  std::string text;
  if (raw.starts_with("\xEF\xBB\xBF")) {
    text = raw.substr(3);
  } else if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
    // The mark itself is cut off before the conversion, and its first byte tells the byte order.
    auto converted = utf16ToUtf8(raw.substr(2), raw[0] == '\xFE');
    if (!converted) {
      return converted.error();
    }
    text = std::move(converted.value());
  } else {
    text = raw;
  }
  // Runs over converted UTF-16 as well, so the character rules are the same for each encoding. One
  // bad character rejects the whole text.
  for (size_t i = 0; i < text.size();) {
    util::DecodedChar d = util::decodeUtf8(std::string_view(text).substr(i));
    if (!d.valid) {
      return util::makeError("yaml: invalid UTF-8 byte sequence");
    }
    if (!isPrintable(d.codepoint)) {
      return util::makeError("yaml: control characters are not allowed");
    }
    i += d.length;
  }
  return text;
}

// --- Parsing into a tree -----------------------------------------------------------------------

struct RawNode {
  enum class Kind { Null, Scalar, Seq, Map };
  Kind kind = Kind::Null;
  std::string tag;   // "?" plain, "!" quoted or block scalar, else the resolved tag
  std::string text;  // Scalar
  int line = 0;      // 1-based
  size_t pos = 0;    // byte offset of the node's first character
  bool blockMap = false;
  std::vector<RawNode> children;  // Seq: items; Map: key, value, key, value, ...
};

// A syntax problem found beyond what the parser checks.
struct SyntaxProblem {
  int line;
  std::string problem;
};

// Stops the parse once the first document is complete.
struct FirstDocumentDone {};

// The copies made for aliases count against this many nodes, so that nested aliases cannot
// blow a small file up into an enormous tree.
constexpr size_t maxNodes = 100'000;

// The end of the text counts as a line end, so callers can test an index past the end before they
// read s[i].
bool isLineEnd(std::string_view s, size_t i) {
  return i >= s.size() || s[i] == '\n' || s[i] == '\r';
}

// Whether the implicit key starting at `pos` is followed by ":" on its line.
bool colonFollowsKey(std::string_view s, size_t pos) {
  size_t i = pos;
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
    char q = s[i++];
    while (!isLineEnd(s, i)) {
      if (q == '"' && s[i] == '\\') {
        // An escaped character cannot close the key. This may step past the end of the text, which
        // isLineEnd tolerates.
        i += 2;
        continue;
      }
      if (s[i] == q) {
        if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
  } else {
    while (!isLineEnd(s, i)) {
      if (s[i] == ':' && (isLineEnd(s, i + 1) || isYamlBlank(s[i + 1]))) {
        break;
      }
      if (isYamlBlank(s[i]) && i + 1 < s.size() && s[i + 1] == '#') {
        break;
      }
      ++i;
    }
  }
  while (!isLineEnd(s, i) && isYamlBlank(s[i])) {
    ++i;
  }
  return !isLineEnd(s, i) && s[i] == ':';
}

// Whether the quoted scalar opening at `pos` is closed before the end of the text.
bool quoteIsClosed(std::string_view s, size_t pos) {
  // s[pos] must be the opening quote. Unlike colonFollowsKey this reads across line ends, as a
  // quoted scalar may span lines. In 'it''s' the doubled quote is skipped as a pair and the last
  // one closes.
  char q = s[pos];
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (q == '"' && s[i] == '\\') {
      ++i;
    } else if (s[i] == q) {
      if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      return true;
    }
  }
  return false;
}

// Whether a line "..." (a document end marker) begins somewhere in s[from, to).
bool hasDocumentEndMarker(std::string_view s, size_t from, size_t to) {
  for (size_t i = from; i < to && i < s.size(); ++i) {
    // The dots count only at the start of a line and with a blank or line end after them, so
    // "...x" is no marker.
    bool lineStart = i == 0 || s[i - 1] == '\n' || s[i - 1] == '\r';
    if (lineStart && s.substr(i).starts_with("...") &&
        (isLineEnd(s, i + 3) || isYamlBlank(s[i + 3]))) {
      return true;
    }
  }
  return false;
}

// Builds the tree from parser events. Collections wait on the open_ stack until their end event,
// and finished nodes go through place into the collection on top, or into root when none is open.
// It keeps only a view of the source, which must outlive it. Problems are thrown out of the event
// methods, which also ends the parse.
class TreeBuilder : public YAML::EventHandler {
 public:
  explicit TreeBuilder(std::string_view source) : source_(source) {}

  std::optional<RawNode> root;

  void OnDocumentStart(const YAML::Mark& mark) override {
    // The first document only records where it starts. A second start event throws in either case,
    // so root is not overwritten and later documents are not read.
    if (!firstDone_) {
      firstStart_ = static_cast<size_t>(mark.pos);
      return;
    }
    // A later document must be introduced by "---", or follow a "..." line; anything else is
    // text the first document could not take.
    size_t pos = static_cast<size_t>(mark.pos);
    bool explicitStart = source_.substr(pos).starts_with("---") &&
                         (isLineEnd(source_, pos + 3) || isYamlBlank(source_[pos + 3]));
    if (!explicitStart && !hasDocumentEndMarker(source_, firstStart_, pos)) {
      throw SyntaxProblem{mark.line + 1, "did not find expected <document start>"};
    }
    throw FirstDocumentDone{};
  }
  void OnDocumentEnd() override { firstDone_ = true; }

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    RawNode n = start(mark, RawNode::Kind::Null, "");
    finish(std::move(n), anchor);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    // An anchor is stored only when its node is complete, so an alias inside its own collection,
    // as in "&a [*a]", is not found and is reported here.
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) {
      throw SyntaxProblem{mark.line + 1, "unknown anchor referenced"};
    }
    // Charged before the copy is made, so an alias that would exceed the limit throws without
    // copying the subtree.
    count(it->second.second);
    RawNode n = it->second.first;
    // The copy takes the alias's position, so messages point at the place of use; its children
    // keep the positions they have under the anchor.
    n.line = mark.line + 1;
    n.pos = static_cast<size_t>(mark.pos);
    finish(std::move(n), YAML::NullAnchor);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    RawNode n = start(mark, RawNode::Kind::Scalar, tag);
    // The parser takes the end of the text for the end of an unclosed quoted scalar.
    if (tag == "!" && n.pos < source_.size() && (source_[n.pos] == '"' || source_[n.pos] == '\'') &&
        !quoteIsClosed(source_, n.pos)) {
      throw SyntaxProblem{n.line, "found unexpected end of stream"};
    }
    n.text = value;
    finish(std::move(n), anchor);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    // The running count is stored with the open collection so that close can tell how many nodes
    // were counted inside it.
    open_.push_back({start(mark, RawNode::Kind::Seq, tag), anchor, nodes_});
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    RawNode n = start(mark, RawNode::Kind::Map, tag);
    // place checks for a missing ":" only in block mappings, since a flow mapping such as {a, b}
    // may have keys without one.
    n.blockMap = style == YAML::EmitterStyle::Block;
    open_.push_back({std::move(n), anchor, nodes_});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    RawNode node;
    YAML::anchor_t anchor;
    size_t nodesAtStart;
  };

  RawNode start(const YAML::Mark& mark, RawNode::Kind kind, const std::string& tag) {
    count(1);
    RawNode n;
    n.kind = kind;
    n.tag = tag;
    n.line = mark.line + 1;
    n.pos = static_cast<size_t>(mark.pos);
    return n;
  }

  void count(size_t n) {
    nodes_ += n;
    if (nodes_ > maxNodes) {
      throw SyntaxProblem{0, "document contains excessive aliasing"};
    }
  }

  void close() {
    // The collection must leave the stack before place runs, or it would be added to itself
    // instead of to its parent.
    Open o = std::move(open_.back());
    open_.pop_back();
    if (o.anchor != YAML::NullAnchor) {
      anchors_[o.anchor] = {o.node, nodes_ - o.nodesAtStart};
    }
    place(std::move(o.node));
  }

  void finish(RawNode n, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) {
      // Stored as a copy because the node itself moves into the tree. A leaf costs one node for
      // each alias.
      anchors_[anchor] = {n, 1};
    }
    place(std::move(n));
  }

  void place(RawNode n) {
    if (open_.empty()) {
      root = std::move(n);
      return;
    }
    RawNode& parent = open_.back().node;
    parent.children.push_back(std::move(n));
    // The parser takes a block-mapping line without ":" for a key with an empty value; such a
    // value shows up at the very position of its key.
    if (parent.kind == RawNode::Kind::Map && parent.blockMap && parent.children.size() % 2 == 0) {
      const RawNode& key = parent.children[parent.children.size() - 2];
      const RawNode& value = parent.children.back();
      // In the lines "a: 1" and "b", the key b starts at offset 5 and its made-up null value has
      // offset 5 as well, with no ":" after it, so this throws. The look at the source keeps equal
      // positions alone from being taken for an error.
      if (value.kind == RawNode::Kind::Null && value.pos == key.pos &&
          !colonFollowsKey(source_, key.pos)) {
        throw SyntaxProblem{key.line, "could not find expected ':'"};
      }
    }
  }

  std::string_view source_;
  bool firstDone_ = false;
  size_t firstStart_ = 0;
  size_t nodes_ = 0;
  std::vector<Open> open_;
  std::map<YAML::anchor_t, std::pair<RawNode, size_t>> anchors_;  // copy, node count
};

// --- Typing the tree -----------------------------------------------------------------------------

constexpr std::string_view tagPrefix = "tag:yaml.org,2002:";

std::string_view tagName(const YamlValue& v) {
  switch (v.kind) {
    case YamlValue::Kind::Null:
      return "!!null";
    case YamlValue::Kind::Bool:
      return "!!bool";
    case YamlValue::Kind::Int:
      return "!!int";
    case YamlValue::Kind::Float:
      return "!!float";
    case YamlValue::Kind::Timestamp:
      return "!!timestamp";
    case YamlValue::Kind::List:
      return "!!seq";
    case YamlValue::Kind::Map:
      return "!!map";
    case YamlValue::Kind::Text:
      break;
  }
  return "!!str";
}

// `text` shortened for a message.
std::string shortened(std::string_view text) {
  constexpr size_t maxBytes = 40;
  // A text of exactly 40 bytes stays whole; the dots are added only after a cut.
  if (text.size() <= maxBytes) {
    return std::string(text);
  }
  return std::string(util::cutUtf8(text, maxBytes)) + "...";
}

class Converter {
 public:
  std::vector<std::string> problems;

  YamlValue convert(const RawNode& n) {
    switch (n.kind) {
      case RawNode::Kind::Null:
        return {};
      case RawNode::Kind::Scalar:
        return scalar(n);
      case RawNode::Kind::Seq: {
        YamlValue v;
        v.kind = YamlValue::Kind::List;
        for (const RawNode& item : n.children) {
          v.items.push_back(convert(item));
        }
        return v;
      }
      case RawNode::Kind::Map:
        break;
    }
    YamlValue v;
    v.kind = YamlValue::Kind::Map;
    v.entries = mapping(n);
    return v;
  }

  std::vector<YamlEntry> mapping(const RawNode& n) {
    const std::vector<RawNode>& c = n.children;
    // Checks the keys of this mapping before any value is converted, so its own key problems are
    // listed ahead of those nested in its values.
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
      if (c[i].kind == RawNode::Kind::Seq || c[i].kind == RawNode::Kind::Map) {
        problems.push_back(fmtLine(c[i].line) + "cannot use a " +
                           (c[i].kind == RawNode::Kind::Seq ? "list" : "mapping") +
                           " as a mapping key");
        continue;
      }
      for (size_t j = i + 2; j + 1 < c.size(); j += 2) {
        // Keys are compared as written and by kind, so an empty quoted key and a null key are
        // different. A key written three times gives three messages, one for each pair.
        if (c[j].kind == c[i].kind && c[j].text == c[i].text) {
          problems.push_back(fmtLine(c[j].line) + "mapping key " + util::quote(c[i].text) +
                             " already defined at line " + std::to_string(c[i].line));
        }
      }
    }
    std::vector<YamlEntry> entries;
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
      if (c[i].kind == RawNode::Kind::Seq || c[i].kind == RawNode::Kind::Map) {
        continue;
      }
      // Lower-casing happens only after the duplicate check, which therefore sees the original
      // spelling.
      entries.push_back({util::asciiLower(c[i].text), convert(c[i + 1])});
    }
    return entries;
  }

  static std::string fmtLine(int line) { return "line " + std::to_string(line) + ": "; }

 private:
  YamlValue scalar(const RawNode& n) {
    // Only plain scalars get a type from their look; a quoted "12" stays text.
    if (n.tag == "?") {
      return resolvePlainScalar(n.text);
    }
    YamlValue text;
    text.kind = YamlValue::Kind::Text;
    text.text = n.text;
    if (!n.tag.starts_with(tagPrefix)) {
      return text;  // quoted, block or a tag of no meaning here
    }
    std::string_view want = std::string_view(n.tag).substr(tagPrefix.size());
    if (want == "null" && isNullScalar(n.text)) {
      return {};
    }
    // resolvePlainScalar does not yield Null, so null spellings are sorted out first. With "!!int
    // ~" the value is then Null, and the message says that !!null cannot be decoded as !!int.
    YamlValue v = isNullScalar(n.text) ? YamlValue{} : resolvePlainScalar(n.text);
    if (want == "int" && v.kind == YamlValue::Kind::Int) {
      return v;
    }
    if (want == "float" && (v.kind == YamlValue::Kind::Float || v.kind == YamlValue::Kind::Int)) {
      // An integer is widened, so "!!float 3" becomes 3.0, while a float under "!!int" is a
      // problem.
      if (v.kind == YamlValue::Kind::Int) {
        v.kind = YamlValue::Kind::Float;
        v.number = static_cast<double>(v.integer);
      }
      return v;
    }
    if ((want == "bool" && v.kind == YamlValue::Kind::Bool) ||
        (want == "timestamp" && v.kind == YamlValue::Kind::Timestamp)) {
      return v;
    }
    // Other tags under the prefix, such as "!!str", raise no problem and leave the scalar as text.
    if (want == "int" || want == "float" || want == "bool" || want == "null" ||
        want == "timestamp") {
      problems.push_back(fmtLine(n.line) + "cannot decode " + std::string(tagName(v)) + " `" +
                         shortened(n.text) + "` as a !!" + std::string(want));
    }
    return text;
  }
};

}  // namespace

util::Result<std::vector<YamlEntry>> decodeYamlMapping(std::string_view raw) {
  auto text = normalizeEncoding(raw);
  if (!text) {
    return text.error();
  }
  // builder and the stream both work on this text, which stays alive in the local result until the
  // function returns.
  const std::string& source = text.value();
  TreeBuilder builder(source);
  try {
    std::istringstream in(source);
    YAML::Parser parser(in);
    // The second call exists for its checks: it makes the builder see whatever follows the first
    // document, which is either a proper new document or a syntax error. When the first call finds
    // no document, root stays unset.
    if (parser.HandleNextDocument(builder)) {
      parser.HandleNextDocument(builder);
    }
  } catch (const FirstDocumentDone&) {
  } catch (const SyntaxProblem& p) {
    if (p.line <= 0) {
      return util::makeError("yaml: " + p.problem);
    }
    return util::makeError("yaml: line " + std::to_string(p.line) + ": " + p.problem);
  } catch (const YAML::Exception& e) {
    // The parser counts lines from 0 while messages count from 1, hence the added 1 below. An
    // exception without a position gets no line.
    if (e.mark.is_null()) {
      return util::makeError("yaml: " + e.msg);
    }
    return util::makeError("yaml: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }

  Converter conv;
  std::vector<YamlEntry> entries;
  // A missing or null root matches neither branch and gives an empty list without an error.
  if (builder.root && builder.root->kind == RawNode::Kind::Map) {
    entries = conv.mapping(*builder.root);
  } else if (builder.root && builder.root->kind != RawNode::Kind::Null) {
    const RawNode& r = *builder.root;
    YamlValue v = conv.convert(r);
    std::string what = std::string(tagName(v));
    if (r.kind == RawNode::Kind::Scalar) {
      what += " `" + shortened(r.text) + "`";
    }
    conv.problems.push_back(Converter::fmtLine(r.line) + "cannot unmarshal " + what +
                            " into a mapping");
  }
  // One problem is enough to withhold all entries, including those that converted well.
  if (!conv.problems.empty()) {
    std::string msg = "yaml: unmarshal errors:";
    for (const std::string& p : conv.problems) {
      msg += "\n  " + p;
    }
    return util::makeError(msg);
  }
  return entries;
}

// Checks the encoding and the characters only, so text with broken YAML syntax still comes back.
util::Result<std::string> yamlText(std::string_view raw) {
  return normalizeEncoding(raw);
}

}  // namespace settings
