#pragma once

// A run of the program that the test watches as it goes: standard input held open as a console's
// is, standard output read as it comes, signals sent while it runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace e2e {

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

  bool readUntilEndsWith(const std::string& text, int seconds = 30) {
    return readUntil(
        [&](const std::string& out) {
          return out.size() >= text.size() &&
                 out.compare(out.size() - text.size(), text.size(), text) == 0;
        },
        seconds);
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

}  // namespace e2e
