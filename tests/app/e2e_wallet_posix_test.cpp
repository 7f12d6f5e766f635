// End to end against the stand-in market: the wallet read before the first order, with the Linux
// executable.

#include "app/e2e_wallet_cases.h"

namespace e2e {
namespace {

using WalletRun = WalletCases;

TEST_F(WalletRun, TheWalletsCurrencyIsUsedWhenConfigNamesNone) {
  walletCurrencyIsUsedWhenConfigNamesNone();
}

TEST_F(WalletRun, ACurrencyOtherThanTheWalletsStopsBeforeAnyOrder) {
  currencyMismatchStopsBeforeAnyOrder();
}

TEST_F(WalletRun, AnUnreadableWalletLeavesConfigsCurrency) {
  unreadableWalletLeavesConfigsCurrency();
}

TEST_F(WalletRun, AnExpiredSessionAtTheWalletStopsTheRun) {
  expiredSessionAtTheWalletStopsTheRun();
}

}  // namespace
}  // namespace e2e
