// End to end against the stand-in market: group links as the market's pages write them in 2027,
// the links and pages refused, and full-width text (e2e_links2027_cases.h), each as Links2027Run.*
// with the Linux program and, where it says so, as WineLinks2027Run.* under Wine.

#include "app/e2e_case_runner.h"
#include "app/e2e_links2027_cases.h"

namespace e2e {
namespace {

E2E_CASE(Links2027Cases, Links2027Run, WineLinks2027Run, LinksOfEveryFormAreReadOrRefused) {
  linksOfEveryForm();
}

E2E_CASE(Links2027Cases, Links2027Run, WineLinks2027Run, PagesThatDisagreeWithTheGroupAreRefused) {
  hostilePagesAreRefused();
}

E2E_CASE(Links2027Cases, Links2027Run, WineLinks2027Run,
         AWalletCurrencyNotKnownStopsBeforeAnyOrder) {
  unknownWalletCurrencyStops();
}

E2E_CASE(Links2027Cases, Links2027Run, WineLinks2027Run, TheMutationCancelsWhereTheFormIsNotThere) {
  cancelWithoutTheForm();
}

E2E_CASE(Links2027Cases, Links2027Run, WineLinks2027Run,
         AppAndCurrencyCodesMatchOnlyAsWholeNumbers) {
  appCodesMatchOnlyAsWholeNumbers();
}

}  // namespace
}  // namespace e2e
