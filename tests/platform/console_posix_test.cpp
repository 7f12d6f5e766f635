// Whether standard input is a terminal, with descriptor 0 pointed at a real pseudo-terminal, a
// pipe and /dev/null in turn.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/files.h"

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

}  // namespace
