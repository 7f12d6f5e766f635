/*
 * Runs a program with fork and execv, with pipes on its three standard streams, and collects its
 * output and exit status. runProcess first writes the input, then loops over both output pipes
 * until they end or time runs out, sending any requested signals from the same loop. It reaps the
 * child last, because the exit status is only known then.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/process.h"

namespace testsupport {
namespace {

// The monotonic clock keeps the deadline steady when the system time is changed.
double nowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

std::string binaryPath(const std::string& name) {
  return std::string(BUYORDERS_BINARY_DIR) + "/" + name;
}

ProcessResult runProcess(const ProcessSpec& spec) {
  ProcessResult result;
  int in[2], out[2], err[2];
  // Close-on-exec drops the original pipe ends in the new program, while the dup2 copies stay
  // open. Without it the child would hold the write end of its own input and never see that input
  // end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  std::vector<std::string> args =
      spec.argv.empty() ? std::vector<std::string>{spec.program} : spec.argv;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!spec.workDir.empty() && chdir(spec.workDir.c_str()) != 0) {
      // _exit skips the exit handlers and buffered output copied from the test process by fork.
      _exit(126);
    }
    for (const auto& [k, v] : spec.env) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
    std::vector<char*> cargs;
    for (auto& a : args) {
      cargs.push_back(const_cast<char*>(a.c_str()));
    }
    cargs.push_back(nullptr);
    execv(spec.program.c_str(), cargs.data());
    _exit(127);
  }
  // The parent must give up the child's ends, or its own copies would keep the output pipes from
  // ever reporting their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input (small in every test) and close it, so the child sees the end of input.
  signal(SIGPIPE, SIG_IGN);
  size_t off = 0;
  while (off < spec.input.size()) {
    ssize_t n = write(in[1], spec.input.data() + off, spec.input.size() - off);
    if (n <= 0) {
      break;
    }
    off += static_cast<size_t>(n);
  }
  close(in[1]);

  double deadline = nowSeconds() + spec.timeoutSeconds;
  bool outOpen = true, errOpen = true;
  bool signalled = false;
  bool signalledAgain = false;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // One signal at most goes out per pass, so the second condition is first asked on a later
    // pass.
    if (spec.signalWhen && !signalled && spec.signalWhen()) {
      kill(pid, spec.signalNumber);
      signalled = true;
    } else if (spec.signalAgainWhen && signalled && !signalledAgain && spec.signalAgainWhen()) {
      kill(pid, spec.signalNumber);
      signalledAgain = true;
    }
    const bool polling =
        (spec.signalWhen && !signalled) || (spec.signalAgainWhen && signalled && !signalledAgain);
    int left = static_cast<int>((deadline - nowSeconds()) * 1000);
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // While a condition is pending the wait is capped at 20 ms so that it is asked again soon;
    // otherwise poll may sleep until the deadline.
    int r = poll(fds, 2, polling ? std::min(left, 20) : left);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      bool& open = i == 0 ? outOpen : errOpen;
      // Any event leads to a read, not just POLLIN: a hang-up with no data left makes read return
      // 0, which marks the pipe as ended.
      if (!open || fds[i].revents == 0) {
        continue;
      }
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        open = false;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by SIGKILL at the deadline gives 128 + 9 = 137.
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace testsupport
