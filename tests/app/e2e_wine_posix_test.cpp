// The Windows executable's whole run under Wine, against the stand-in market on 127.0.0.1 over
// HTTPS with the test CA (Schannel). Runs when BUYORDERS_WINDOWS_BUILD_DIR names the Windows build
// (scripts/windows/test.sh sets it); skipped otherwise.
//
// libcurl turns ALPN off when it finds itself under Wine, so HTTP/2 over TLS cannot be shown here:
// these runs speak HTTP/1.1, and the stand-in offers only that.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/e2e_inputs.h"
#include "app/e2e_wine_fixture.h"

namespace {

using namespace e2e;

TEST_F(WineEndToEnd, AcceptedRefusedSkippedAndNoItemRowsInOneWorkbook) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(mixedScript());
  writeWorkbook(kMixedRows);

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(maskDuration(r.out).find(mixedTranscript()), std::string::npos)
      << r.out << "\nrun log:\n"
      << dir_.read("bin/" + programName_ + ".log");

  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", kRedlineUrl, "下单成功", kAccepted}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败",
                                               mixedRefusedResult()}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"0.03", "10", "Snakebite Case", "下单成功",
                                               "earlier reply"}));
  // A row without an item keeps what the user wrote in it.
  EXPECT_EQ(rows[4], (std::vector<std::string>{"0.1", "1", "", "下单失败", "stale"}));

  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 3u);
  // and the wallet read before them, two look-ups at the account's orders, and the read for the
  // sheet 我的求购 at the end
  EXPECT_EQ(market.marketRequests().size(), 7u);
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
  writeConfig("httpProxy: 0\ninterval: 0\ncurrency: 1\n");  // else the wallet stops the run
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
  const std::string reason = "（网络错误，请求未发出）";
  ASSERT_GT(rows[0][4].size(), reason.size());
  EXPECT_EQ(rows[0][4].substr(rows[0][4].size() - reason.size()), reason);
  EXPECT_NE(r.out.find("Fracture Case " + rows[0][4].substr(0, rows[0][4].size() - reason.size()) +
                       "\n网络错误，请求未发出：TLS 加密连接失败"),
            std::string::npos)
      << r.out;
  // The wallet read before it was refused the same way: one warning, and the run went on.
  EXPECT_NE(r.out.find("读取钱包失败: "), std::string::npos) << r.out;
  auto messages = logMessages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "wallet error");
  EXPECT_EQ(messages[1], "order fail");
}

// A Windows program under Wine that holds a file open for reading and shares only reading, as a
// spreadsheet program holds the workbook it shows (HoldChild of the platform tests); it lets go
// when its standard input ends.
class WineHolder {
 public:
  // `tmpDir`: the TMPDIR of the program that is to find the file held; Wine keeps one server per
  // temporary directory, and only processes of the same server see each other's open files.
  WineHolder(const std::string& program, const std::string& windowsPath,
             const std::string& tmpDir) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::setenv("BUYORDERS_HOLD_PATH", windowsPath.c_str(), 1);
      ::setenv("LC_ALL", "C.utf8", 1);  // Wine reads the path as UTF-8
      ::setenv("TMPDIR", tmpDir.c_str(), 1);
      ::execl("/usr/bin/wine", "wine", program.c_str(), "--gtest_filter=HoldChild.Run",
              static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~WineHolder() {
    release();
    if (output_ >= 0) {
      ::close(output_);
    }
  }
  WineHolder(const WineHolder&) = delete;
  WineHolder& operator=(const WineHolder&) = delete;

  // Reads its output until it says it holds the file (within 60 seconds).
  bool waitUntilHolding() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said_.find("holding") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) {
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(output_, buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      said_.append(buf, static_cast<std::size_t>(n));
    }
    return said_.find("holding") != std::string::npos;
  }

  // Ends its input and waits until it has let go and ended.
  void release() {
    if (input_ >= 0) {
      ::close(input_);
      input_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        ::usleep(50000);
      }
      pid_ = -1;
    }
  }

  const std::string& said() const { return said_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string said_;
};

using namespace e2e::inputs;

