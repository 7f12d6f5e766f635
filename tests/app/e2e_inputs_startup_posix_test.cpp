// The start-up errors of the user's inputs, end to end, with what to do about them: config.txt,
// cookies.txt and the folders wrong in every way a case arranges, and at a console the wait for
// Enter after the error. The tool's run sequence runs as a separate process in a scratch working
// folder with real files, against the stand-in market over HTTPS.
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
#include "app/e2e_inputs_fixture.h"

namespace {

using namespace e2e;
using namespace e2e::inputs;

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
       "httpProxy 为 -1，但没有找到系统代理，本次直连（不使用代理）\n", kPrompt},
      {"confirmWait beyond an hour", [](Inputs& t) { t.config("confirmWait: 1e10\n"); }, 0,
       "config.txt 中 confirmWait 的值 \"1e10\" 超过一小时，本次最多等待一小时（3600 秒）\n",
       kPrompt},
      // cookies.txt that is not there: the first line as for an empty one, then the cause
      {"cookies.txt missing", [](Inputs& t) { t.removeWorkFile("cookies.txt"); }, 0,
       "cookies.txt数据为空，请检查\n当前文件夹 " + workDir +
           " 中没有 cookies.txt 文件（不是文件为空）\n" + cookieAdviceLine + kPrompt,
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
       1, "Error creating log file: open ",
       // The Chinese line names the run log's place in full: the program's folder.
       "\n无法创建运行日志 " + fs::path(workDir).parent_path().string() + "/bin/" + program +
           ".log" + runLogLine,
       false},
      {"workbook missing", [](Inputs&) {}, 0,
       "open 配置表.xlsx: No such file or directory\n请把 配置表.xlsx "
       "放在启动程序时所在的文件夹（当前文件夹）中，与 config.txt、cookies.txt 放在一起，"
       "然后重新运行\n" +
           std::string(kPrompt),
       ""},
      {"workbook not a workbook", [](Inputs& t) { t.writeWorkFile("配置表.xlsx", "a,b\n"); }, 0,
       "open 配置表.xlsx: ", "\n" + unreadableLine + kPrompt},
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
