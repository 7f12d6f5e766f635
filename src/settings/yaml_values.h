#pragma once

// Decoding config.txt: a YAML document whose top level is a mapping, typed by the YAML 1.2 core
// schema (widened: underscores in numbers, leading-0 octal, 0b binary, plain timestamps), and the
// two lenient readings of a value as an integer or a floating-point number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace settings {

struct YamlEntry;

// One decoded value.
struct YamlValue {
  enum class Kind { Null, Bool, Int, Float, Text, Timestamp, List, Map };

  Kind kind = Kind::Null;
  bool boolean = false;            // Bool
  std::int64_t integer = 0;        // Int
  double number = 0;               // Float
  std::string text;                // Text; the written form of a Timestamp
  std::vector<YamlValue> items;    // List
  std::vector<YamlEntry> entries;  // Map: keys lower-cased, in the order written
};

struct YamlEntry {
  std::string key;
  YamlValue value;
};

// Decodes `text` (UTF-8, or UTF-16 with a byte-order mark; a UTF-8 byte-order mark is skipped)
// into the entries of its top-level mapping, every mapping key lower-cased. An empty document is
// an empty mapping. Errors: "yaml: line N: <problem>" (or "yaml: <problem>" when no line is
// known) for bad syntax; "yaml: unmarshal errors:\n  line N: <problem>" (one indented line per
// problem) for a top level that is not a mapping, a key written twice in one mapping, and the
// like.
util::Result<std::vector<YamlEntry>> decodeYamlMapping(std::string_view text);

// Types a plain (unquoted, untagged) scalar that is not one of the null forms.
YamlValue resolvePlainScalar(std::string_view text);

// The value read as a signed 64-bit integer; 0 whatever cannot be converted. Null pointer: 0.
std::int64_t readInt(const YamlValue* value);

// The value read as a double; 0 whatever cannot be converted. Null pointer: 0.
double readFloat(const YamlValue* value);

}  // namespace settings
