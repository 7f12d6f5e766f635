#pragma once

// What the fuzz targets share: a check that stops the run with a message when a property fails,
// so that libFuzzer keeps the input as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

inline void check(bool holds, const std::string& what) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::abort();
  }
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// `text` cut at the first `separator`: the part before it, and the rest after it (empty when
// there is none).
inline std::pair<std::string_view, std::string_view> splitAt(std::string_view text,
                                                             char separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) {
    return {text, {}};
  }
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace fuzz
