// The Windows executable's whole run under Wine, against the stand-in market on 127.0.0.1 over
// HTTPS with the test CA (Schannel). Runs when BUYORDERS_WINDOWS_BUILD_DIR names the Windows build
// (scripts/windows/test.sh sets it); skipped otherwise.
//
// libcurl turns ALPN off when it finds itself under Wine, so HTTP/2 over TLS cannot be shown here:
// these runs speak HTTP/1.1, and the stand-in offers only that.
#include <cstdlib>

#include "app/e2e_market_cases.h"

namespace {

using namespace e2e;

class WineEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("BUYORDERS_WINDOWS_BUILD_DIR");
    if (dir == nullptr || *dir == '\0') {
      GTEST_SKIP() << "BUYORDERS_WINDOWS_BUILD_DIR is not set";
    }
    programSource_ = std::string(dir) + "/buyorders-e2e.exe";
    programName_ = "buyorders-e2e.exe";
    launcher_ = {"/usr/bin/wine"};
    EndToEnd::SetUp();
  }

  static testsupport::StandInOptions http11() {
    testsupport::StandInOptions options;
    options.alpn = "http/1.1";
    return options;
  }
};

TEST_F(WineEndToEnd, AcceptedRefusedSkippedAndNoItemRowsInOneWorkbook) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(mixedScript());
  writeWorkbook(kMixedRows);

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find(mixedTranscript()), std::string::npos)
      << r.out << "\nrun log:\n"
      << dir_.read("bin/" + programName_ + ".log");

  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", kRedlineUrl, "下单成功", kAccepted}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败", kRefused}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"0.03", "10", "Snakebite Case", "下单成功",
                                               "earlier reply"}));
  EXPECT_EQ(rows[4], (std::vector<std::string>{"0.1", "1"}));

  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(market.marketRequests().size(), 5u);  // and two look-ups at the account's orders
  EXPECT_EQ(requests[0].requestLine, "POST /market/createbuyorder/ HTTP/1.1");
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[0].headers) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Host", "User-Agent", "Content-Length", "Accept", "Accept-Language",
                       "Cache-Control", "Content-Type", "Cookie", "Origin", "Pragma", "Referer",
                       "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Accept-Encoding"}));
  EXPECT_EQ(requests[0].body,
            "appid=730&billing_address=&billing_address_two=&billing_city=&billing_country=US&"
            "billing_postal_code=&billing_state=&currency=1&first_name=&last_name=&"
            "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&price_total=145&quantity=5&"
            "save_my_address=1&sessionid=abc123");
  EXPECT_EQ(logMessages(), mixedLogMessages());
}

TEST_F(WineEndToEnd, AnUnrelatedCaIsRefused) {
  testsupport::StandIn market(http11());
  testsupport::StandIn other(http11());  // its CA signed nothing the market shows
  ASSERT_EQ(market.failure(), "");
  ASSERT_EQ(other.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");

  auto r = run(market, "\n", {}, other.caFile());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(market.marketRequests().empty());
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 5u);
  EXPECT_EQ(rows[0][3], "下单失败");
  // Refused before the request went out: a network error, in the cell and on the console.
  const std::string failure =
      "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": ";
  EXPECT_EQ(rows[0][4].rfind(failure, 0), 0u) << rows[0][4];
  EXPECT_NE(r.out.find("Fracture Case " + rows[0][4] + "\n"), std::string::npos) << r.out;
  auto messages = logMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "order fail");
}

// The market's answers (e2e_market_cases.h) with the Windows executable.
class WineMarketRun : public MarketCases {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("BUYORDERS_WINDOWS_BUILD_DIR");
    if (dir == nullptr || *dir == '\0') {
      GTEST_SKIP() << "BUYORDERS_WINDOWS_BUILD_DIR is not set";
    }
    programSource_ = std::string(dir) + "/buyorders-e2e.exe";
    programName_ = "buyorders-e2e.exe";
    launcher_ = {"/usr/bin/wine"};
    MarketCases::SetUp();
  }

  testsupport::StandInOptions standInOptions() override {
    testsupport::StandInOptions options;
    options.alpn = "http/1.1";
    return options;
  }
};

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

}  // namespace
