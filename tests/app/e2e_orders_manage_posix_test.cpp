// End to end against the stand-in market: repricing a row's order (replaceOrders) and
// cancelling a row's order (取消), with the Linux executable.

#include "app/e2e_orders_manage_cases.h"

namespace e2e {
namespace {

using OrdersManageRun = OrdersManageCases;

TEST_F(OrdersManageRun, RepricedAndCancelledRowsThenARerun) {
  repriceAndCancelRows();
}

TEST_F(OrdersManageRun, OldFormCancelAndReplaceOrdersOff) {
  formCancelAndReplaceOff();
}

}  // namespace
}  // namespace e2e
