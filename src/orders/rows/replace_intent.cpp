// The mark of a replacement whose cancel's outcome is not yet known, written and read.
#include "orders/rows/replace_intent.h"

#include "util/ascii.h"
#include "util/integers.h"

namespace orders {
namespace {

// Writes the mark of a cancel in progress as text and reads it back later. Writer and reader share
// tagStart and one field order (id, before, bought, of), so a change to one needs the same change
// in the other. Reading moves a single view forward field by field and gives a complete intent or
// nothing.
constexpr std::string_view tagStart = "[pending-cancel ";

// The digits after `name` at the start of `text`, the text moved past them and a blank after.
std::optional<std::int64_t> field(std::string_view& text, std::string_view name,
                                  std::string* digitsOut = nullptr) {
  if (!text.starts_with(name)) {
    return std::nullopt;
  }
  text.remove_prefix(name.size());
  std::size_t n = 0;
  while (n < text.size() && util::isAsciiDigit(text[n])) {
    ++n;
  }
  const std::string_view digits = text.substr(0, n);
  text.remove_prefix(n);
  if (!text.empty() && text[0] == ' ') {
    text.remove_prefix(1);
  }
  // The id stays text, so one too long for 64 bits survives; the 0 returned only says that digits
  // were found.
  if (digitsOut) {
    *digitsOut = std::string(digits);
    return digits.empty() ? std::nullopt : std::optional<std::int64_t>(0);
  }
  return util::digitsValue(digits);
}

}  // namespace

std::string replaceIntentTag(const ReplaceIntent& intent) {
  return std::string(tagStart) + "id=" + intent.id + " before=" + std::to_string(intent.before) +
         " bought=" + std::to_string(intent.bought) + " of=" + std::to_string(intent.quantity) +
         "]";
}

std::string replaceIntentResult(const ReplaceIntent& intent, std::string_view why) {
  return std::string(why) + " " + replaceIntentTag(intent);
}

std::optional<ReplaceIntent> readReplaceIntent(std::string_view result) {
  const std::size_t at = result.find(tagStart);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = result.substr(at + tagStart.size());
  ReplaceIntent intent;
  const auto id = field(rest, "id=", &intent.id);
  const auto before = field(rest, "before=");
  const auto bought = field(rest, "bought=");
  const auto quantity = field(rest, "of=");
  // One absent or misplaced field rejects the whole mark: without "before=", field leaves the text
  // standing at "bought=" and returns nothing.
  if (!id || !before || !bought || !quantity || !rest.starts_with("]")) {
    return std::nullopt;
  }
  intent.before = *before;
  intent.bought = *bought;
  intent.quantity = *quantity;
  return intent;
}

}  // namespace orders
