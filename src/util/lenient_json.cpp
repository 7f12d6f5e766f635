// The lenient JSON reader and its member look-up.

#include "util/lenient_json.h"

#include "util/ascii.h"
#include "util/hex.h"
#include "util/utf16.h"
#include "util/utf8.h"

namespace util {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

namespace {

// Reads one value at a time from `text`. On text that is not well-formed it keeps what it read so
// far and marks itself stopped; every caller up the chain then ends its own value there.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  bool stopped() const { return stopped_; }

  void skipBlanks() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= 0x20) {
      ++pos_;
    }
  }

  bool atValueStart() const {
    if (pos_ >= text_.size()) {
      return false;
    }
    char c = text_[pos_];
    return c == '{' || c == '[' || c == '"' || c == '-' || util::isAsciiDigit(c) || c == 't' ||
           c == 'f' || c == 'n';
  }

  // The value at the current position; nothing when none begins here.
  std::optional<JsonValue> value() {
    skipBlanks();
    if (!atValueStart()) {
      stopped_ = true;
      return std::nullopt;
    }
    JsonValue v;
    char c = text_[pos_];
    if (c == '{' || c == '[') {
      // A value nested deeper than the limit ends the reading like text that is not well-formed.
      if (depth_ >= maxJsonDepth) {
        stopped_ = true;
        return std::nullopt;
      }
      ++depth_;
      v.kind = c == '{' ? JsonValue::Kind::Object : JsonValue::Kind::Array;
      if (c == '{') {
        readObject(v);
      } else {
        readArray(v);
      }
      --depth_;
    } else if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = string();
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (text_.substr(pos_, word.size()) != word) {
        stopped_ = true;
        return std::nullopt;
      }
      pos_ += word.size();
      v.kind = c == 'n' ? JsonValue::Kind::Null : JsonValue::Kind::Bool;
      v.text = c == 'n' ? "" : std::string(word);
    } else {
      v.kind = JsonValue::Kind::Number;
      size_t start = pos_;
      while (pos_ < text_.size() && isNumberByte(text_[pos_])) {
        ++pos_;
      }
      v.text = std::string(text_.substr(start, pos_ - start));
    }
    return v;
  }

  // Passes over the value at the current position without keeping it: strings and nested values
  // are walked, not decoded. A value nested deeper than maxJsonDepth (counted from here) stops
  // the reading, as in value().
  bool skip() {
    skipBlanks();
    if (!atValueStart()) {
      stopped_ = true;
      return false;
    }
    const char c = text_[pos_];
    if (c == '"') {
      skipString();
      return !stopped_;
    }
    if (c != '{' && c != '[') {
      return value().has_value();
    }
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
      const char d = text_[pos_];
      if (d == '"') {
        skipString();
        if (stopped_) {
          return false;
        }
        continue;
      }
      if (d == '{' || d == '[') {
        if (depth_ + depth >= maxJsonDepth) {
          stopped_ = true;
          return false;
        }
        ++depth;
      } else if ((d == '}' || d == ']') && --depth == 0) {
        ++pos_;
        return true;
      }
      ++pos_;
    }
    stopped_ = true;
    return false;
  }

  // Passes over a string from its opening quote. Stops at the end of the text.
  void skipString() {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') {
        return;
      }
      if (c == '\\') {
        ++pos_;
      }
    }
    pos_ = text_.size();
    stopped_ = true;
  }

  // After a member or element: true when a "," says another one follows.
  bool next(char close) { return another(close); }

  // A string from its opening quote, escapes decoded. Stops at the end of the text.
  std::string string() {
    std::string out;
    ++pos_;  // the opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') {
        return out;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) {
        break;
      }
      char e = text_[pos_++];
      switch (e) {
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          util::appendUtf8(out, escapedCodepoint());
          break;
        default:
          out.push_back(e);
          break;  // \" \\ \/ and, leniently, anything else as itself
      }
    }
    stopped_ = true;
    return out;
  }

 private:
  static bool isNumberByte(char c) {
    return util::isAsciiDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  // Four hex digits after "\u"; -1 when they are not there.
  long hex4() {
    if (pos_ + 4 > text_.size()) {
      return -1;
    }
    long v = 0;
    for (size_t i = 0; i < 4; ++i) {
      int d = util::hexDigitValue(text_[pos_ + i]);
      if (d < 0) {
        return -1;
      }
      v = v * 16 + d;
    }
    pos_ += 4;
    return v;
  }

  // The character of a \u escape, joining a surrogate pair; U+FFFD for a broken one.
  char32_t escapedCodepoint() {
    long first = hex4();
    if (first < 0) {
      return 0xFFFD;
    }
    if (util::isHighSurrogate(static_cast<char32_t>(first))) {
      if (text_.substr(pos_, 2) == "\\u") {
        size_t save = pos_;
        pos_ += 2;
        long second = hex4();
        if (second >= 0 && util::isLowSurrogate(static_cast<char32_t>(second))) {
          return util::joinSurrogates(static_cast<char32_t>(first), static_cast<char32_t>(second));
        }
        pos_ = save;
      }
      return 0xFFFD;
    }
    if (util::isLowSurrogate(static_cast<char32_t>(first))) {
      return 0xFFFD;
    }
    return static_cast<char32_t>(first);
  }

  // After a member or element: true when a "," says another one follows.
  bool another(char close) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      return true;
    }
    if (pos_ < text_.size() && text_[pos_] == close) {
      ++pos_;
      return false;
    }
    stopped_ = true;
    return false;
  }

  void readArray(JsonValue& v) {
    ++pos_;
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return;
    }
    do {
      std::optional<JsonValue> element = value();
      if (element) {
        v.elements.push_back(std::move(*element));
      }
    } while (!stopped_ && another(']'));
  }

  void readObject(JsonValue& v) {
    ++pos_;
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return;
    }
    do {
      skipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') {
        stopped_ = true;
        return;
      }
      std::string name = string();
      skipBlanks();
      if (stopped_ || pos_ >= text_.size() || text_[pos_] != ':') {
        stopped_ = true;
        return;
      }
      ++pos_;
      std::optional<JsonValue> member = value();
      if (member) {
        v.members.emplace_back(std::move(name), std::move(*member));
      }
    } while (!stopped_ && another('}'));
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_ = 0;  // arrays and objects open around the current position
  bool stopped_ = false;
};

}  // namespace

