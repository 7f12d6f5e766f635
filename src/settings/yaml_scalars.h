#pragma once

// The values of config.txt and the typing of its plain scalars by the YAML 1.2 core schema
// (widened: underscores in numbers, leading-0 octal, 0b binary, plain timestamps), with the two
// lenient readings of a value as an integer or a floating-point number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

struct YamlEntry;

// One decoded value.
struct YamlValue {
  enum class Kind { Null, Bool, Int, Float, Text, Timestamp, List, Map };

  Kind kind = Kind::Null;
  bool boolean = false;            // Bool
  std::int64_t integer = 0;        // Int
  double number = 0;               // Float
  std::string text;                // Text; the written form of any other scalar
  std::vector<YamlValue> items;    // List
  std::vector<YamlEntry> entries;  // Map: keys lower-cased, in the order written
};

struct YamlEntry {
  std::string key;
  YamlValue value;
};

// The blanks that separate the parts of a line: space and tab.
constexpr bool isYamlBlank(char c) {
  return c == ' ' || c == '\t';
}

// Whether a plain scalar is one of the null forms ("", "~", "null", "Null", "NULL").
bool isNullScalar(std::string_view text);

// Types a plain (unquoted, untagged) scalar that is not one of the null forms.
YamlValue resolvePlainScalar(std::string_view text);

// The value as config.txt wrote it, for messages: a scalar's written text ("null" for a null),
// lists and mappings in flow style ("[1, a]", "{key: 1}").
std::string writtenForm(const YamlValue& value);

// The value read as a signed 64-bit integer; 0 whatever cannot be converted. Null pointer: 0.
std::int64_t readInt(const YamlValue* value);

// The value read as a double; 0 whatever cannot be converted. Null pointer: 0.
double readFloat(const YamlValue* value);

}  // namespace settings
