// End to end against the stand-in market: a new trader's first runs (e2e_trader_cases.h), with the
// Linux executable.

#include "app/e2e_trader_cases.h"

namespace e2e {
namespace {

using TraderRun = TraderCases;

TEST_F(TraderRun, TheSampleConfigOrdersInTheWalletsCurrency) {
  sampleConfigOrdersInTheWalletsCurrency();
}

TEST_F(TraderRun, AnUnreadableWalletWithoutACurrencyStopsAndChangesNothing) {
  unreadableWalletWithoutCurrencyStops();
}

TEST_F(TraderRun, ASlowWalletReadIsShown) {
  slowWalletReadIsShown();
}

TEST_F(TraderRun, WideDigitsAreReadAndUnitsRefusedWithAHint) {
  wideDigitsAndUnits();
}

TEST_F(TraderRun, StartedInsideAZipItSaysToUnpackItFirst) {
  startedInsideAZip();
}

TEST_F(TraderRun, ARunOfCancelsOnlyShowsNoTotalAndCancelsTheOrder) {
  cancelOnlyRun();
}

TEST_F(TraderRun, AnOrderIdBesideSuccessTrueIsUnclearForThatReason) {
  successTrueIsNamed();
}

TEST_F(TraderRun, AChartSheetInFrontIsNamed) {
  chartSheetFirstIsNamed();
}

TEST_F(TraderRun, TheCrashLogIsLeftOnlyWhenSomethingWasWritten) {
  crashLogOnlyWhenWritten();
}

}  // namespace
}  // namespace e2e
