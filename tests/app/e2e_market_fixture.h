#pragma once

// The fixture of the end-to-end cases that place orders: the common fixture (e2e_fixture.h) with
// the shorter waits, 0.1 s between repeats of an order awaiting approval, 1 s and 2 s when
// limited. Case groups with helpers of their own derive from it; data cases get it from their
// group.json ("shortWaits": true).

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
