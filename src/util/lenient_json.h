#pragma once

// A lenient JSON reader: it takes what it can from text that need not be well-formed and stops
// at the end of the first value. Strings are decoded (escapes, surrogate pairs); numbers keep
// their text. Arrays and objects nest at most maxJsonDepth deep: an array or object that would
// go deeper ends the reading there, as text that is not well-formed does, so no input runs the
// reader (or the values it gives) out of stack.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

inline constexpr std::size_t maxJsonDepth = 256;

struct JsonValue {
  // Declared here and defaulted in the source file: a member list holding JsonValue itself is
  // complete only there (clang with libstdc++ refuses the implicit ones).
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;  // String: the decoded text; Number: the number's text; Bool: "true"/"false"
  std::vector<JsonValue> elements;                         // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in the order read
};

// The value at the start of `text` after the bytes <= 0x20: an array or object read from its
// "[" or "{" as far as it goes, or a single string, number, true, false or null. Nothing when
// the first remaining byte begins none of these (a letter, "#", a byte-order mark, the end).
std::optional<JsonValue> readLeadingValue(std::string_view text);

// One member value as scanObject meets it.
struct JsonMember {
  JsonValue::Kind kind = JsonValue::Kind::Null;
  std::string text;      // String: decoded; Number: its text; Bool: "true"/"false"; else empty
  std::string_view raw;  // the value's own bytes in the scanned text (an array or object whole)
  bool complete = true;  // false when the text ended or broke inside the value
};

// Scans the members of the object that `text` begins with (after the bytes <= 0x20), in order,
// handing each name (escapes decoded) and value to `visit` until it returns false. Arrays and
// objects are passed over as their raw bytes, without reading their values into memory, nested
// at most maxJsonDepth deep. Stops where readLeadingValue would stop reading the object (text
// that is not well-formed, too deep a value); a value cut off there is still handed over, marked
// incomplete. False when `text` does not begin with an object.
bool scanObject(std::string_view text,
                const std::function<bool(const std::string& name, const JsonMember& value)>& visit);

// The elements of an array value; any other value as a list of itself.
std::vector<JsonValue> listOf(const JsonValue& value);

// The value of the first member named exactly `name`; nullptr when the member is missing or
// `value` is not an object.
const JsonValue* memberOf(const JsonValue& value, std::string_view name);

// The decoded text of the first member named exactly `name` when its value is a string; "" when
// the member is missing, its value is not a string, or `value` is not an object.
std::string stringMember(const JsonValue& value, std::string_view name);

// From the first "{" or "[" of `text` (every byte before it skipped): when it is "{", reads that
// object's members in order, without reading into nested values, up to the first member whose
// decoded name is `name`, and gives that member's decoded value if it is a string. Nothing when
// there is no "{" or "[", it is "[", the member is missing, or its value is not a string.
std::optional<std::string> firstObjectStringMember(std::string_view text, std::string_view name);

}  // namespace util
