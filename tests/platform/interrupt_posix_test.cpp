// Interrupts of a run, with the real crashprobe as a process that waits for them the way a run
// does: the first SIGINT (or SIGTERM) prints the notice at once and ends the pause, a second one
// raises the abort flag, and neither ends the process. Also the pauses themselves, in process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/interrupt.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

const std::string notice =
    "已收到中断：当前请求结束后停止，并保存结果。再按一次 Ctrl+C 立即中止当前请求。\n";

// A child process with its standard output on a pipe that the test reads as it goes; killed and
// reaped at the end if still running.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
        const std::string& tmpdir) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      int devNull = ::open("/dev/null", O_RDONLY);
      ::dup2(devNull, 0);
      ::dup2(out[1], 1);
      if (::chdir(cwd.c_str()) != 0) {
        ::_exit(126);
      }
      ::setenv("TMPDIR", tmpdir.c_str(), 1);
      ::unsetenv("UNDO_PANICLOG");
      std::vector<char*> argv;
      for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
      ::close(out_);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard output until it ends with `text` (or 20 s pass); true when it does.
  bool waitForOutput(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output_.size() < text.size() ||
           output_.compare(output_.size() - text.size(), text.size(), text) != 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) {
        return false;
      }
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // True while the process has not ended.
  bool running() {
    int status;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

  // Waits for the end (at most 20 s); the exit status, 128 + signal number, or -1.
  int wait() {
    for (int i = 0; i < 2000; ++i) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string output_;
};

class PosixInterrupt : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("bin"));
    fs::create_directories(dir_.file("work"));
    fs::copy_file(testsupport::binaryPath("crashprobe"), dir_.file("bin/crashprobe"));
  }

  std::unique_ptr<Child> start() {
    return std::make_unique<Child>(dir_.file("bin/crashprobe"),
                                   std::vector<std::string>{"crashprobe", "interrupt"},
                                   dir_.file("work"), dir_.path());
  }

  testsupport::ScratchDir dir_;
};

TEST_F(PosixInterrupt, FirstPrintsTheNoticeAndStopsSecondAbortsNeitherEndsTheProcess) {
  for (int first : {SIGINT, SIGTERM}) {
    auto child = start();
    ASSERT_TRUE(child->waitForOutput("started\n")) << child->output();

    child->signal(first);
    ASSERT_TRUE(child->waitForOutput(notice + "stop requested\n")) << child->output();
    ::usleep(100000);
    EXPECT_TRUE(child->running()) << "the first interrupt leaves the process running";

    child->signal(SIGINT);
    ASSERT_TRUE(child->waitForOutput("abort requested\n")) << child->output();
    EXPECT_EQ(child->wait(), 0) << "the second interrupt does not end the process either";
    EXPECT_EQ(child->output(), "started\n" + notice + "stop requested\nabort requested\n");
  }
}

TEST_F(PosixInterrupt, FurtherInterruptsChangeNothing) {
  auto child = start();
  ASSERT_TRUE(child->waitForOutput("started\n"));
  child->signal(SIGINT);
  ASSERT_TRUE(child->waitForOutput("stop requested\n"));
  for (int i = 0; i < 5; ++i) {
    child->signal(i % 2 == 0 ? SIGINT : SIGTERM);
  }
  ASSERT_TRUE(child->waitForOutput("abort requested\n"));
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(child->output(), "started\n" + notice + "stop requested\nabort requested\n")
      << "the notice comes once";
}

// Without an interrupt the pauses run their full length (no handler needed for that).
TEST(PosixPause, RunsItsLengthWithoutAnInterrupt) {
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  EXPECT_TRUE(platform::sleepMillisUnlessInterrupted(120));
  EXPECT_GE(clock::now() - start, std::chrono::milliseconds(120));
  EXPECT_TRUE(platform::sleepMillisUnlessInterrupted(0));
  EXPECT_TRUE(platform::sleepMillisUnlessInterrupted(-5));
  EXPECT_TRUE(platform::sleepUnlessInterrupted(0));
  EXPECT_FALSE(platform::interruptRequested());
  EXPECT_FALSE(platform::abortRequested());
}

}  // namespace
