// Whether standard input is a terminal, with descriptor 0 pointed at a real pseudo-terminal, a
// pipe and /dev/null in turn.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace {

// Points descriptor 0 at `fd` for the lifetime of the object.
class StdinOverride {
 public:
  explicit StdinOverride(int fd) : saved_(::dup(0)) { ::dup2(fd, 0); }
  ~StdinOverride() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  StdinOverride(const StdinOverride&) = delete;
  StdinOverride& operator=(const StdinOverride&) = delete;

 private:
  int saved_;
};

TEST(PosixConsole, StdinIsConsoleOnlyOnATerminal) {
  platform::File master(::posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_TRUE(master.valid());
  int m = static_cast<int>(master.handle());
  ASSERT_EQ(::grantpt(m), 0);
  ASSERT_EQ(::unlockpt(m), 0);
  platform::File terminal(::open(::ptsname(m), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(terminal.valid());
  {
    StdinOverride in(static_cast<int>(terminal.handle()));
    EXPECT_TRUE(platform::stdinIsConsole());
  }

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  platform::File readEnd(ends[0]);
  platform::File writeEnd(ends[1]);
  {
    StdinOverride in(ends[0]);
    EXPECT_FALSE(platform::stdinIsConsole());
  }

  platform::File devNull(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(devNull.valid());
  {
    StdinOverride in(static_cast<int>(devNull.handle()));
    EXPECT_FALSE(platform::stdinIsConsole());
  }
}

// Points descriptor 1 at a pipe for the lifetime of the object; what arrived is read without
// waiting.
class StdoutCapture {
 public:
  StdoutCapture() : saved_(::dup(1)) {
    int ends[2];
    if (::pipe(ends) == 0) {
      read_ = ends[0];
      ::dup2(ends[1], 1);
      ::close(ends[1]);
    }
  }
  ~StdoutCapture() {
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(read_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // The bytes that arrived, each read as it came ("|" between reads).
  std::string arrived() {
    std::string out;
    for (;;) {
      pollfd fd{read_, POLLIN, 0};
      if (::poll(&fd, 1, 0) != 1) {
        return out;
      }
      char buf[4096];
      const ssize_t n = ::read(read_, buf, sizeof buf);
      if (n <= 0) {
        return out;
      }
      out += (out.empty() ? "" : "|") + std::string(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int saved_;
  int read_ = -1;
};

// Held output leaves in one write when the holding ends: at flushOutput, at the start of a wait,
// before a read of standard input; outside a hold, each text goes out at once.
TEST(PosixConsole, HeldOutputLeavesInOneWriteBeforeAnyWait) {
  StdoutCapture capture;
  platform::writeStdout("at once\n");
  EXPECT_EQ(capture.arrived(), "at once\n");

  struct Case {
    const char* label;
    void (*endHold)();
  };
  for (const Case& c : {
           Case{"flush", [] { platform::flushOutput(); }},
           Case{"pause", [] { (void)platform::sleepMillisUnlessInterrupted(0); }},
           Case{"read",
                [] {
                  platform::File devNull(::open("/dev/null", O_RDONLY));
                  StdinOverride in(static_cast<int>(devNull.handle()));
                  (void)platform::readStdinByte();
                }},
       }) {
    SCOPED_TRACE(c.label);
    platform::holdOutput();
    platform::writeStdout("row line\n");
    platform::writeStdout("reply line\n");
    EXPECT_EQ(capture.arrived(), "");
    c.endHold();
    EXPECT_EQ(capture.arrived(), "row line\nreply line\n");
    platform::writeStdout("after\n");
    EXPECT_EQ(capture.arrived(), "after\n") << "no longer held";
  }
}

}  // namespace
