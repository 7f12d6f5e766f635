// A Ctrl+C while the market does not answer an order, with the Windows executable under Wine: the
// SIGINT that Wine receives reaches the program's console control handler as a Ctrl+C.

#include "app/e2e_interrupt_cases.h"
#include "app/e2e_on_wine.h"

namespace {

using WineInterruptRun = e2e::OnWine<e2e::InterruptCases>;

TEST_F(WineInterruptRun, CtrlCWhileTheOrderHangsCountsDownAndBoundsTheLook) {
  ctrlCWhileTheOrderHangs();
}

}  // namespace
