// What the user gives the tool, end to end: cookies.txt in the forms browsers export, order rows
// whose cells are formatted or mistyped, a workbook another program holds, and the start-up errors
// with what to do about them. The tool's run sequence runs as a separate process in a scratch
// working folder with real files, against the stand-in market over HTTPS.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "app/e2e_fixture.h"
#include "app/e2e_inputs.h"

namespace {

using namespace e2e;
using namespace e2e::inputs;

class Inputs : public EndToEnd {
 public:
  void removeWorkFile(const std::string& name) { fs::remove(dir_.file("work/" + name)); }
  void renameWorkFile(const std::string& from, const std::string& to) {
    fs::rename(dir_.file("work/" + from), dir_.file("work/" + to));
  }
  void writeWorkFile(const std::string& name, const std::string& bytes) {
    dir_.write("work/" + name, bytes);
  }
  void config(const std::string& yaml) { writeConfig(yaml); }
  void makeFolder(const std::string& name) { fs::create_directories(dir_.file(name)); }

  // The folders as SetUp leaves them, whatever an earlier case did.
  void freshFolders() {
    for (const char* name : {"bin", "work", "tmp"}) {
      fs::remove_all(dir_.file(name));
    }
    SetUp();
  }

 protected:
  // Everything the run wrote that a person or a log reader could see.
  std::string allOutput(const testsupport::ProcessResult& r) {
    return r.out + r.err + dir_.read("bin/" + programName_ + ".log") + dir_.read("work/crash.log");
  }

  void expectNoCookieValue(const testsupport::ProcessResult& r, const std::string& login) {
    const std::string seen = allOutput(r);
    EXPECT_EQ(seen.find(sessionValue), std::string::npos) << seen;
    EXPECT_EQ(seen.find(login), std::string::npos) << seen;
    EXPECT_EQ(seen.find("bG9naW5TaWduYXR1cmVTZWNyZXQ"), std::string::npos) << seen;
  }

  // Runs the program in work/ like run(), with `extraEnv`, started through `prefix` (a command
  // that then runs the program, e.g. setpriv).
  testsupport::ProcessResult runWith(const testsupport::StandIn& market,
                                     const std::vector<std::string>& prefix,
                                     const std::map<std::string, std::string>& extraEnv,
                                     const std::string& caFile) {
    testsupport::ProcessSpec spec;
    spec.argv = prefix;
    spec.argv.push_back(dir_.file("bin/" + programName_));
    spec.program = spec.argv.front();
    spec.workDir = dir_.file("work");
    spec.input = "\n";
    spec.timeoutSeconds = 60;
    spec.env["TMPDIR"] = dir_.file("tmp");
    spec.env["BUYORDERS_TEST_CA_FILE"] = caFile;
    spec.env["BUYORDERS_TEST_CONNECT_TO"] = market.connectTo();
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
      spec.env[name] = std::nullopt;
    }
    for (const auto& [name, value] : extraEnv) {
      spec.env[name] = value;
    }
    return testsupport::runProcess(spec);
  }
};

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
      {"价格无法识别: \"$0.29\""},
      {"数量必须是正整数: \"1.5\""},
      {"数量必须是正整数: \"5个\""},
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
            "钱包货币代码: 1（美元）\n无法写入 配置表.xlsx，它可能正在 Excel 或 WPS 中打开（access "
            "配置表.xlsx: Permission "
            "denied）。运行结束时结果将无法保存，所以本次没有下任何订单\n" +
                inUseLine + kPrompt);
  EXPECT_TRUE(market.marketRequests().empty());
  EXPECT_TRUE(dir_.read("work/配置表.xlsx") == before) << "the workbook changed";
  EXPECT_EQ(logMessages(), std::vector<std::string>{"process excel error"});
}

// Each case in fresh folders: config.txt, cookies.txt and the program as SetUp leaves them, then
// `arrange`.
struct StartUpCase {
  std::string label;
  std::function<void(Inputs&)> arrange;
  int exitStatus;
  std::string starts;  // the output after the banner begins with this
  std::string ends;    // and ends with this
  bool banner = true;
};

const std::string settingsLine = "请按上面的提示改正 config.txt 中的值后重新运行\n";

std::string fullWidthColonLine(int line) {
  return "config.txt 第 " + std::to_string(line) +
         " 行有全角冒号“：”（中文输入法下输入的冒号），请改为英文半角冒号“:”\n";
}

