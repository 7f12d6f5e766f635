// End to end against the stand-in market: group links as the market's pages write them in 2027,
// the links and pages refused, and full-width text (e2e_links2027_cases.h).

#include "app/e2e_links2027_cases.h"

namespace e2e {
namespace {

using Links2027Run = Links2027Cases;

TEST_F(Links2027Run, LinksOfEveryFormAreReadOrRefused) {
  linksOfEveryForm();
}

TEST_F(Links2027Run, PagesThatDisagreeWithTheGroupAreRefused) {
  hostilePagesAreRefused();
}

TEST_F(Links2027Run, AWalletCurrencyNotKnownStopsBeforeAnyOrder) {
  unknownWalletCurrencyStops();
}

TEST_F(Links2027Run, TheMutationCancelsWhereTheFormIsNotThere) {
  cancelWithoutTheForm();
}

TEST_F(Links2027Run, AppAndCurrencyCodesMatchOnlyAsWholeNumbers) {
  appCodesMatchOnlyAsWholeNumbers();
}

}  // namespace
}  // namespace e2e
