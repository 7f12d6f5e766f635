// The number texts of columns A and B: full-width digits and a number beside a unit.

#include "orders/rows/cell_numbers.h"

#include "util/blanks.h"
#include "util/plain_numbers.h"
#include "util/utf8.h"

namespace orders {
namespace {

bool isNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

std::string foldWideDigits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const util::DecodedChar c = util::decodeUtf8(text.substr(i));
    if (c.valid && c.codepoint >= U'０' && c.codepoint <= U'９') {
      out += static_cast<char>('0' + (c.codepoint - U'０'));
    } else if (c.valid && c.codepoint == U'．') {
      out += '.';
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

std::optional<std::string> numberBesideUnit(std::string_view text) {
  const std::string folded = foldWideDigits(util::trimBlanks(text));
  const std::size_t first = folded.find_first_of("0123456789.");
  if (first == std::string::npos) {
    return std::nullopt;
  }
  std::size_t last = first;
  while (last < folded.size() && isNumberByte(folded[last])) {
    ++last;
  }
  const std::string_view before = std::string_view(folded).substr(0, first);
  const std::string_view after = std::string_view(folded).substr(last);
  if (before.empty() && after.empty()) {
    return std::nullopt;  // a plain number, or none
  }
  const bool digitAfter = after.find_first_of("0123456789") != std::string_view::npos;
  const std::string_view sign = util::trimBlanks(before);
  const bool negative = sign.ends_with('-') || sign.ends_with("－");
  if (digitAfter || negative || util::countUtf8Characters(before) > unitCharacters ||
      util::countUtf8Characters(after) > unitCharacters) {
    return std::nullopt;
  }
  const std::string number = folded.substr(first, last - first);
  const std::optional<double> value = util::plainDecimal(number);
  if (!value || !(*value > 0)) {
    return std::nullopt;
  }
  return number;
}

std::string digitsOnlyHint(const std::string& number) {
  return "（只填数字，例如 " + number + "）";
}

}  // namespace orders
