// The shared end-to-end cases with the Windows executable under Wine, against the stand-in market
// on 127.0.0.1 over HTTP/1.1 (libcurl turns ALPN off under Wine). Runs when
// BUYORDERS_WINDOWS_BUILD_DIR names the Windows build (scripts/windows/test.sh sets it); skipped
// otherwise.

#include "app/e2e_market_cases.h"
#include "app/e2e_newmarket_cases.h"
#include "app/e2e_on_wine.h"
#include "app/e2e_orders_manage_cases.h"
#include "app/e2e_redirect_cases.h"
#include "app/e2e_summary_cases.h"

namespace {

using namespace e2e;

// The market's answers (e2e_market_cases.h) with the Windows executable.
using WineMarketRun = OnWine<MarketCases>;

TEST_F(WineMarketRun, ApprovedAfterAWait) {
  approvedAfterAWait();
}

TEST_F(WineMarketRun, ApprovalThatRunsOutOrIsDeclined) {
  waitRunsOutOrDeclined();
}

TEST_F(WineMarketRun, NumericConfirmationIdGoesBackDigitForDigit) {
  numericConfirmationId();
}

TEST_F(WineMarketRun, ExpiredOrMismatchedSessionEndsTheRun) {
  sessionEndsTheRun();
}

TEST_F(WineMarketRun, RateLimitedRowIsSentAgainAfterEachWait) {
  rateLimitedThenPlaced();
}

TEST_F(WineMarketRun, StillRateLimitedEndsTheRun) {
  stillRateLimited();
}

TEST_F(WineMarketRun, ThreeNetworkFailuresInARowEndTheRun) {
  networkFailuresEndTheRun();
}

TEST_F(WineMarketRun, UnclearOutcomesAreSettledByTheAccountsOrders) {
  unclearOutcomesAreChecked();
}

TEST_F(WineMarketRun, ActiveOrderAlreadyThere) {
  activeOrderAlreadyThere();
}

TEST_F(WineMarketRun, WalletCurrency) {
  walletCurrency();
}

TEST_F(WineMarketRun, ExplanationLines) {
  explanationLines();
}

// Group links and the account's orders through the market's new interfaces
// (e2e_newmarket_cases.h) with the Windows executable.
using WineNewMarketRun = OnWine<NewMarketCases>;

TEST_F(WineNewMarketRun, GroupLinksAreResolvedBeforeTheOrder) {
  groupLinksAreResolved();
}

TEST_F(WineNewMarketRun, GroupPageReadFollowsTheOrdersRules) {
  groupPageReadFollowsTheOrdersRules();
}

TEST_F(WineNewMarketRun, UnclearReplyIsSettledThroughEitherInterface) {
  unclearReplyIsSettled();
}

// Repriced and cancelled rows (e2e_orders_manage_cases.h) with the Windows executable.
using WineOrdersManageRun = OnWine<OrdersManageCases>;

TEST_F(WineOrdersManageRun, RepricedAndCancelledRowsThenARerun) {
  repriceAndCancelRows();
}

TEST_F(WineOrdersManageRun, OldFormCancelAndReplaceOrdersOff) {
  formCancelAndReplaceOff();
}

TEST_F(WineOrdersManageRun, AKillBetweenCancelAndNewOrderLeavesTheRowToTheRerun) {
  killBetweenCancelAndNewOrder();
}

// What the trader sees of a whole run (e2e_summary_cases.h) with the Windows executable.
using WineSummary = OnWine<SummaryCases>;

TEST_F(WineSummary, NormalRunCountsEveryKindOfRowAndKeepsNotes) {
  normalRun();
}

TEST_F(WineSummary, ALargeWorkbookComesBackWholeWithTheNewResults) {
  largeWorkbookRun();
}

TEST_F(WineSummary, AStoppedRunCountsTheRowsItDidNotReach) {
  stoppedRun();
}

// Redirects off the market's site and cookie names that cannot be sent (e2e_redirect_cases.h)
// with the Windows executable.
using WineRedirectRun = OnWine<RedirectCases>;

TEST_F(WineRedirectRun, RedirectsOffTheSiteFailTheRowAndGoNowhere) {
  offSiteRedirects();
}

TEST_F(WineRedirectRun, CookieNamesThatCannotBeSentAreLeftOut) {
  badCookieNames();
}

}  // namespace
