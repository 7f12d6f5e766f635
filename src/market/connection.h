#pragma once

// How the run's requests reach the market, as the client takes it: the one description of the
// run's connection (util/connection.h), which settings decides.

#include "util/connection.h"

namespace market {

using Connection = util::Connection;

}  // namespace market