std::vector<StartUpCase> startUpCases(const std::string& workDir, const std::string& program) {
  const std::string notFound =
      "解析配置文件出错: Config File \"config.txt\" Not Found in \"[" + workDir + "]\"\n";
  return {
      {"config.txt missing", [](Inputs& t) { t.removeWorkFile("config.txt"); }, 1,
       notFound + missingConfigLine, ""},
      {"config.txt saved as config.txt.txt",
       [](Inputs& t) { t.renameWorkFile("config.txt", "config.txt.txt"); }, 1,
       notFound + doubleExtensionLine, ""},
      {"config.txt not settings", [](Inputs& t) { t.config("httpProxy 0\n\tinterval: [\n"); }, 1,
       "解析配置文件出错: While parsing config: ", "\n" + configSyntaxLine},
      {"currency not a code", [](Inputs& t) { t.config("currency: dollar\n"); }, 1,
       "解析配置文件出错: config.txt 中 currency 的值 \"dollar\" 无效：应为 Steam "
       "货币代码（正整数，例如 1 为美元、23 为人民币）\n请按上面的提示改正 config.txt "
       "中的值后重新运行\n",
       ""},
      // config.txt mistakes that would change what the run does stop it before any order
      {"httpProxy with a full-width colon",
       [](Inputs& t) { t.config("interval: 1\nhttpProxy: 127.0.0.1：7890\n"); }, 1,
       "解析配置文件出错: config.txt 中 httpProxy 的值 \"127.0.0.1：7890\" 无法识别：可写端口号如 "
       "7890，或 127.0.0.1:7890、http://127.0.0.1:7890、socks5://127.0.0.1:1080；-1 "
       "表示使用系统代理，0 表示不使用代理\n" +
           fullWidthColonLine(2) + settingsLine,
       ""},
      {"full-width colon after a name", [](Inputs& t) { t.config("httpProxy：7890\n"); }, 1,
       "解析配置文件出错: While parsing config: ", "\n" + fullWidthColonLine(1) + configSyntaxLine},
      {"interval not a number", [](Inputs& t) { t.config("interval: 3分\n"); }, 1,
       "解析配置文件出错: config.txt 中 interval 的值 \"3分\" 不是数字：应为每次下单前暂停的秒数，"
       "例如 3、2.5 或 3秒\n" +
           settingsLine,
       ""},
      {"httpProxy -1 without a system proxy, interval with its unit",
       [](Inputs& t) { t.config("httpProxy: -1\ninterval: 0秒\n# 注释：不算\n"); }, 0,
       "httpProxy 为 -1，但没有找到系统代理，本次直连（不使用代理）\n钱包货币代码: 1（美元）\n",
       kPrompt},
      {"confirmWait beyond an hour", [](Inputs& t) { t.config("confirmWait: 1e10\n"); }, 0,
       "config.txt 中 confirmWait 的值 \"1e10\" 超过一小时，本次最多等待一小时（3600 秒）\n"
       "钱包货币代码: 1（美元）\n",
       kPrompt},
      // cookies.txt that is not there: the first line as for an empty one, then the cause
      {"cookies.txt missing", [](Inputs& t) { t.removeWorkFile("cookies.txt"); }, 0,
       "cookies.txt数据为空，请检查\n当前文件夹中没有 cookies.txt 文件\n" + cookieAdviceLine +
           kPrompt,
       ""},
      {"cookies.txt saved as cookies.txt.txt",
       [](Inputs& t) { t.renameWorkFile("cookies.txt", "cookies.txt.txt"); }, 0,
       "cookies.txt数据为空，请检查\n当前文件夹中没有 cookies.txt，但有 cookies.txt.txt：Windows "
       "隐藏了文件的扩展名，请把它改名为 cookies.txt 后重新运行\n" +
           std::string(kPrompt),
       ""},
      {"crash.log cannot be created", [](Inputs& t) { t.makeFolder("work/crash.log"); }, 1,
       "Error creating file: open crash.log: Is a directory\n" + crashLogLine, "", false},
      {"run log cannot be created",
       [program](Inputs& t) {
         t.makeFolder("bin/" + program + ".log");
         t.makeFolder("work/" + program + ".log");
       },
       1, "Error creating log file: open ", "\n" + runLogLine, false},
      {"workbook missing", [](Inputs&) {}, 0,
       "钱包货币代码: 1（美元）\nopen 配置表.xlsx: No such file or directory\n请把 配置表.xlsx "
       "放在启动程序时所在的文件夹（当前文件夹）中，与 config.txt、cookies.txt 放在一起，"
       "然后重新运行\n" +
           std::string(kPrompt),
       ""},
      {"workbook not a workbook", [](Inputs& t) { t.writeWorkFile("配置表.xlsx", "a,b\n"); }, 0,
       "钱包货币代码: 1（美元）\nopen 配置表.xlsx: ", "\n" + unreadableLine + kPrompt},
  };
}