std::optional<JsonValue> readLeadingValue(std::string_view text) {
  Reader reader(text);
  reader.skipBlanks();
  if (!reader.atValueStart()) {
    return std::nullopt;
  }
  return reader.value();
}

bool scanObject(
    std::string_view text,
    const std::function<bool(const std::string& name, const JsonMember& value)>& visit) {
  Reader reader(text);
  reader.skipBlanks();
  if (reader.pos() >= text.size() || text[reader.pos()] != '{') {
    return false;
  }
  reader.seek(reader.pos() + 1);
  reader.skipBlanks();
  if (reader.pos() < text.size() && text[reader.pos()] == '}') {
    return true;
  }
  do {
    reader.skipBlanks();
    if (reader.pos() >= text.size() || text[reader.pos()] != '"') {
      break;
    }
    const std::string name = reader.string();
    reader.skipBlanks();
    if (reader.stopped() || reader.pos() >= text.size() || text[reader.pos()] != ':') {
      break;
    }
    reader.seek(reader.pos() + 1);
    reader.skipBlanks();
    const std::size_t start = reader.pos();
    JsonMember member;
    const char c = start < text.size() ? text[start] : '\0';
    if (c == '{' || c == '[') {
      member.kind = c == '{' ? JsonValue::Kind::Object : JsonValue::Kind::Array;
      member.complete = reader.skip();
    } else if (c == '"') {
      member.kind = JsonValue::Kind::String;
      member.text = reader.string();
      member.complete = !reader.stopped();
    } else {
      std::optional<JsonValue> scalar = reader.value();
      if (!scalar) {
        break;
      }
      member.kind = scalar->kind;
      member.text = std::move(scalar->text);
    }
    member.raw = text.substr(start, reader.pos() - start);
    if (!visit(name, member) || !member.complete) {
      break;
    }
  } while (!reader.stopped() && reader.next('}'));
  return true;
}

std::vector<JsonValue> listOf(const JsonValue& value) {
  if (value.kind == JsonValue::Kind::Array) {
    return value.elements;
  }
  return {value};
}

const JsonValue* memberOf(const JsonValue& value, std::string_view name) {
  if (value.kind != JsonValue::Kind::Object) {
    return nullptr;
  }
  for (const auto& [memberName, member] : value.members) {
    if (memberName == name) {
      return &member;
    }
  }
  return nullptr;
}

std::string stringMember(const JsonValue& value, std::string_view name) {
  const JsonValue* member = memberOf(value, name);
  return member != nullptr && member->kind == JsonValue::Kind::String ? member->text
                                                                      : std::string();
}

std::optional<std::string> firstObjectStringMember(std::string_view text, std::string_view name) {
  const std::size_t start = text.find_first_of("{[");
  if (start == std::string_view::npos || text[start] == '[') {
    return std::nullopt;
  }
  std::optional<std::string> found;
  scanObject(text.substr(start), [&](const std::string& member, const JsonMember& value) {
    if (member != name) {
      return true;
    }
    if (value.kind == JsonValue::Kind::String && value.complete) {
      found = value.text;
    }
    return false;
  });
  return found;
}

}  // namespace util
