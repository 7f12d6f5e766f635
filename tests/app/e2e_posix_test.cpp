// The whole run, workbook -> market -> workbook: the tool's run sequence as a separate process in a
// scratch working folder with real config.txt, cookies.txt and 配置表.xlsx, against the stand-in
// market over HTTPS.
#include <signal.h>

#include "app/e2e_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

class MixedRun : public EndToEnd, public testing::WithParamInterface<const char*> {};

TEST_P(MixedRun, AcceptedRefusedSkippedAndNoItemRowsInOneWorkbook) {
  testsupport::StandInOptions options;
  options.alpn = GetParam();
  testsupport::StandIn market(options);
  ASSERT_EQ(market.failure(), "");
  market.script(mixedScript());
  writeWorkbook(kMixedRows);

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  // The first line of output is cut off before the compare. If there were no newline at all, npos
  // + 1 wraps to 0 and the whole output would be compared. Durations differ from run to run, so
  // they are masked.
  EXPECT_EQ(maskDuration(r.out.substr(r.out.find('\n') + 1)), mixedTranscript());

  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", kRedlineUrl, "下单成功", kAccepted}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败",
                                               mixedRefusedResult()}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"0.5", "1", "Revolution Case", "下单失败",
                                               mixedServerErrorResult()}));
  // This row was already marked as ordered, so it is skipped and its old reply stays in the last
  // column.
  EXPECT_EQ(rows[3], (std::vector<std::string>{"0.03", "10", "Snakebite Case", "下单成功",
                                               "earlier reply"}));
  // A row without an item keeps what the user wrote in it.
  EXPECT_EQ(rows[4], (std::vector<std::string>{"0.1", "1", "", "下单失败", "stale"}));

  auto requests = orderRequests(market);
  // Five rows give three orders: the fourth is already ordered and the fifth names no item.
  ASSERT_EQ(requests.size(), 3u);
  // and the wallet read before them, two look-ups at the account's orders, and the read for the
  // sheet 我的求购 at the end
  EXPECT_EQ(market.marketRequests().size(), 7u);
  const auto& first = requests[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.url, "/market/createbuyorder/");
  // price_total is in cents for the whole row, 0.29 × 5 = 145, not the unit price. The item name
  // is form-encoded (space as +, | as %7C, parentheses as %28 and %29), and sessionid repeats the
  // value of the session cookie.
  EXPECT_EQ(first.body,
            "appid=730&billing_address=&billing_address_two=&billing_city=&billing_country=US&"
            "billing_postal_code=&billing_state=&currency=1&first_name=&last_name=&"
            "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&price_total=145&quantity=5&"
            "save_my_address=1&sessionid=abc123");
  // Comparing with a one-element list also fails if the header is missing or sent twice.
  EXPECT_EQ(first.values("referer"),
            std::vector<std::string>{
                std::string("https://steamcommunity.com/market/listings/730/") + kRedline});
  // The request line and the spelling of header names can be pinned on HTTP/1.1 only: HTTP/2 has
  // no request line and carries field names in lower case.
  if (std::string(GetParam()) == "http/1.1") {
    EXPECT_EQ(first.requestLine, "POST /market/createbuyorder/ HTTP/1.1");
    std::vector<std::string> names;
    for (const auto& [name, value] : first.headers) {
      names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Host", "User-Agent", "Content-Length", "Accept", "Accept-Language",
                         "Cache-Control", "Content-Type", "Cookie", "Origin", "Pragma", "Referer",
                         "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Accept-Encoding"}));
    EXPECT_EQ(first.values("cookie"),
              std::vector<std::string>{"sessionid=abc123; steamLoginSecure=7656%7C%7Ctoken"});
  } else {
    EXPECT_EQ(first.httpVersion, "2.0");
    // libcurl writes the jar's pairs into one cookie field on HTTP/2 too.
    EXPECT_EQ(first.values("cookie"),
              std::vector<std::string>{"sessionid=abc123; steamLoginSecure=7656%7C%7Ctoken"});
  }
  EXPECT_EQ(requests[1].connection, requests[0].connection);  // one connection for the run

  EXPECT_EQ(logMessages(), mixedLogMessages());
  std::string log = dir_.read("bin/buyorders-e2e.log");
  EXPECT_EQ(log.find("abc123"), std::string::npos) << "the session cookie must not be logged";
  // rfind with position 0 is a prefix test, which stops before the time because that changes with
  // each run. totalCents counts the rows to be ordered: 145 for the first, 1.1 × 2 = 220 and 0.5 ×
  // 1 = 50 make 415. The skipped row's 30 cents and the row without an item are left out.
  EXPECT_EQ(logLines()[0].rfind("{\"level\":\"info\",\"currency\":1,\"country\":\"US\","
                                "\"balanceCents\":100000,\"totalCents\":415,\"time\":",
                                0),
            0u)
      << logLines()[0];
  // The reply is logged as a JSON string, so its own quotes are escaped; jsonText builds the same
  // form for the search.
  EXPECT_NE(logLines()[1].find(
                lines({"{\"level\":\"info\",\"MarketHashName\":\"", kRedline,
                       "\",\"resp\":", jsonText(kAccepted),
                       ",\"OrderCount\":5,\"OrderPrice\":0.29,\"priceTotal\":145,\"time\":"})),
            std::string::npos)
      << logLines()[1];
  EXPECT_EQ(dir_.read("work/crash.log"), "");
}

