#pragma once

// The settings of one run that config.txt gives, typed and checked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/proxy_choice.h"
#include "util/error.h"

namespace settings {

inline constexpr std::int64_t defaultConfirmWaitSeconds = 300;
// The longest pause before an order: one hour.
inline constexpr double maxIntervalSeconds = 3600;
// The longest wait for an approval in the mobile app: one hour.
inline constexpr std::int64_t maxConfirmWaitSeconds = 3600;

struct RunSettings {
  double intervalSeconds = 0;  // pause before each order (0 when absent), at most an hour
  // The Steam wallet currency code config.txt names, e.g. 23 for yuan; absent when it names none
  // (the run then takes the wallet's).
  std::optional<std::int64_t> currency;
  std::int64_t confirmWaitSeconds = defaultConfirmWaitSeconds;  // 0: do not wait; at most an hour
  bool replaceOrders = false;  // cancel an item's order at another price or quantity and reorder
  ProxySetting proxy;          // what httpProxy asks for
  std::vector<std::string> warnings;  // console lines to print once, each without a line break
};

// The run settings that `config` gives. A key that is absent or written without a value takes
// its default (currency: none).
//   httpProxy    as readProxySetting reads it
//   interval     a number (also as a text such as "2.5"), which may be followed by a unit of
//                seconds ("3秒", "3 s", "3sec"); one above maxIntervalSeconds or not finite is a
//                warning and maxIntervalSeconds
//   currency     a positive integer: a YAML integer or a text of decimal digits ("23")
//   confirmWait  a non-negative whole number, written the same ways or as a decimal without a
//                fraction ("1e10"); one above maxConfirmWaitSeconds is a warning and that
//   replaceOrders  true or false (also as the texts "true" and "false")
// Error: one line for each of httpProxy, interval, currency, confirmWait and replaceOrders that
// is not such a value, naming the value as written.
util::Result<RunSettings> runSettings(const Config& config);

}  // namespace settings
