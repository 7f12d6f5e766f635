/*
 * Walks XML text from one '<' to the next and reports the tags it finds to a sink, without
 * building a tree or checking nesting. The scan loop passes each '<' to readMarkup, which skips
 * comments, processing instructions and CDATA, reports end tags itself and leaves start tags to
 * readStartTag. Each step answers with the offset just past the markup, or with one of two
 * sentinels for cut-off and damaged input. The strings a sink receives live in buffers reused for
 * the next tag, so a sink must copy what it keeps.
 */
#include "workbook/detail/tag_scanner.h"

#include <cstdint>
#include <cstring>

#include "util/integers.h"
#include "util/utf8.h"

namespace workbook::detail {

namespace {

// Neither sentinel can be a real end: markup takes at least one byte, so its end is above 0, and
// no offset in a text reaches npos.
constexpr size_t cutOff = 0;
constexpr size_t damagedMarkup = std::string_view::npos;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Appends an attribute's value as a parser gives it: line ends and white space characters become
// spaces, references are decoded (a well-formed value without a DOCTYPE has no others).
void appendValue(std::string& out, std::string_view raw) {
  // Only literal white space becomes a space. A reference such as &#10; is appended as the line
  // feed it names, because decoded characters do not pass through these tests again. For example,
  // &#x41; gives the name "#x41", the digits "41" and the letter A.
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      out += ' ';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') {
        ++i;  // a CR LF line end is one line end
      }
      continue;
    }
    if (c == '\t' || c == '\n') {
      out += ' ';
      continue;
    }
    if (c != '&') {
      out += c;
      continue;
    }
    const size_t semicolon = raw.find(';', i);
    if (semicolon == std::string_view::npos) {
      out += c;
      continue;
    }
    const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (auto code = hex ? util::parseDigits<std::uint32_t, 16>(digits)
                          : util::parseDigits<std::uint32_t>(digits)) {
        util::appendUtf8(out, static_cast<char32_t>(*code));
      } else {
        out.append(raw.substr(i, semicolon + 1 - i));
      }
    } else {
      out.append(raw.substr(i, semicolon + 1 - i));
    }
    // Resumes after the whole reference, so that the & decoded from "&amp;lt;" is not read
    // together with "lt;" as a second reference.
    i = semicolon;
  }
}

// The end of the markup that starts at `from` and ends with `close`: cut off when it is not there.
size_t endOf(std::string_view text, size_t from, std::string_view close) {
  // Callers pass a `from` beyond the opening characters, so that "<!-->" is not taken for a
  // complete comment.
  const size_t at = text.find(close, from);
  return at == std::string_view::npos ? cutOff : at + close.size();
}

}  // namespace

TagScanner::Result TagScanner::scan(std::string_view text, size_t from, TagSink& sink) {
  Result result;
  size_t at = from;
  while (at < text.size()) {
    const void* lt = std::memchr(text.data() + at, '<', text.size() - at);
    if (lt == nullptr) {
      at = text.size();
      break;
    }
    const auto tag = static_cast<size_t>(static_cast<const char*>(lt) - text.data());
    const size_t end = readMarkup(text, tag, sink, result.stopped);
    if (end == cutOff) {
      // Leaves `next` on the '<', so that the tag can be scanned again from its start once more
      // text follows. Nothing was reported for it, since the sink is called only for complete
      // tags.
      at = tag;
      break;
    }
    if (end == damagedMarkup) {
      result.damaged = true;
      at = tag;
      break;
    }
    at = end;
    if (result.stopped) {
      break;
    }
  }
  result.next = at;
  return result;
}

