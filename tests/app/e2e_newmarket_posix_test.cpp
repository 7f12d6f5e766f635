// End to end against the stand-in market: links copied from the market's group pages resolved
// to their items before the order, and the account's buy orders read through the query API or the
// old listing with the opt-out cookie when a reply leaves the outcome unclear.

#include "app/e2e_case_runner.h"
#include "app/e2e_newmarket_cases.h"

namespace e2e {
namespace {

E2E_CASE(NewMarketCases, NewMarketRun, WineNewMarketRun, GroupLinksAreResolvedBeforeTheOrder) {
  groupLinksAreResolved();
}

E2E_CASE(NewMarketCases, NewMarketRun, WineNewMarketRun, GroupPageReadFollowsTheOrdersRules) {
  groupPageReadFollowsTheOrdersRules();
}

E2E_CASE(NewMarketCases, NewMarketRun, WineNewMarketRun,
         UnclearReplyIsSettledThroughEitherInterface) {
  unclearReplyIsSettled();
}

}  // namespace
}  // namespace e2e
