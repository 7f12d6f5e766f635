#include "util/integers.h"

#include <charconv>
#include <system_error>

#include "util/ascii.h"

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
  for (char c : text) {
    if (!isAsciiDigit(c)) {
      return std::nullopt;
    }
  }
  return int64Of(text);
}

}  // namespace util
