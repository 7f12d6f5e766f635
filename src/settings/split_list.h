#pragma once

// Splitting the lists that proxy settings are written in.

#include <string_view>
#include <vector>

namespace settings {

// The items of `list` between the separators `sep`, empty ones included; one item when `list`
// has no separator.
inline std::vector<std::string_view> splitList(std::string_view list, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = list.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(list.substr(start));
      return parts;
    }
    parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace settings
