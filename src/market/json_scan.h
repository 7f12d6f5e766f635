#pragma once

// Walking JSON text without building a tree of it: a value is passed over by its brackets
// (strings inside passed over), an object's members and an array's elements are visited as spans
// of the text, and only small values are read (through the lenient reader) into texts. Work and
// memory stay in proportion to the text however many values it holds. Text that is not
// well-formed ends a walk quietly where it goes wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace market::scan {

// The longest member name or small value read as a text; longer ones are passed over.
inline constexpr std::size_t maxSmallBytes = 1024;

std::size_t skipBlanks(std::string_view t, std::size_t pos);
// One past the closing quote of the string whose opening quote is at `pos`; npos when it does
// not end.
std::size_t skipString(std::string_view t, std::size_t pos);
// One past the end of the value at `pos`: a string, an array or object by its brackets, or a
// scalar up to the next delimiter. npos when it does not end or no value begins there.
std::size_t skipValue(std::string_view t, std::size_t pos);

// The decoded text of a string value of at most `limit` bytes; nothing for anything else.
std::optional<std::string> smallString(std::string_view span, std::size_t limit = maxSmallBytes);
// The text of a short string, or of a number (or other scalar) as written; "" for anything else.
std::string smallText(std::string_view span);
// A short string or a number that is decimal digits only; nothing for anything else.
std::optional<std::string> digitsText(std::string_view span);
// The value of a digitsText that fits 64 bits; nothing for anything else and for no span.
std::optional<std::int64_t> digitsNumber(std::optional<std::string_view> span);

// Walks the items of the array or object at the start of `t` (blanks skipped) that opens with
// `open` and closes with `close`: item(pos) reads the item at `pos` and gives the position after
// it, or npos to end the walk. Items are separated by ",".
template <typename Item>
void forEachItem(std::string_view t, char open, char close, Item item) {
  std::size_t pos = skipBlanks(t, 0);
  if (pos >= t.size() || t[pos] != open) {
    return;
  }
  pos = skipBlanks(t, pos + 1);
  while (pos < t.size() && t[pos] != close) {
    const std::size_t end = item(pos);
    if (end == std::string_view::npos) {
      return;
    }
    pos = skipBlanks(t, end);
    if (pos >= t.size() || t[pos] != ',') {
      return;
    }
    pos = skipBlanks(t, pos + 1);
  }
}

// Calls visit(name, value) for each member of the object at the start of `t` (blanks skipped):
// its name decoded ("" for a name too long to read), its value's span. In order, while visit
// returns true.
template <typename Visit>
void forEachMember(std::string_view t, Visit visit) {
  constexpr std::size_t npos = std::string_view::npos;
  forEachItem(t, '{', '}', [&](std::size_t pos) {
    if (t[pos] != '"') {
      return npos;
    }
    const std::size_t nameEnd = skipString(t, pos);
    if (nameEnd == npos) {
      return npos;
    }
    const std::string name = smallString(t.substr(pos, nameEnd - pos)).value_or(std::string());
    pos = skipBlanks(t, nameEnd);
    if (pos >= t.size() || t[pos] != ':') {
      return npos;
    }
    const std::size_t start = skipBlanks(t, pos + 1);
    const std::size_t end = skipValue(t, start);
    if (end == npos || !visit(name, t.substr(start, end - start))) {
      return npos;
    }
    return end;
  });
}

// Calls visit(element) for each element of the array at the start of `t`, as forEachMember does.
template <typename Visit>
void forEachElement(std::string_view t, Visit visit) {
  constexpr std::size_t npos = std::string_view::npos;
  forEachItem(t, '[', ']', [&](std::size_t pos) {
    const std::size_t end = skipValue(t, pos);
    if (end == npos || !visit(t.substr(pos, end - pos))) {
      return npos;
    }
    return end;
  });
}

// The span of the first member named `name` of the object at the start of `t`.
std::optional<std::string_view> memberOf(std::string_view t, std::string_view name);

}  // namespace market::scan
