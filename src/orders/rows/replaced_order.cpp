// The note column E keeps of a replaced order, written and read back.

#include "orders/rows/replaced_order.h"

#include "util/ascii.h"
#include "util/integers.h"

namespace orders {
namespace {

// Builds the note of a replaced order from three fixed pieces around an id and a count, and takes
// it apart with the same pieces, so notes already in a workbook are no longer recognised once a
// piece changes. A separate, looser search finds an order id anywhere in a text. Both keep the id
// as text, whatever its length.
constexpr std::string_view notePrefix = "已取消旧订单（buy_orderid=";
constexpr std::string_view noteMiddle = "，已买 ";
constexpr std::string_view noteEnd = " 个）";

// The decimal digits at the start of `text`.
std::string_view leadingDigits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && util::isAsciiDigit(text[n])) {
    ++n;
  }
  return text.substr(0, n);
}

}  // namespace

std::string replacedOrderNote(std::string_view id, std::int64_t bought) {
  return std::string(notePrefix) + std::string(id) + std::string(noteMiddle) +
         std::to_string(bought) + std::string(noteEnd);
}

std::optional<ReplacedOrder> readReplacedOrderNote(std::string_view result) {
  if (result.substr(0, notePrefix.size()) != notePrefix) {
    return std::nullopt;
  }
  std::string_view rest = result.substr(notePrefix.size());
  const std::string_view id = leadingDigits(rest);
  rest.remove_prefix(id.size());
  // substr stops at the end of the text, so a result cut short compares unequal here.
  if (id.empty() || rest.substr(0, noteMiddle.size()) != noteMiddle) {
    return std::nullopt;
  }
  rest.remove_prefix(noteMiddle.size());
  const std::string_view count = leadingDigits(rest);
  rest.remove_prefix(count.size());
  const std::optional<std::int64_t> bought = util::digitsValue(count);
  // Text after the note is allowed: the run appends "；新订单尚未下单" to it.
  if (!bought || rest.substr(0, noteEnd.size()) != noteEnd) {
    return std::nullopt;
  }
  return ReplacedOrder{std::string(id), *bought};
}

std::string orderIdIn(std::string_view result) {
  constexpr std::string_view name = "buy_orderid";
  std::string last;
  for (std::size_t at = result.find(name); at != std::string_view::npos;
       at = result.find(name, at + 1)) {
    std::string_view rest = result.substr(at + name.size());
    while (!rest.empty() &&
           (rest[0] == '"' || rest[0] == ' ' || rest[0] == '=' || rest[0] == ':')) {
      rest.remove_prefix(1);
    }
    // A mention without digits leaves the earlier id in place: "buy_orderid=12 buy_orderid=" gives
    // 12.
    if (const std::string_view digits = leadingDigits(rest); !digits.empty()) {
      last = std::string(digits);
    }
  }
  return last;
}

}  // namespace orders
