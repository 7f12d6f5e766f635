#pragma once

// The wallet currency of a run as the trader sees it: its unit beside amounts, and the stop for a
// code the tool does not know.

#include <cstdint>
#include <optional>
#include <string>

namespace orders {

// The unit amounts in `code` are shown with: the currency's Chinese name ("美元", "人民币"); ""
// for a code the tool does not know.
std::string currencyUnit(std::int64_t code);

// The unit beside amounts in `code`: currencyUnit, or "（货币代码 31）" for a code the tool does
// not know (a wallet's currency is used whether the tool knows it or not).
std::string currencyLabel(std::int64_t code);

// The codes the tool knows, with their names: "1 美元，2 英镑，…，30 新台币".
std::string knownCurrencies();

// Why a run with an unknown `code` stops before any order, and what to do, on two lines (no line
// break at the end).
std::string unknownCurrencyText(std::int64_t code);

// Why a run whose wallet is in an unknown currency `code` stops before any order, as
// config.txt's unknown code does, on two lines (no line break at the end).
std::string unknownWalletCurrencyText(std::int64_t code);

// The Chinese name of a wallet currency code for the common ones (1 美元, 23 人民币, ...).
std::optional<std::string> currencyName(std::int64_t code);

}  // namespace orders
