// Group links as the market's pages write them in 2027, the links and pages refused, and
// full-width text (e2e_links2027_cases.h) with the Windows executable under Wine.

#include "app/e2e_links2027_cases.h"
#include "app/e2e_on_wine.h"

namespace e2e {
namespace {

using WineLinks2027Run = OnWine<Links2027Cases>;

TEST_F(WineLinks2027Run, LinksOfEveryFormAreReadOrRefused) {
  linksOfEveryForm();
}

TEST_F(WineLinks2027Run, PagesThatDisagreeWithTheGroupAreRefused) {
  hostilePagesAreRefused();
}

TEST_F(WineLinks2027Run, AWalletCurrencyNotKnownStopsBeforeAnyOrder) {
  unknownWalletCurrencyStops();
}

TEST_F(WineLinks2027Run, TheMutationCancelsWhereTheFormIsNotThere) {
  cancelWithoutTheForm();
}

TEST_F(WineLinks2027Run, AppAndCurrencyCodesMatchOnlyAsWholeNumbers) {
  appCodesMatchOnlyAsWholeNumbers();
}

}  // namespace
}  // namespace e2e
