// The wallet read before the first order (e2e_wallet_cases.h) with the Windows executable under
// Wine.

#include "app/e2e_on_wine.h"
#include "app/e2e_wallet_cases.h"

namespace e2e {
namespace {

using WineWalletRun = OnWine<WalletCases>;

TEST_F(WineWalletRun, TheWalletsCurrencyIsUsedWhenConfigNamesNone) {
  walletCurrencyIsUsedWhenConfigNamesNone();
}

TEST_F(WineWalletRun, ACurrencyOtherThanTheWalletsStopsBeforeAnyOrder) {
  currencyMismatchStopsBeforeAnyOrder();
}

TEST_F(WineWalletRun, AnUnreadableWalletLeavesConfigsCurrency) {
  unreadableWalletLeavesConfigsCurrency();
}

TEST_F(WineWalletRun, AnExpiredSessionAtTheWalletStopsTheRun) {
  expiredSessionAtTheWalletStopsTheRun();
}

}  // namespace
}  // namespace e2e
