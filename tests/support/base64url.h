#pragma once

// Base64url without padding, as JSON Web Tokens carry their parts: for tests that build login
// tokens.

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string base64Url(std::string_view bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += digits[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) {
    out += digits[(bits << (6 - count)) & 0x3F];
  }
  return out;
}

}  // namespace testsupport
