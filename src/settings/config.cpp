// config.txt found in the search folder by its names, read and decoded.

#include "settings/config.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace settings {
namespace {

constexpr std::string_view configName = "config.txt";

bool isAbsolute(std::string_view path, char sep) {
  if (sep != '\\') {
    return path.starts_with('/');
  }
  if (path.size() >= 3 && util::isAsciiAlpha(path[0]) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/')) {
    return true;
  }
  return path.starts_with("\\\\") || path.starts_with("//");
}

}  // namespace

const YamlValue* Config::find(std::string_view key) const {
  const std::string want = util::asciiLower(key);
  const YamlValue* found = nullptr;
  // Runs on past a match so that the last one wins. The result points into `entries` and is valid
  // only while they stay unchanged.
  for (const YamlEntry& e : entries) {
    if (e.key == want) {
      found = &e.value;
    }
  }
  return found;
}

const std::vector<std::string>& configCandidates() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const char* ext : {"json", "toml", "yaml", "yml", "properties", "props", "prop", "hcl",
                            "tfvars", "dotenv", "env", "ini"}) {
      // The extension is added to the full name, so "config.txt.json" is tried first and plain
      // "config.txt" last.
      v.push_back(std::string(configName) + "." + ext);
    }
    v.emplace_back(configName);
    return v;
  }();
  return names;
}

std::string cleanPath(std::string_view path, char sep) {
  std::string p(path);
  std::string volume;
  if (sep == '\\') {
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.size() >= 2 && util::isAsciiAlpha(p[0]) && p[1] == ':') {
      volume = p.substr(0, 2);
    } else if (p.starts_with("\\\\")) {
      // \\host\share
      size_t hostEnd = p.find('\\', 2);
      if (hostEnd != std::string::npos && hostEnd > 2) {
        size_t shareEnd = p.find('\\', hostEnd + 1);
        if (shareEnd == std::string::npos) {
          shareEnd = p.size();
        }
        if (shareEnd > hostEnd + 1) {
          volume = p.substr(0, shareEnd);
        }
      }
    }
    // The prefix is set aside so that ".." can never remove it: "C:/a/./b/../c" leaves
    // "\a\.\b\..\c" here and comes out as "C:\a\c".
    p.erase(0, volume.size());
  }
  bool rooted = !p.empty() && p[0] == sep;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t end = p.find(sep, i);
    if (end == std::string::npos) {
      end = p.size();
    }
    std::string part = p.substr(i, end - i);
    if (part == "..") {
      // ".." cancels the part before it, unless that is itself a kept "..". With nothing to cancel
      // it is dropped at a root ("/../a" gives "/a") and kept in a relative path ("../../a"
      // stays).
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out = volume;
  if (rooted) {
    out += sep;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) {
      out += sep;
    }
    out += parts[k];
  }
  if (!rooted && parts.empty()) {
    out += '.';
  }
  return out;
}

std::vector<std::string> fullWidthColonLines(std::string_view raw) {
  std::vector<std::string> out;
  util::Result<std::string> text = yamlText(raw);
  if (!text) {
    return out;
  }
  std::string_view rest = *text;
  // Blank lines count too, so the number matches what an editor shows; a final line break adds no
  // extra line.
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // A comment starts with "#" at the line's start or after a blank.
    for (size_t hash = line.find('#'); hash != std::string_view::npos;
         hash = line.find('#', hash + 1)) {
      // In "a#b" the "#" belongs to the text, so the search moves on to the next one.
      if (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t') {
        line = line.substr(0, hash);
        break;
      }
    }
    if (line.find("：") != std::string_view::npos) {
      out.push_back("config.txt 第 " + std::to_string(number) +
                    " 行有全角冒号“：”（中文输入法下输入的冒号），请改为英文半角冒号“:”");
    }
  }
  return out;
}

util::Result<Config> decodeConfig(std::string_view text) {
  auto entries = decodeYamlMapping(text);
  // Scanned before the decoding result is checked, because both outcomes carry these lines: a
  // failure appends them to its message, a success returns them as warnings.
  std::vector<std::string> warnings = fullWidthColonLines(text);
  if (!entries) {
    std::string message = "While parsing config: " + entries.error().text;
    for (const std::string& line : warnings) {
      message += "\n" + line;
    }
    return util::makeError(message);
  }
  return Config{std::move(entries.value()), std::move(warnings)};
}

util::Result<Config> loadConfig(const std::string& dir) {
  const char sep = platform::pathSeparator();
  std::string absolute = dir;
  if (!isAbsolute(dir, sep)) {
    auto cwd = platform::currentDirectory();
    if (!cwd) {
      return cwd.error();
    }
    absolute = cwd.value() + sep + dir;
  }
  const std::string searched = cleanPath(absolute, sep);
  std::string prefix = searched;
  // A root folder such as "/" already ends with the separator; a second one would double it.
  if (!prefix.ends_with(sep)) {
    prefix += sep;
  }
  for (const std::string& name : configCandidates()) {
    const std::string path = prefix + name;
    // The first regular file settles the search: if it can't be read or decoded, that error is
    // returned and later names are not tried.
    if (!platform::isRegularFile(path)) {
      continue;
    }
    auto bytes = platform::readWholeFile(path);
    if (!bytes) {
      return bytes.error();
    }
    return decodeConfig(bytes.value());
  }
  return util::makeError("Config File " + util::quote(configName) + " Not Found in " +
                         util::quote("[" + searched + "]"));
}

util::Result<Config> readConfig() {
  return loadConfig(".");
}

}  // namespace settings
