#pragma once

// The character set of a reply body, and its conversion to UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace market {

// The canonical name of a character-set label ("gb2312" -> "GBK", "utf8" -> "UTF-8",
// "latin1" -> "WINDOWS-1252", ...); nothing for a label it does not know.
std::optional<std::string> canonicalCharset(std::string_view label);

// The character set a reply body is in, when the content type names a textual kind ("text",
// "json", "xml", "html" or "java") and the set is declared or detected: a byte-order mark first,
// then the content type's charset parameter, then an HTML meta declaration in the first 1024
// bytes. Nothing when the content type is not textual or nothing declares a set.
std::optional<std::string> replyCharset(std::string_view contentType, std::string_view body);

// UTF-16 bytes (no byte-order mark) as UTF-8: a surrogate pair as one character, a lone
// surrogate and an odd last byte as U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// The reply body as the client hands it over: converted to UTF-8 when replyCharset names
// another set it can convert, else byte for byte.
std::string replyBodyToUtf8(std::string_view contentType, std::string body);

}  // namespace market
