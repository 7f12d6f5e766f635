// A Ctrl+C while the market does not answer an order, end to end on Linux.

#include "app/e2e_interrupt_cases.h"

namespace {

using InterruptRun = e2e::InterruptCases;

TEST_F(InterruptRun, CtrlCWhileTheOrderHangsCountsDownAndBoundsTheLook) {
  ctrlCWhileTheOrderHangs();
}

}  // namespace
