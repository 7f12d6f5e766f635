// The market's answers end to end on Linux: the tool's run sequence as a separate process in a
// scratch working folder with real config.txt, cookies.txt and 配置表.xlsx, against the stand-in's
// market model over HTTPS (e2e_market_cases.h), plus the interrupts while the tool waits.
#include "app/e2e_market_cases.h"

namespace {

using namespace e2e;

class MarketRun : public MarketCases {};

TEST_F(MarketRun, ApprovedAfterAWait) {
  approvedAfterAWait();
}

TEST_F(MarketRun, ApprovalThatRunsOutOrIsDeclined) {
  waitRunsOutOrDeclined();
}

TEST_F(MarketRun, ConfirmWaitZeroDoesNotWait) {
  confirmWaitZero();
}

TEST_F(MarketRun, NumericConfirmationIdGoesBackDigitForDigit) {
  numericConfirmationId();
}

TEST_F(MarketRun, ExpiredOrMismatchedSessionEndsTheRun) {
  sessionEndsTheRun();
}

TEST_F(MarketRun, RateLimitedRowIsSentAgainAfterEachWait) {
  rateLimitedThenPlaced();
}

TEST_F(MarketRun, StillRateLimitedEndsTheRun) {
  stillRateLimited();
}

TEST_F(MarketRun, ThreeNetworkFailuresInARowEndTheRun) {
  networkFailuresEndTheRun();
}

TEST_F(MarketRun, UnclearOutcomesAreSettledByTheAccountsOrders) {
  unclearOutcomesAreChecked();
}

TEST_F(MarketRun, UncheckedOutcomeIsNotCalledOrdered) {
  uncheckedOutcomeIsNoted();
}

TEST_F(MarketRun, ActiveOrderAlreadyThere) {
  activeOrderAlreadyThere();
}

TEST_F(MarketRun, WalletCurrency) {
  walletCurrency();
}

TEST_F(MarketRun, ExplanationLines) {
  explanationLines();
}

TEST_F(MarketRun, OnlyAClearAcceptanceIsPlaced) {
  acceptanceTable();
}

TEST_F(MarketRun, LongReplyIsCut) {
  longReplyIsCut();
}

// Ctrl+C while an approval is awaited: the row fails with the last reply, the run ends as an
// interrupted run does, later rows are left.
TEST_F(MarketRun, InterruptWhileAwaitingApproval) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(model(R"({"default":{"confirm":{}}})"));
  writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 60\n");
  writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  auto r = run(market, "\n", [&market] { return orderRequests(market).size() >= 3; });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("已停止等待确认：订单未创建，本行记为下单失败。\n" +
                       std::string(kSheetSkipped) + kSummaryHead),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("运行已中断"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kPrompt), std::string::npos) << "an interrupted run ends at the prompt too";
  EXPECT_EQ(r.out.find("正在处理第2行的数据"), std::string::npos) << r.out;
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "1.1", "2", "Fracture Case", "下单失败",
                         kNeedConfirmationFirst + std::string("（已停止等待手机确认）")}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
  EXPECT_TRUE(market.createdOrders().empty());
}

// Ctrl+C during the wait after a rate limit: nothing was created, the row is left as it was.
TEST_F(MarketRun, InterruptWhileRateLimited) {
  env_["BUYORDERS_TEST_BACKOFF_SECONDS"] = "30";
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(model(R"({"createSequence":["rateLimited"]})"));
  writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  auto r = run(market, "\n", [&market] { return !orderRequests(market).empty(); });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("运行已中断"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 1u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1.1", "2", "Fracture Case"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
}

}  // namespace
