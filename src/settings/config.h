#pragma once

// config.txt: finding, reading and decoding the settings file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/yaml_document.h"
#include "util/error.h"

namespace settings {

// The decoded settings file: the entries of its top-level mapping, keys lower-cased.
struct Config {
  std::vector<YamlEntry> entries;
  // Console lines about the way the file is written (fullWidthColonLines), each without a line
  // break: shown once, with whatever else is said about the file.
  std::vector<std::string> warnings;

  // The value of `key` (matched without regard to letter case); nullptr when absent. When a file
  // spells one key in several letter cases, the last of them counts.
  const YamlValue* find(std::string_view key) const;
  // The value of `key` read as an integer / a float; 0 when absent or not convertible.
  std::int64_t getInt(std::string_view key) const { return readInt(find(key)); }
  double getFloat(std::string_view key) const { return readFloat(find(key)); }
};

// The names tried in the search directory, in order: config.txt with each known extension, then
// config.txt itself.
const std::vector<std::string>& configCandidates();

// `path` cleaned lexically (repeated separators, "." and ".." removed) with `sep` as separator;
// with '\\' a drive or UNC prefix is kept and '/' counts as a separator too.
std::string cleanPath(std::string_view path, char sep);

// Finds the first candidate in `dir` (made absolute against the working directory and cleaned)
// and decodes it. Errors: "Config File \"config.txt\" Not Found in \"[<dir>]\"", the read
// error, or "While parsing config: <yaml problem>".
util::Result<Config> loadConfig(const std::string& dir);

// One Chinese line for each line of the file (`raw`, as decodeConfig takes it) that holds a
// full-width colon "：" outside a comment, naming the line's number: a colon typed with a Chinese
// input method, which YAML does not take as the colon after a name.
std::vector<std::string> fullWidthColonLines(std::string_view raw);

// Decodes the text of a settings file. Error: "While parsing config: <yaml problem>", followed by
// the fullWidthColonLines of the file, each on a line of its own.
util::Result<Config> decodeConfig(std::string_view text);

// loadConfig on the working directory.
util::Result<Config> readConfig();

}  // namespace settings
