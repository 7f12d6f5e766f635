#pragma once

// The settings of one run that config.txt gives, typed and checked.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/config.h"
#include "util/error.h"

namespace settings {

struct RunSettings {
  double intervalSeconds = 0;  // pause before each order, as configured (0 when absent)
  std::int64_t currency = 1;
  std::int64_t confirmWaitSeconds = 300;
  std::vector<std::string> warnings;  // console lines to print once, each without a line break
};

// The run settings that `config` gives.
util::Result<RunSettings> runSettings(const Config& config);

}  // namespace settings
