// Integers read from decimal or hexadecimal digits, whole or leading, within their type.

#include "util/integers.h"

#include <limits>

namespace util {

std::optional<std::int64_t> int64Of(std::string_view text) {
  std::int64_t out = 0;
  const char* end = text.data() + text.size();
  const auto [next, ec] = std::from_chars(text.data(), end, out);
  if (ec != std::errc() || next != end) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::int64_t> digitsValue(std::string_view text) {
  const std::optional<std::uint64_t> value = parseDigits<std::uint64_t>(text);
  if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*value);
}

}  // namespace util
