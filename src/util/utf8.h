#pragma once

// UTF-8: sequences decoded, code points written, texts cut and counted by character.

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

struct DecodedChar {
  char32_t codepoint = 0;
  size_t length = 1;   // bytes taken; 1 for an invalid byte
  bool valid = false;  // false: the first byte does not begin a well-formed UTF-8 sequence
};

// Decodes the UTF-8 sequence at the start of `text` (which must not be empty). Overlong forms,
// surrogates and values above U+10FFFF are not well-formed.
DecodedChar decodeUtf8(std::string_view text);

// Appends the UTF-8 form of `codepoint`.
void appendUtf8(std::string& out, char32_t codepoint);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a UTF-8
// sequence.
std::string_view cutUtf8(std::string_view text, size_t maxBytes);

// The characters of `text`: its bytes that do not continue a UTF-8 sequence.
size_t countUtf8Characters(std::string_view text);

}  // namespace util
