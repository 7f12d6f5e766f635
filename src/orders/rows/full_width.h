#pragma once

// Text typed with a Chinese input method in full-width forms: links read as the same link in
// ASCII, and item names that hold full-width forms (which the market never matches) told apart
// with the name they were meant to be.

#include <optional>
#include <string>
#include <string_view>

namespace orders {

// `text` with every full-width ASCII form (U+FF01 to U+FF5E) as its ASCII character, when that
// begins with "http://" or "https://" (any letter case) and `text` held such a form; nothing
// otherwise. Escaped bytes ("%EF%BC%88") are not forms: they stay.
std::optional<std::string> asciiLink(std::string_view text);

// The name `name` was meant to be when it holds full-width ASCII forms or the ideographic space
// (U+3000): those as ASCII, and a space before "(" that an opening "（" followed a letter or
// digit with; nothing when it holds none.
std::optional<std::string> asciiNameFor(std::string_view name);

}  // namespace orders