// GoogleTest allows just letters, digits and underscores in a parameter's test name, so "http/1.1"
// cannot be used as it is.
INSTANTIATE_TEST_SUITE_P(Protocols, MixedRun, testing::Values("http/1.1", "h2"), [](const auto& p) {
  return std::string(p.param) == "h2" ? "Http2" : "Http11";
});

TEST_F(EndToEnd, RerunSkipsWhatTheFirstRunOrdered) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(mixedScript());
  writeWorkbook(kMixedRows);
  ASSERT_EQ(run(market).exitStatus, 0);
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find(lines({kRedline, " 已下单，程序将自动跳过\r\n"})), std::string::npos);
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 5u);  // three in the first run, the two failed rows again
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 5u);
  // The fifth row is left out because it has no item and so can never become ordered.
  for (size_t i = 0; i < 4; ++i) {
    // Rows can come back with fewer cells when nothing was written after the item, so the size is
    // checked before indexing.
    ASSERT_GE(rows[i].size(), 4u);
    EXPECT_EQ(rows[i][3], "下单成功") << i;
  }
  EXPECT_EQ(rows[0][4], kAccepted);
}

TEST_F(EndToEnd, IntervalPausesWholeSecondsBeforeEveryOrder) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeConfig("httpProxy: 0\ninterval: 1.5\n");
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"],
                    [0.6, 1, "Snakebite Case"]])");
  ASSERT_EQ(run(market).exitStatus, 0);
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 3u);
  // Three orders give two gaps to measure. There is no upper bound, because a busy machine can
  // stretch a gap.
  for (size_t i = 1; i < requests.size(); ++i) {
    // 1.5 is paused as one whole second before each request.
    EXPECT_GE(requests[i].timeMs - requests[i - 1].timeMs, 1000) << i;
  }
}

TEST_F(EndToEnd, ThroughTheLocalProxyOfConfig) {
  testsupport::StandInOptions options;
  options.proxy = true;
  testsupport::StandIn market(options);
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeConfig("httpProxy: " + std::to_string(market.proxyPort()) + "\ninterval: 0\n");
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  auto all = market.requests();
  // The wallet read and the order, then the reads for the sheet 我的求购 (the query API, the old
  // listing), all through the one tunnel.
  ASSERT_EQ(all.size(), 5u);
  // The tunnel is opened first, so index 0 is the CONNECT, 1 the wallet read and 2 the order. The
  // later requests travel inside the tunnel and are not marked as proxy requests.
  EXPECT_TRUE(all[0].proxy);
  EXPECT_EQ(all[0].method, "CONNECT");
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_FALSE(all[i].proxy) << i;
  }
  EXPECT_EQ(all[2].url, "/market/createbuyorder/");
  EXPECT_EQ(readWorkbook()[0][3], "下单成功");
}

