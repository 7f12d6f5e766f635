#pragma once

// The mark column E keeps while a row's old order is being cancelled to be replaced. It is
// written, and journaled, before the cancel request goes, so that a run ended at any moment after
// it leaves the next run to learn from the market what the cancel did (the old order's status,
// the account's buy orders) before anything is ordered for the row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orders {

struct ReplaceIntent {
  std::string id;             // the old order being cancelled
  std::int64_t before = 0;    // what the row's orders replaced before it bought
  std::int64_t bought = 0;    // what the old order had bought: the most any look or status said
  std::int64_t quantity = 0;  // the old order's quantity as seen; 0 when not known
};

// The mark: "[pending-cancel id=<id> before=<n> bought=<n> of=<n>]".
std::string replaceIntentTag(const ReplaceIntent& intent);

// Column E while the cancel's outcome is unknown: `why` and the mark after it.
std::string replaceIntentResult(const ReplaceIntent& intent, std::string_view why);

// The intent a column E marks (the mark anywhere in it); nothing otherwise.
std::optional<ReplaceIntent> readReplaceIntent(std::string_view result);

}  // namespace orders
