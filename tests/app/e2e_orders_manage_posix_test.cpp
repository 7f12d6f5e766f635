// End to end against the stand-in market: repricing a row's order (replaceOrders) and
// cancelling a row's order (取消), with the Linux executable and the .exe under Wine.

#include "app/e2e_case_runner.h"
#include "app/e2e_orders_manage_cases.h"

namespace e2e {
namespace {

E2E_CASE(OrdersManageCases, OrdersManageRun, WineOrdersManageRun,
         RepricedAndCancelledRowsThenARerun) {
  repriceAndCancelRows();
}

E2E_CASE(OrdersManageCases, OrdersManageRun, WineOrdersManageRun,
         OldFormCancelAndReplaceOrdersOff) {
  formCancelAndReplaceOff();
}

}  // namespace
}  // namespace e2e
