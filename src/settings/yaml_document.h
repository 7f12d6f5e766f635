#pragma once

// Decoding config.txt: the text encoding, the YAML syntax and the checks the parser leaves out,
// down to the entries of a top-level mapping.

#include <string>
#include <string_view>
#include <vector>

#include "settings/yaml_scalars.h"
#include "util/error.h"

namespace settings {

// Decodes `text` (UTF-8, or UTF-16 with a byte-order mark; a UTF-8 byte-order mark is skipped)
// into the entries of its top-level mapping, every mapping key lower-cased. An empty document is
// an empty mapping. Errors: "yaml: line N: <problem>" (or "yaml: <problem>" when no line is
// known) for bad syntax; "yaml: unmarshal errors:\n  line N: <problem>" (one indented line per
// problem) for a top level that is not a mapping, a key written twice in one mapping, and the
// like.
util::Result<std::vector<YamlEntry>> decodeYamlMapping(std::string_view text);

// The text that decodeYamlMapping parses: UTF-8 without a byte-order mark. Errors as there.
util::Result<std::string> yamlText(std::string_view raw);

}  // namespace settings