TEST_F(WineEndToEnd, CookieFilesOfOtherFormsAndAnExpiredLogin) {
  const std::string login = loginValue(inOneDay());
  const std::string netscape =
      "# Netscape HTTP Cookie File\r\n"
      "steamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\t" +
      std::string(sessionValue) +
      "\r\n"
      "#HttpOnly_.steamcommunity.com\tTRUE\t/\tTRUE\t0\tsteamLoginSecure\t" +
      login + "\r\n";
  for (const std::string& bytes : {netscape, utf16le(jsonCookies(login))}) {
    testsupport::StandIn market(http11());
    ASSERT_EQ(market.failure(), "");
    market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
    writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
    dir_.write("work/cookies.txt", bytes);
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    auto requests = orderRequests(market);
    ASSERT_EQ(requests.size(), 1u) << r.out;
    EXPECT_EQ(requests[0].values("cookie"),
              std::vector<std::string>{"sessionid=" + std::string(sessionValue) +
                                       "; steamLoginSecure=" + login});
    EXPECT_EQ(readWorkbook()[0][3], "下单成功");
  }

  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  dir_.write("work/cookies.txt", jsonCookies(loginValue(1700000000)));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  // Wine shows the local time of the zone scripts/windows/test.sh sets (Asia/Shanghai).
  const std::string head = "登录已于 2023-11-1";
  const std::string tail =
      " 过期，请在浏览器中重新登录 Steam 社区并重新导出 cookies.txt\n" + cookieAdviceLine + kPrompt;
  EXPECT_NE(r.out.find(head), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.size() > tail.size() && r.out.substr(r.out.size() - tail.size()) == tail)
      << r.out;
  EXPECT_TRUE(market.marketRequests().empty());
  const std::string seen =
      r.out + dir_.read("bin/" + programName_ + ".log") + dir_.read("work/crash.log");
  EXPECT_EQ(seen.find(sessionValue), std::string::npos) << seen;
  EXPECT_EQ(seen.find(loginAccount), std::string::npos) << seen;
}

TEST_F(WineEndToEnd, RowsWithFormattedOrMistypedCells) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeFormattedWorkbook(dir_, R"([
    [{"v": 0.29, "fmt": "0%"}, {"v": 1000, "fmt": "#,##0"}, "　Fracture Case　"],
    [{"v": 45000, "fmt": "yyyy-mm-dd"}, 1, "Snakebite Case"],
    [0.29, "1.5", "http://steamcommunity.com/market/listings/730/Snakebite%20Case"],
    [0.29, 1, "https://steamcommunity.com/market/listings/570/Exalted%20Manifold%20Paradox"]
  ])");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 1u) << r.out;
  EXPECT_NE(
      requests[0].body.find("market_hash_name=Fracture+Case&price_total=29000&quantity=1000&"),
      std::string::npos)
      << requests[0].body;
  EXPECT_NE(r.out.find("第1行: Fracture Case 单价 0.29 × 1000 = 290.00 美元\n"), std::string::npos)
      << r.out;
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][3], "下单成功");
  const std::vector<std::string> reasons = {
      "价格不能是日期或时间: \"2023-03-15\"", "数量必须是正整数: \"1.5\"",
      "只支持 CS2（appid 730）的物品: "
      "\"https://steamcommunity.com/market/listings/570/Exalted%20Manifold%20Paradox\""};
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    ASSERT_EQ(rows[i + 1].size(), 5u) << i;
    EXPECT_EQ(rows[i + 1][3], "下单失败");
    EXPECT_EQ(rows[i + 1][4], reasons[i]);
  }
}

// A workbook that another program holds open stops the run before any order; once that program
// lets go, the same workbook runs.
TEST_F(WineEndToEnd, WorkbookHeldOpenByAnotherProgram) {
  if (::access(platformTestProgram().c_str(), F_OK) != 0) {
    GTEST_SKIP() << "no " << platformTestProgram();
  }
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");
  std::string windowsPath = "Z:" + dir_.file("work/配置表.xlsx");
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');

  WineHolder holder(platformTestProgram(), windowsPath, dir_.file("tmp"));
  ASSERT_TRUE(holder.waitUntilHolding()) << holder.said();
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string stop =
      "无法写入 配置表.xlsx，它可能正在 Excel 或 WPS 中打开（open "
      "配置表.xlsx: ";
  const std::string after =
      "）。运行结束时结果将无法保存，所以本次没有下任何订单\n" + inUseLine + kPrompt;
  const std::string shown = r.out.substr(r.out.find('\n') + 1);
  EXPECT_EQ(shown.rfind(stop, 0), 0u) << r.out;
  EXPECT_TRUE(shown.size() > after.size() && shown.substr(shown.size() - after.size()) == after)
      << r.out;
  EXPECT_TRUE(market.marketRequests().empty());
  holder.release();
  EXPECT_TRUE(dir_.read("work/配置表.xlsx") == before) << "the workbook changed";

  r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(orderRequests(market).size(), 2u) << r.out;
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "下单成功");
  EXPECT_EQ(rows[1][3], "下单成功");
}

TEST_F(WineEndToEnd, ConfigMissingOrSavedWithADoubleExtension) {
  testsupport::StandIn market(http11());
  fs::rename(dir_.file("work/config.txt"), dir_.file("work/config.txt.txt"));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.out.find("解析配置文件出错: Config File \"config.txt\" Not Found in \"["),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - doubleExtensionLine.size()), doubleExtensionLine);
  EXPECT_EQ(r.out.find(kPrompt), std::string::npos);

  fs::remove(dir_.file("work/config.txt.txt"));
  r = run(market);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out.substr(r.out.size() - missingConfigLine.size()), missingConfigLine) << r.out;
}
}  // namespace
