// Currency names and the texts of amounts in the run's currency.

#include "orders/texts/currency.h"

#include <array>
#include <utility>

namespace orders {

// Holds the table of wallet currencies the program knows and words everything said about them.
// currencyName is the one lookup; the other functions build on it, directly or through each other,
// and differ in what they do with an unknown code: give an empty unit, show the number, or explain
// the stop.
std::optional<std::string> currencyName(std::int64_t code) {
  static constexpr std::array<std::pair<std::int64_t, const char*>, 12> names{{
      {1, "美元"},
      {2, "英镑"},
      {3, "欧元"},
      {5, "俄罗斯卢布"},
      {7, "巴西雷亚尔"},
      {8, "日元"},
      {16, "韩元"},
      {17, "土耳其里拉"},
      {18, "乌克兰格里夫纳"},
      {23, "人民币"},
      {29, "港币"},
      {30, "新台币"},
  }};
  for (const auto& [known, name] : names) {
    if (known == code) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

std::string currencyUnit(std::int64_t code) {
  return currencyName(code).value_or(std::string());
}

std::string currencyLabel(std::int64_t code) {
  const std::string unit = currencyUnit(code);
  return unit.empty() ? "（货币代码 " + std::to_string(code) + "）" : unit;
}

// Listed in code order whatever the table's order; a code above 30 added to the table needs this
// loop's bound raised too.
std::string knownCurrencies() {
  std::string out;
  // The codes currencyName knows lie between 1 and 30.
  for (std::int64_t code = 1; code <= 30; ++code) {
    // Codes the table skips, such as 4 and 6, add nothing, not even a separator.
    if (const auto name = currencyName(code)) {
      out += (out.empty() ? "" : "，") + std::to_string(code) + " " + *name;
    }
  }
  return out;
}

std::string unknownCurrencyText(std::int64_t code) {
  return "config.txt 中的 currency: " + std::to_string(code) +
         " 不是本程序认识的钱包货币代码，本次没有下任何订单\n请把 currency 改成你的 Steam "
         "钱包的货币代码（" +
         knownCurrencies() + "）后重新运行";
}

std::string unknownWalletCurrencyText(std::int64_t code) {
  return "Steam 钱包的货币代码 " + std::to_string(code) +
         " 不是本程序认识的钱包货币代码，本次没有下任何订单\n本程序认识的货币代码: " +
         knownCurrencies() + "；A 列的单价无法确定按哪种货币下单，请在网站上手动下单";
}

}  // namespace orders