size_t TagScanner::readMarkup(std::string_view text, size_t tag, TagSink& sink, bool& stopped) {
  const std::string_view rest = text.substr(tag);
  if (rest.size() < 2) {
    return cutOff;
  }
  if (rest[1] == '?') {
    return endOf(text, tag + 2, "?>");
  }
  if (rest[1] == '!') {
    if (rest.size() < 4) {
      return cutOff;
    }
    if (rest.substr(0, 4) == "<!--") {
      return endOf(text, tag + 4, "-->");
    }
    // "<![CDATA[" is nine bytes long, so a shorter rest cannot yet be told apart and counts as cut
    // off, not damaged.
    if (rest.size() < 9) {
      return cutOff;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      return endOf(text, tag + 9, "]]>");
    }
    return damagedMarkup;  // a DOCTYPE, which the sheet was read without
  }
  if (rest[1] == '/') {
    const size_t gt = rest.find('>');
    if (gt == std::string_view::npos) {
      return cutOff;
    }
    // The name ends at white space or '>': "</row >" reports "row" with a length of 7.
    size_t nameEnd = 2;
    while (nameEnd < gt && !isSpace(rest[nameEnd])) {
      ++nameEnd;
    }
    names_.assign(rest.substr(2, nameEnd - 2));
    stopped = !sink.onEndTag(names_.c_str(), tag, gt + 1);
    return tag + gt + 1;
  }
  return readStartTag(text, tag, sink, stopped);
}

size_t TagScanner::readStartTag(std::string_view text, size_t tag, TagSink& sink, bool& stopped) {
  const std::string_view rest = text.substr(tag);
  size_t i = 1;
  while (i < rest.size() && !isSpace(rest[i]) && rest[i] != '/' && rest[i] != '>') {
    ++i;
  }
  // Name and attributes are packed into one buffer, each closed by a NUL: <c r="A1"/> becomes c,
  // r, A1 with the offsets 2 and 4. Offsets are kept while it is filled, because a growing string
  // may move and leave pointers dangling.
  names_.assign(rest.substr(1, i - 1));
  names_ += '\0';
  offsets_.clear();
  auto skipSpace = [&] {
    while (i < rest.size() && isSpace(rest[i])) {
      ++i;
    }
  };
  bool empty = false;
  for (;;) {
    skipSpace();
    if (i >= rest.size()) {
      return cutOff;
    }
    if (rest[i] == '>') {
      ++i;
      break;
    }
    if (rest[i] == '/') {
      if (i + 1 >= rest.size()) {
        return cutOff;
      }
      if (rest[i + 1] != '>') {
        return damagedMarkup;
      }
      i += 2;
      empty = true;
      break;
    }
    const size_t nameStart = i;
    while (i < rest.size() && !isSpace(rest[i]) && rest[i] != '=') {
      ++i;
    }
    const std::string_view name = rest.substr(nameStart, i - nameStart);
    skipSpace();
    if (i >= rest.size()) {
      return cutOff;
    }
    if (rest[i] != '=' || name.empty()) {
      return damagedMarkup;
    }
    ++i;
    skipSpace();
    if (i >= rest.size()) {
      return cutOff;
    }
    const char quote = rest[i];
    if (quote != '"' && quote != '\'') {
      return damagedMarkup;
    }
    // Searching for the same quote character lets a value hold '>', '/' or the other quote without
    // ending the tag.
    const size_t close = rest.find(quote, i + 1);
    if (close == std::string_view::npos) {
      return cutOff;
    }
    offsets_.push_back(names_.size());
    names_.append(name);
    names_ += '\0';
    offsets_.push_back(names_.size());
    appendValue(names_, rest.substr(i + 1, close - i - 1));
    names_ += '\0';
    i = close + 1;
  }
  attributes_.clear();
  // Pointers are taken only now that names_ has its final size.
  for (size_t offset : offsets_) {
    attributes_.push_back(names_.data() + offset);
  }
  attributes_.push_back(nullptr);
  stopped = !sink.onStartTag(names_.data(), attributes_.data(), tag, i);
  // An empty element gets its end event right after its start: <c r="A1"/> at offset 50 is 11
  // bytes long, so its end is reported at 61 with length 0. A sink that stops at the start gets no
  // end event.
  if (empty && !stopped) {
    stopped = !sink.onEndTag(names_.data(), tag + i, 0);
  }
  return tag + i;
}

}  // namespace workbook::detail
