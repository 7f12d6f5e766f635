// A Ctrl+C while the market does not answer an order, end to end on Linux and, the .exe under Wine,
// through the console control handler that Wine's SIGINT reaches as a Ctrl+C.

#include "app/e2e_case_runner.h"
#include "app/e2e_interrupt_cases.h"

namespace {

E2E_CASE(e2e::InterruptCases, InterruptRun, WineInterruptRun,
         CtrlCWhileTheOrderHangsCountsDownAndBoundsTheLook) {
  ctrlCWhileTheOrderHangs();
}

}  // namespace