TEST_F(EndToEnd, RefusedConnectionFailsTheRowAndTheRunGoesOn) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.stop();                                            // nothing listens on its port any more
  writeConfig("httpProxy: 0\ninterval: 0\ncurrency: 1\n");  // else the wallet stops the run
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  // Two failures in a row do not stop the run.
  const std::string failure =
      "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": Failed to connect to "
      "127.0.0.1 port " +
      std::to_string(market.port());
  // The wallet cannot be read either: the run goes on in config.txt's currency, after one
  // warning.
  EXPECT_NE(r.out.find("读取钱包失败: "), std::string::npos) << r.out;
  // The total is the sum of both rows, 1.45 + 0.50 = 1.95.
  EXPECT_NE(r.out.find("；本次按 config.txt 中的 currency: 1（美元）下单，未核对钱包的货币和余额\n"
                       "货币代码: 1（美元），来自 config.txt 的 currency，不是从钱包读取的\n"
                       "本次要下单的行合计 1.95 美元\n" +
                       rowLine(1, 2) +
                       "第1行: Fracture Case 单价 0.29 × 5 = 1.45 美元\nFracture Case " + failure),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(rowLine(2, 2) + "第2行: Revolution Case 单价 0.50 × 1 = 0.50 美元\n" +
                       "Revolution Case " + failure),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(kPrompt), std::string::npos) << r.out;
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 5u);
  EXPECT_EQ(rows[0][3], "下单失败");
  // Only the start is compared, which leaves open what follows the port number in the error text.
  EXPECT_EQ(rows[0][4].rfind(failure, 0), 0u) << rows[0][4];
  ASSERT_EQ(rows[1].size(), 5u);
  EXPECT_EQ(rows[1][3], "下单失败");
  auto messages = logMessages();
  // The size must be asserted first: begin() + 4 on a shorter list would be undefined behaviour.
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(
      (std::vector<std::string>(messages.begin(), messages.begin() + 4)),
      (std::vector<std::string>{"wallet error", "order fail", "order info", "processRow error"}));
  std::string fail = logLines()[1];
  EXPECT_NE(fail.find("\"error\":\"Post \\\"https://steamcommunity.com/market/createbuyorder/"
                      "\\\": "),
            std::string::npos)
      << fail;
  // No reply ever arrived, so the order's log entry carries an empty resp.
  EXPECT_NE(logLines()[2].find("\"resp\":\"\""), std::string::npos);
}

TEST_F(EndToEnd, InterruptSavesFinishedRowsAndSendsNoMore) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  // The first reply is slow: the interrupt arrives while it is in flight.
  market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted),
                       R"(},{"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"],
                    [0.6, 1, "Snakebite Case", "下单失败", "earlier reply"]])");
  auto r = run(market, "\n", [&market] { return !orderRequests(market).empty(); });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("运行已中断"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kPrompt), std::string::npos) << "an interrupted run ends at the prompt too";
  EXPECT_EQ(orderRequests(market).size(), 1u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 3u);
  // The order in flight is waited for and its reply saved. Losing it would leave a placed order
  // unmarked, and a rerun would buy it again.
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"0.29", "5", "Fracture Case", "下单成功", kAccepted}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
  // A failed row is normally tried again, so its unchanged cells show that the run stopped before
  // reaching it.
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{"0.6", "1", "Snakebite Case", "下单失败", "earlier reply"}));
  EXPECT_EQ(r.out.find("正在处理第2行的数据"), std::string::npos) << r.out;
}

TEST_F(EndToEnd, MissingConfigEndsWithStatus1WithoutPrompt) {
  testsupport::StandIn market;
  // The fixture has already put a config.txt in the working folder, so it has to be removed before
  // the run.
  fs::remove(dir_.file("work/config.txt"));
  writeWorkbook("[]");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 1);
  // The match ends at the opening bracket because the text after it is not pinned here.
  EXPECT_NE(r.out.find("解析配置文件出错: Config File \"config.txt\" Not Found in \"["),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(kPrompt), std::string::npos);
  EXPECT_EQ(logMessages(), std::vector<std::string>{"read config.txt error"});
}

TEST_F(EndToEnd, MissingWorkbookIsReportedThenThePrompt) {
  testsupport::StandIn market;
  auto r = run(market);
  // Unlike a missing config.txt, a missing workbook ends with status 0 and shows the prompt.
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(
      r.out.find("open 配置表.xlsx: No such file or directory\n"
                 "请把 配置表.xlsx 放在启动程序时所在的文件夹（当前文件夹）中，与 config.txt、"
                 "cookies.txt 放在一起，然后重新运行\n" +
                 std::string(kPrompt)),
      std::string::npos)
      << r.out;
  EXPECT_EQ(logMessages(), std::vector<std::string>{"process excel error"});
}

TEST_F(EndToEnd, EmptyCookiesEndTheRunAfterThePrompt) {
  testsupport::StandIn market;
  dir_.write("work/cookies.txt", "");
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("cookies.txt数据为空，请检查\n请在浏览器中登录 https://steamcommunity.com，"
                       "在该网站的页面上用 Cookie-Editor 等扩展导出 cookies（JSON 或 Netscape "
                       "格式），保存为当前文件夹中的 cookies.txt 后重新运行\n" +
                       std::string(kPrompt)),
            std::string::npos)
      << r.out;
  // The cookies are checked before any traffic, so not even the wallet read is sent.
  EXPECT_TRUE(market.marketRequests().empty());
  // The row still has three cells: no status was written, and a later run can order it.
  EXPECT_EQ(readWorkbook()[0], (std::vector<std::string>{"0.29", "5", "Fracture Case"}));
}

}  // namespace
