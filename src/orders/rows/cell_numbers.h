#pragma once

// The number texts of columns A and B as traders type them: full-width digits read as the digits
// they are, and a number with a currency sign or a unit told apart from a text that is no number.

#include <optional>
#include <string>
#include <string_view>

namespace orders {

// `text` with the full-width digits ０-９ and the full-width full stop ． in their ASCII forms;
// every other character as it is.
std::string foldWideDigits(std::string_view text);

// The number in a text that is a plain decimal number (util::plainDecimal, after foldWideDigits)
// with a currency sign or a unit of at most unitCharacters characters before or after it, and no
// digit in them ("¥2", "2元", "$0.29", "5 个", "RMB 2"): the number's text ("2", "0.29", "5").
// Nothing for a plain number itself, a negative one and any other text.
inline constexpr std::size_t unitCharacters = 6;
std::optional<std::string> numberBesideUnit(std::string_view text);

// "（只填数字，例如 2）": the hint after the reason of a cell whose number has a sign or unit.
std::string digitsOnlyHint(const std::string& number);

}  // namespace orders
