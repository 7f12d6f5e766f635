// A repriced row's run killed (SIGKILL) after its old order was cancelled and before the new
// order went, end to end with the Linux executable and the .exe under Wine
// (e2e_orders_manage_cases.h).

#include "app/e2e_case_runner.h"
#include "app/e2e_orders_manage_cases.h"

namespace {

using namespace e2e;

E2E_CASE(OrdersManageCases, KillRepriceEndToEnd, WineOrdersManageRun,
         AKillBetweenCancelAndNewOrderLeavesTheRowToTheRerun) {
  killBetweenCancelAndNewOrder();
}

}  // namespace
