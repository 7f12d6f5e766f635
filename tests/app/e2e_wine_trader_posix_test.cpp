// A new trader's first runs (e2e_trader_cases.h) with the Windows executable under Wine.

#include "app/e2e_on_wine.h"
#include "app/e2e_trader_cases.h"

namespace e2e {
namespace {

using WineTraderRun = OnWine<TraderCases>;

TEST_F(WineTraderRun, TheSampleConfigOrdersInTheWalletsCurrency) {
  sampleConfigOrdersInTheWalletsCurrency();
}

TEST_F(WineTraderRun, AnUnreadableWalletWithoutACurrencyStopsAndChangesNothing) {
  unreadableWalletWithoutCurrencyStops();
}

TEST_F(WineTraderRun, StartedInsideAZipItSaysToUnpackItFirst) {
  startedInsideAZip();
}

TEST_F(WineTraderRun, TheCrashLogIsLeftOnlyWhenSomethingWasWritten) {
  crashLogOnlyWhenWritten();
}

}  // namespace
}  // namespace e2e
