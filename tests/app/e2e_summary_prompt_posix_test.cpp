// The end of a run as a trader at a console sees it, end to end on Linux: every run that reached
// the rows stops at the exit prompt, an interrupted one too, with standard input left open as a
// console's is; Enter or a further Ctrl+C ends the wait; the last line says where the results are.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/e2e_fixture.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// The program as a child process whose standard input stays open until the test writes to it or
// lets go of it, and whose standard output the test reads as it comes.
class LiveRun {
 public:
  explicit LiveRun(const testsupport::ProcessSpec& spec) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      if (::chdir(spec.workDir.c_str()) != 0) {
        ::_exit(126);
      }
      for (const auto& [name, value] : spec.env) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      std::vector<char*> argv;
      for (const std::string& a : spec.argv) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(spec.program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~LiveRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    closeInput();
    if (out_ >= 0) {
      ::close(out_);
    }
  }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Reads the output until `done` holds for it or `seconds` pass; whether it held.
  bool readUntil(const std::function<bool(const std::string&)>& done, int seconds = 30) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done(output_)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        return false;
      }
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) {
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) {
        return done(output_);
      }
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  bool readUntilEndsWith(const std::string& text) {
    return readUntil([&](const std::string& out) {
      return out.size() >= text.size() &&
             out.compare(out.size() - text.size(), text.size(), text) == 0;
    });
  }

  void signal(int sig) { ::kill(pid_, sig); }
  void type(const std::string& text) { (void)!::write(in_, text.data(), text.size()); }
  void closeInput() {
    if (in_ >= 0) {
      ::close(in_);
      in_ = -1;
    }
  }

  // The exit status once the process ended within `millis`; nothing while it still runs.
  std::optional<int> endedWithin(int millis) {
    const auto until = Clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= until) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::string output_;
};

class RunEnd : public EndToEnd {
 protected:
  // A run of two rows whose first order is answered slowly, interrupted while it is in flight.
  std::unique_ptr<LiveRun> interruptedRun(testsupport::StandIn& market) {
    market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted),
                         R"(},{"body":)", jsonText(kAccepted), "}]}"}));
    writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
    auto live = std::make_unique<LiveRun>(processSpec(market, ""));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (orderRequests(market).empty() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    live->signal(SIGINT);
    return live;
  }
};

// After a single Ctrl+C the run saves, prints its summary and waits at the prompt; what ends the
// wait there: Enter, a second Ctrl+C, a SIGTERM, the end of input.
TEST_F(RunEnd, AnInterruptedRunWaitsAtThePromptUntilTheUserEndsIt) {
  struct Case {
    const char* label;
    std::function<void(LiveRun&)> end;
  };
  for (const Case& c : {
           Case{"Enter", [](LiveRun& r) { r.type("\n"); }},
           Case{"a second Ctrl+C", [](LiveRun& r) { r.signal(SIGINT); }},
           Case{"SIGTERM", [](LiveRun& r) { r.signal(SIGTERM); }},
           Case{"end of input", [](LiveRun& r) { r.closeInput(); }},
       }) {
    SCOPED_TRACE(c.label);
    testsupport::StandIn market;
    ASSERT_EQ(market.failure(), "");
    fs::remove_all(dir_.file("bin/" + programName_ + ".log"));
    auto live = interruptedRun(market);
    ASSERT_TRUE(live->readUntilEndsWith(kPrompt)) << live->output();
    EXPECT_NE(
        maskDuration(live->output())
            .find(lines({"结果已保存到 配置表.xlsx\n", "用时 …\n",
                         "运行已中断：不再下新的订单，已完成的行已保存到工作簿。\n", kPrompt})),
        std::string::npos)
        << live->output();
    EXPECT_FALSE(live->endedWithin(700)) << "the window must stay open at the prompt";
    c.end(*live);
    EXPECT_EQ(live->endedWithin(10000), std::optional<int>(0)) << live->output();
    EXPECT_TRUE(live->output().size() >= std::string(kPrompt).size() &&
                live->output().rfind(kPrompt) ==
                    live->output().size() - std::string(kPrompt).size())
        << "nothing is printed after the prompt: " << live->output();
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3], "下单成功");
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
  }
}

// A run that was not interrupted waits at the prompt as well, and a Ctrl+C there ends it.
TEST_F(RunEnd, ACtrlCAtThePromptOfAFinishedRunEndsIt) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  LiveRun live(processSpec(market, ""));
  ASSERT_TRUE(live.readUntilEndsWith(kPrompt)) << live.output();
  EXPECT_NE(maskDuration(live.output()).find(std::string("用时 …\n") + kPrompt), std::string::npos)
      << live.output();
  EXPECT_FALSE(live.endedWithin(500));
  live.signal(SIGINT);
  EXPECT_EQ(live.endedWithin(10000), std::optional<int>(0)) << live.output();
  EXPECT_EQ(live.output().find("运行已中断"), std::string::npos) << live.output();
}

// Interrupted while the workbook's name has come to stand for a folder: the results went to a
// recovery copy, and the last line says so instead of claiming the workbook holds them.
TEST_F(RunEnd, AnInterruptedRunWhoseSaveFailedNamesTheRecoveryCopyLast) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  LiveRun live(processSpec(market, ""));
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (orderRequests(market).empty() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::remove(dir_.file("work/配置表.xlsx"));
  fs::create_directory(dir_.file("work/配置表.xlsx"));
  dir_.write("work/配置表.xlsx/other.txt", "x");
  live.signal(SIGINT);
  ASSERT_TRUE(live.readUntilEndsWith(kPrompt)) << live.output();
  std::string recovered;
  for (const auto& entry : fs::directory_iterator(dir_.file("work"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("配置表.recovered-", 0) == 0) {
      recovered = name;
    }
  }
  ASSERT_NE(recovered, "") << live.output();
  EXPECT_NE(
      maskDuration(live.output())
          .find("用时 …\n运行已中断：不再下新的订单，已完成的行未能写入 配置表.xlsx，已另存为 " +
                recovered + "。\n" + kPrompt),
      std::string::npos)
      << live.output();
  EXPECT_EQ(live.output().find("已完成的行已保存到工作簿"), std::string::npos) << live.output();
  live.type("\n");
  EXPECT_EQ(live.endedWithin(10000), std::optional<int>(0));
}

}  // namespace