void expectOutput(const StartUpCase& c, const testsupport::ProcessResult& r) {
  EXPECT_EQ(r.exitStatus, c.exitStatus) << r.out;
  if (c.banner) {
    EXPECT_EQ(r.out.rfind("buyorders ", 0), 0u) << r.out;
  }
  const std::string shown = c.banner ? r.out.substr(r.out.find('\n') + 1) : r.out;
  if (c.ends.empty()) {
    EXPECT_EQ(shown, c.starts);
  } else {
    EXPECT_EQ(shown.rfind(c.starts, 0), 0u) << shown;
    EXPECT_TRUE(shown.size() >= c.ends.size() &&
                shown.compare(shown.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
        << shown;
  }
}

TEST_F(Inputs, StartUpErrorsSayWhatToDo) {
  for (const StartUpCase& c : startUpCases(dir_.file("work"), programName_)) {
    SCOPED_TRACE(c.label);
    freshFolders();
    c.arrange(*this);
    testsupport::StandIn market;
    auto r = run(market);
    expectOutput(c, r);
    EXPECT_TRUE(market.marketRequests().empty());
  }
}

// The program with standard input on a terminal, as in a console window opened by a double-click;
// standard output and error go to a pipe.
struct TerminalRun {
  std::string out;
  bool waitedForEnter = false;  // still running a while after its output ended with the prompt
  int exitStatus = -1;
};

TerminalRun runOnTerminal(const std::string& program, const std::string& workDir,
                          const std::map<std::string, std::string>& env) {
  TerminalRun result;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    return result;
  }
  const std::string terminal = ::ptsname(master);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(master);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(terminal.c_str(), O_RDWR);
    ::dup2(slave, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    if (::chdir(workDir.c_str()) != 0) {
      _exit(126);
    }
    for (const auto& [name, value] : env) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);

  // Reads what arrives within `ms` milliseconds; false at the end of the output.
  const auto readFor = [&](int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        return true;
      }
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) {
        return false;
      }
      result.out.append(buf, static_cast<std::size_t>(n));
    }
  };
  for (int i = 0; i < 300 && result.out.find(kPrompt) == std::string::npos; ++i) {
    if (!readFor(100)) {
      break;
    }
  }
  int status = 0;
  if (result.out.find(kPrompt) != std::string::npos) {
    readFor(700);
    result.waitedForEnter = ::waitpid(pid, &status, WNOHANG) == 0;
  }
  (void)!::write(master, "\n", 1);
  while (readFor(100)) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
  }
  if (result.exitStatus < 0) {
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(out[0]);
  ::close(master);
  return result;
}

// At a console the errors that end the run at once wait for Enter, so that a window opened by a
// double-click stays readable; redirected (above) they do not.
TEST_F(Inputs, AtAConsoleTheStartUpErrorsWaitForEnter) {
  for (const StartUpCase& c : startUpCases(dir_.file("work"), programName_)) {
    if (c.exitStatus == 0) {
      continue;  // the prompt of the run's end, shown at a console and elsewhere alike
    }
    SCOPED_TRACE(c.label);
    freshFolders();
    c.arrange(*this);
    TerminalRun r = runOnTerminal(dir_.file("bin/" + programName_), dir_.file("work"),
                                  {{"TMPDIR", dir_.file("tmp")}});
    EXPECT_TRUE(r.waitedForEnter) << r.out;
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    testsupport::ProcessResult asProcess;
    asProcess.exitStatus = r.exitStatus;
    asProcess.out = r.out;
    StartUpCase atConsole = c;
    if (atConsole.ends.empty()) {
      atConsole.starts += kPrompt;
    } else {
      atConsole.ends += kPrompt;
    }
    expectOutput(atConsole, asProcess);
  }
}

}  // namespace
