#pragma once

// The settings of one run that config.txt gives, typed and checked.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/config.h"
#include "util/error.h"

namespace settings {

inline constexpr std::int64_t defaultCurrency = 1;  // US dollar
inline constexpr std::int64_t defaultConfirmWaitSeconds = 300;
// The longest pause before an order: one hour.
inline constexpr double maxIntervalSeconds = 3600;

struct RunSettings {
  double intervalSeconds = 0;  // pause before each order (0 when absent), at most an hour
  std::int64_t currency = defaultCurrency;  // the Steam wallet currency code, e.g. 23 for yuan
  std::int64_t confirmWaitSeconds = defaultConfirmWaitSeconds;  // 0: do not wait
  std::vector<std::string> warnings;  // console lines to print once, each without a line break
};

// The run settings that `config` gives. A key that is absent or written without a value takes
// its default.
//   interval     a number (also as a text such as "2.5"); anything else is a warning and 0; one
//                above maxIntervalSeconds or not finite is a warning and maxIntervalSeconds
//   currency     a positive integer: a YAML integer or a text of decimal digits ("23")
//   confirmWait  a non-negative integer, written the same ways
// Error: one line for each of currency and confirmWait that is not such a value, naming the
// value as written.
util::Result<RunSettings> runSettings(const Config& config);

}  // namespace settings
