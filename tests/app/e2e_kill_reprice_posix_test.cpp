// A repriced row's run killed (SIGKILL) after its old order was cancelled and before the new
// order went, end to end with the Linux executable (e2e_orders_manage_cases.h; the Wine runner
// runs the same case).

#include "app/e2e_orders_manage_cases.h"

namespace {

using namespace e2e;

class KillRepriceEndToEnd : public OrdersManageCases {};

TEST_F(KillRepriceEndToEnd, AKillBetweenCancelAndNewOrderLeavesTheRowToTheRerun) {
  killBetweenCancelAndNewOrder();
}

}  // namespace
