// What the user gives the tool, end to end: cookies.txt in the forms browsers export, order rows
// whose cells are formatted or mistyped, and a workbook another program holds. The tool's run
// sequence runs as a separate process in a scratch working folder with real files, against the
// stand-in market over HTTPS.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "app/e2e_fixture.h"
#include "app/e2e_inputs.h"
#include "app/e2e_inputs_fixture.h"

namespace {

using namespace e2e;
using namespace e2e::inputs;

TEST_F(Inputs, CookieFilesInEveryExportedFormSignTheOrderIn) {
  const std::string login = loginValue(inOneDay());
  struct Case {
    std::string label;
    std::string bytes;
  };
  const Case cases[] = {
      {"json with byte-order mark and trailing text",
       "\xEF\xBB\xBF" + jsonCookies(login) + "\r\n\r\nExported with Cookie-Editor\r\n"},
      {"json in UTF-16", utf16le(jsonCookies(login))},
      {"netscape",
       "# Netscape HTTP Cookie File\n"
       "# This is a generated file!  Do not edit.\n\n"
       ".steamcommunity.com\tTRUE\t/\tFALSE\t0\tsessionid\t" +
           std::string(sessionValue) +
           "\n"
           "#HttpOnly_steamcommunity.com\tFALSE\t/\tTRUE\t" +
           std::to_string(inOneDay()) + "\tsteamLoginSecure\t" + login + "\n"},
      {"cookie header", "sessionid=" + std::string(sessionValue) + "; steamLoginSecure=" + login +
                            "; Steam_Language=schinese"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::StandIn market;
    ASSERT_EQ(market.failure(), "");
    market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
    writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
    dir_.write("work/cookies.txt", c.bytes);
    fs::remove(dir_.file("bin/" + programName_ + ".log"));

    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0);
    auto requests = orderRequests(market);
    ASSERT_EQ(requests.size(), 1u) << r.out;
    const std::vector<std::string> cookie = requests[0].values("cookie");
    ASSERT_EQ(cookie.size(), 1u);
    EXPECT_NE(cookie[0].find("sessionid=" + std::string(sessionValue)), std::string::npos);
    EXPECT_NE(cookie[0].find("steamLoginSecure=" + login), std::string::npos);
    EXPECT_NE(requests[0].body.find("&sessionid=" + std::string(sessionValue)), std::string::npos);
    EXPECT_EQ(readWorkbook()[0][3], "下单成功");
    expectNoCookieValue(r, login);
  }
}

TEST_F(Inputs, CookiesThatCannotSignInStopBeforeAnyOrder) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string message;
    std::string login;  // a value that must not be shown
  };
  // 2023-11-14 22:13:20 UTC, shown in the time zone of the child (UTC+8).
  const std::string expired = loginValue(1700000000);
  const Case cases[] = {
      {"no login cookie",
       R"([{"domain":".steamcommunity.com","name":"sessionid","value":")" +
           std::string(sessionValue) +
           R"("},{"domain":"steamcommunity.com","name":"browserid",)"
           R"("value":"b1"}])",
       "cookies.txt中缺少steamcommunity.com的登录cookie：steamLoginSecure。文件中的cookie："
       "sessionid（.steamcommunity.com）、browserid（steamcommunity.com）。请登录"
       "https://steamcommunity.com后重新导出cookies\n",
       sessionValue},
      {"login cookie of another domain",
       "help.steamcommunity.com\tFALSE\t/\tTRUE\t0\tsteamLoginSecure\t" + loginValue(inOneDay()) +
           "\nsteamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\t" + sessionValue + "\n",
       "cookies.txt中缺少steamcommunity.com的登录cookie：steamLoginSecure。文件中的cookie："
       "steamLoginSecure（help.steamcommunity.com）、sessionid（steamcommunity.com）。请登录"
       "https://steamcommunity.com后重新导出cookies\n",
       loginValue(inOneDay())},
      {"login expired", jsonCookies(expired),
       "登录已于 2023-11-15 06:13:20 过期，请在浏览器中重新登录 Steam 社区并重新导出 "
       "cookies.txt\n",
       expired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::StandIn market;
    ASSERT_EQ(market.failure(), "");
    writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
    dir_.write("work/cookies.txt", c.bytes);
    auto r = runWith(market, {}, {{"TZ", "Asia/Shanghai"}}, market.caFile());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), c.message + cookieAdviceLine + kPrompt);
    EXPECT_TRUE(market.marketRequests().empty());
    EXPECT_EQ(readWorkbook()[0], (std::vector<std::string>{"0.29", "5", "Fracture Case"}));
    expectNoCookieValue(r, c.login);
  }
}

