// End to end against the stand-in market: a new trader's first runs (e2e_trader_cases.h), each as
// TraderRun.* with the Linux program and, where it says so, as WineTraderRun.* under Wine.

#include "app/e2e_case_runner.h"
#include "app/e2e_trader_cases.h"

namespace e2e {
namespace {

E2E_CASE(TraderCases, TraderRun, WineTraderRun, TheSampleConfigOrdersInTheWalletsCurrency) {
  sampleConfigOrdersInTheWalletsCurrency();
}

E2E_CASE(TraderCases, TraderRun, WineTraderRun,
         AnUnreadableWalletWithoutACurrencyStopsAndChangesNothing) {
  unreadableWalletWithoutCurrencyStops();
}

E2E_LINUX_CASE(TraderCases, TraderRun, ASlowWalletReadIsShown) {
  slowWalletReadIsShown();
}

E2E_LINUX_CASE(TraderCases, TraderRun, WideDigitsAreReadAndUnitsRefusedWithAHint) {
  wideDigitsAndUnits();
}

E2E_CASE(TraderCases, TraderRun, WineTraderRun, StartedInsideAZipItSaysToUnpackItFirst) {
  startedInsideAZip();
}

E2E_LINUX_CASE(TraderCases, TraderRun, ARunOfCancelsOnlyShowsNoTotalAndCancelsTheOrder) {
  cancelOnlyRun();
}

E2E_LINUX_CASE(TraderCases, TraderRun, AnOrderIdBesideSuccessTrueIsUnclearForThatReason) {
  successTrueIsNamed();
}

E2E_LINUX_CASE(TraderCases, TraderRun, AChartSheetInFrontIsNamed) {
  chartSheetFirstIsNamed();
}

E2E_CASE(TraderCases, TraderRun, WineTraderRun, TheCrashLogIsLeftOnlyWhenSomethingWasWritten) {
  crashLogOnlyWhenWritten();
}

}  // namespace
}  // namespace e2e
