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
#include "app/e2e_market_cases.h"
#include "app/e2e_newmarket_cases.h"
#include "app/e2e_on_wine.h"
#include "app/e2e_orders_manage_cases.h"
#include "app/e2e_redirect_cases.h"
#include "app/e2e_summary_cases.h"
#include "orders/journal.h"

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

  // The Windows test program of the platform layer; its HoldChild test holds a file open.
  std::string platformTestProgram() const {
    return std::string(std::getenv("BUYORDERS_WINDOWS_BUILD_DIR")) + "/tests/platform_tests.exe";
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

// A journal left beside the workbook by a run that never saved (killed, crashed, power lost):
// its whole records go into the workbook before the first order, a line cut short is passed over,
// and the journal goes once the workbook is saved.
TEST_F(WineEndToEnd, ALeftoverJournalIsAppliedBeforeTheFirstOrder) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"],
                    [0.6, 1, "Snakebite Case"]])");
  const char earlier[] = R"({"success":1,"buy_orderid":"7400000001"})";
  dir_.write("work/配置表.xlsx.journal",
             orders::journalHeaderLine("配置表.xlsx", "2023-03-01T09:30:00+08:00") +
                 orders::journalRecordLine({"订单", 2, "Fracture Case", "下单成功", earlier,
                                            "2023-03-01T09:30:01+08:00"}) +
                 orders::journalRecordLine({"订单", 3, "Revolution Case", "下单失败", "{}",
                                            "2023-03-01T09:30:02+08:00"}) +
                 R"({"sheet":"订单","row":4,"item":"Snakebite Case","status":"下单)");

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 2 行结果\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Fracture Case 已下单，程序将自动跳过"), std::string::npos) << r.out;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 2u);  // the failed row again, and the row cut short
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", "Fracture Case", "下单成功", earlier}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"0.5", "1", "Revolution Case", "下单成功", kAccepted}));
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{"0.6", "1", "Snakebite Case", "下单成功", kAccepted}));
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.journal"));
}

// The Windows executable writes its journal as it goes: killed after the first reply, it leaves
// that row's result in the journal, and the next run takes it from there.
TEST_F(WineEndToEnd, AKilledRunLeavesItsResultsInTheJournal) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"body":)", jsonText(kAccepted),
                       R"(},{"delayMs":20000,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  spec.signalNumber = SIGKILL;
  spec.signalWhen = [&market] { return orderRequests(market).size() >= 2; };
  auto killed = testsupport::runProcess(spec);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  EXPECT_EQ(dir_.read("work/配置表.xlsx"), before);
  const orders::JournalText journal = orders::parseJournal(dir_.read("work/配置表.xlsx.journal"));
  EXPECT_EQ(journal.workbook, "配置表.xlsx");
  ASSERT_EQ(journal.records.size(), 1u);
  EXPECT_EQ(journal.records[0].item, "Fracture Case");
  EXPECT_EQ(journal.records[0].status, "下单成功");
  EXPECT_EQ(journal.records[0].result, kAccepted);

  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 1 行结果\n"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 3u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "下单成功");
  EXPECT_EQ(rows[1][3], "下单成功");
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.journal"));
}

// Two copies of the Windows executable started in the same folder: the second finds the lock
// file of the first open and stops before any order; the lock file goes with the first.
TEST_F(WineEndToEnd, ASecondCopyInTheSameFolderStopsBeforeAnyOrder) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  // The first order's reply is slow: the first copy is still at work when the second starts.
  market.script(lines({R"({"sequence":[{"delayMs":15000,"body":)", jsonText(kAccepted),
                       R"(},{"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");

  testsupport::ProcessResult first;
  std::thread firstRun([&] { first = run(market); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (orderRequests(market).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(dir_.exists("work/配置表.xlsx.lock"));
  auto second = run(market);
  firstRun.join();

  EXPECT_EQ(second.exitStatus, 1) << second.out << second.err;
  EXPECT_EQ(second.out.substr(second.out.find('\n') + 1),
            "另一个本程序正在这个文件夹中处理 配置表.xlsx（锁文件 配置表.xlsx.lock "
            "被占用），本次没有下任何订单，以免同一行下单两次\n请等它运行结束后再运行\n");
  EXPECT_EQ(first.exitStatus, 0) << first.out;
  EXPECT_EQ(orderRequests(market).size(), 2u) << "each row once; the second copy sent nothing";
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "下单成功");
  EXPECT_EQ(rows[1][3], "下单成功");
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.lock")) << "deleted as its handle closed";
}

// The lock file of the Windows executable: there while it runs, deleted when the handle closes,
// also when the process is killed; a run after a killed one is not held up.
TEST_F(WineEndToEnd, TheLockFileGoesWithTheProcessThatHeldIt) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"body":)", jsonText(kAccepted),
                       R"(},{"delayMs":20000,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  bool lockedWhileRunning = false;
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  spec.signalNumber = SIGKILL;
  spec.signalWhen = [&] {
    if (orderRequests(market).size() < 2) {
      return false;
    }
    lockedWhileRunning = dir_.exists("work/配置表.xlsx.lock");
    return true;
  };
  auto killed = testsupport::runProcess(spec);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  EXPECT_TRUE(lockedWhileRunning);

  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 1 行结果\n"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 3u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][3], "下单成功");
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.lock"));
}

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