TEST_F(Inputs, RowsAreSentOnlyWithNumbersAndItemsTheUserClearlyWrote) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeFormattedWorkbook(dir_, R"([
    [{"v": 0.29, "fmt": "0%"}, 5, "Fracture Case"],
    [1.5, {"v": 1000, "fmt": "#,##0"}, "　Revolution Case　"],
    [{"v": 0.29, "fmt": "0.00E+00"}, "010", "http://SteamCommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29"],
    [{"v": 45000, "fmt": "yyyy-mm-dd"}, 1, "Snakebite Case"],
    ["$0.29", 1, "Snakebite Case"],
    [0.29, "1.5", "Snakebite Case"],
    [0.29, "5个", "Snakebite Case"],
    [0.29, 0, "Snakebite Case"],
    [0.29, 1, "https://steamcommunity.com/market/listings/570/Exalted%20Manifold%20Paradox"],
    [null, null, "Snakebite Case"]
  ])");

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);

  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 3u) << r.out;
  EXPECT_NE(requests[0].body.find("market_hash_name=Fracture+Case&price_total=145&quantity=5&"),
            std::string::npos)
      << requests[0].body;
  EXPECT_NE(
      requests[1].body.find("market_hash_name=Revolution+Case&price_total=150000&quantity=1000&"),
      std::string::npos)
      << requests[1].body;
  EXPECT_NE(requests[2].body.find("market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&price_"
                                  "total=290&quantity=10&"),
            std::string::npos)
      << requests[2].body;

  // The line before each order shows what goes out.
  EXPECT_NE(r.out.find(rowLine(1, 10) + "第1行: Fracture Case 单价 0.29 × 5 = 1.45 美元\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("第2行: Revolution Case 单价 1.50 × 1000 = 1500.00 美元\n"),
            std::string::npos);
  EXPECT_NE(r.out.find(lines({"第3行: ", kRedline, " 单价 0.29 × 10 = 2.90 美元\n"})),
            std::string::npos);

  const std::vector<std::vector<std::string>> reasons = {
      {"价格不能是日期或时间: \"2023-03-15\""},
      {"价格无法识别: \"$0.29\"（只填数字，例如 0.29）"},
      {"数量必须是正整数: \"1.5\""},
      {"数量必须是正整数: \"5个\"（只填数字，例如 5）"},
      {"数量必须是正整数: \"0\""},
      {"只支持 CS2（appid 730）的物品: "
       "\"https://steamcommunity.com/market/listings/570/Exalted%20Manifold%20Paradox\""},
      {"价格为空；数量为空"},
  };
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 10u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_GE(rows[i].size(), 5u) << i;
    EXPECT_EQ(rows[i][3], "下单成功") << i;
  }
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    const auto& row = rows[3 + i];
    SCOPED_TRACE(reasons[i][0]);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[3], "下单失败");
    EXPECT_EQ(row[4], reasons[i][0]);
    // On the console and in the run log, as every row that is not sent.
    EXPECT_NE(r.out.find(reasons[i][0] + "\n"), std::string::npos);
  }
  auto messages = logMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "processRow error"), 7) << r.out;
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "order success"), 3);
}

// A workbook the tool cannot replace at the end: on Linux, a workbook the user may not write.
// As root every file is writable, so the tool then runs as the unprivileged user "nobody".
TEST_F(Inputs, WorkbookThatCannotBeReplacedStopsBeforeTheFirstOrder) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");
  fs::copy_file(market.caFile(), dir_.file("ca.pem"), fs::copy_options::overwrite_existing);

  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // nobody reaches the scratch folder, writes its run log and crash.log, reads the rest.
    for (const std::string& d :
         {dir_.path(), dir_.file("bin"), dir_.file("work"), dir_.file("tmp")}) {
      fs::permissions(d, fs::perms::all);
    }
    for (const std::string& f : {std::string("work/config.txt"), std::string("work/cookies.txt"),
                                 std::string("ca.pem"), "bin/" + programName_}) {
      fs::permissions(dir_.file(f), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::others_read | fs::perms::others_exec |
                                        fs::perms::group_exec);
    }
  }
  fs::permissions(dir_.file("work/配置表.xlsx"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  auto r = runWith(market, prefix, {}, dir_.file("ca.pem"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "无法写入 配置表.xlsx，它可能正在 Excel 或 WPS 中打开（access "
            "配置表.xlsx: Permission "
            "denied）。运行结束时结果将无法保存，所以本次没有下任何订单\n" +
                inUseLine + kPrompt);
  EXPECT_TRUE(market.marketRequests().empty());
  EXPECT_TRUE(dir_.read("work/配置表.xlsx") == before) << "the workbook changed";
  EXPECT_EQ(logMessages(), std::vector<std::string>{"process excel error"});
}

}  // namespace
