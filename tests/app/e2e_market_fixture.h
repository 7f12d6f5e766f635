#pragma once

// The fixture of the end-to-end case groups of the market's answers that are still classes
// (the market's own cases are in e2e_market_posix_test.cpp and tests/app/cases/market): the
// common fixture with the shorter waits.

#include "app/e2e_fixture.h"

namespace e2e {

class MarketFixture : public EndToEnd {
 protected:
  void SetUp() override {
    useShortWaits();
    EndToEnd::SetUp();
  }
};

}  // namespace e2e
