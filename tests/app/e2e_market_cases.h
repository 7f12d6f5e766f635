#pragma once

// The fixture that the case groups still written as classes build on: the common fixture with
// the shorter waits of the market's cases. The market's own cases are registered cases now
// (e2e_market_posix_test.cpp and tests/app/cases/market, see e2e_case_runner.h).

#include "app/e2e_market_fixture.h"

namespace e2e {

using MarketCases = MarketFixture;

}  // namespace e2e
