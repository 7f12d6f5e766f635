#pragma once

// Group links in the item column resolved to the item they pick, before the order: the group's
// listing page is read through the trip's market (each link once per run) and the variant chosen
// as group_link.h says. The read follows the rules of every request (request_rules.h) for the
// market's rate limit, network failures and an expired session, with the order's trips.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "orders/core/outcome.h"
#include "orders/core/run_options.h"
#include "orders/rows/order_row.h"
#include "orders/trip/request_rules.h"
#include "orders/trip/trip_market.h"

namespace orders {

// What the links of one run came to: the name picked, or the refusal for column E.
struct GroupLinks {
  struct Choice {
    std::string name;     // "" when refused
    std::string refusal;  // column E
  };
  std::map<std::string, Choice> byLink;  // by the page's URL
};

// When `itemText` (the item cell) holds a group link: sets row.marketHashName to the variant it
// picks, showing "链接 <link> 对应物品: <name>" and writing the run-log event "group link"
// ("link", "MarketHashName"). Nothing when the row goes on to its order; else the row's outcome:
// rejected, before any page is read, when the link's filters cannot be read for certain (its
// refusal); rejected when the link picks no single variant, the page's data disagree with the
// group, or the page holds no data; refused with reason pageTooLarge for a page beyond the reply
// bound (no network failure: the page came); refused (the run
// stops) when the market keeps limiting the rate, the session expired, or the network failed
// networkFailuresToStop times in a row; refused with "网络错误: …" for a network failure before
// that; interrupted.
// The page is read through world.market, the backoffs waited through world.clock, the lines
// said through world.out.
std::optional<RowOutcome> resolveGroupLink(RunWorld world, const RunOptions& options,
                                           TripState& state, GroupLinks& links,
                                           std::string_view itemText, OrderRow& row);

}  // namespace orders
