// The lock of a working folder between processes: held by another process it is refused; the
// system drops it when the holder is killed, and the file it leaves behind is locked again; many
// processes taking and letting go of it at once are never two holders at a time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/run_lock.h"
#include "support/scratch.h"

namespace {

TEST(RunLockProcesses, HeldByAnotherProcessUntilItIsKilled) {
  testsupport::ScratchDir scratch;
  const std::string path = scratch.file("配置表.xlsx.lock");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = platform::tryRunLock(path);
    const char said = lock && lock->held() ? 'y' : 'n';
    (void)::write(ready[1], &said, 1);
    ::pause();
    _exit(0);
  }
  ::close(ready[1]);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(said, 'y');

  auto refused = platform::tryRunLock(path);
  ASSERT_TRUE(refused) << refused.error().text;
  EXPECT_FALSE(refused->held());

  // Killed, the holder lets go of nothing itself: the file stays, the lock goes with the process.
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(scratch.exists("配置表.xlsx.lock"));
  auto taken = platform::tryRunLock(path);
  ASSERT_TRUE(taken) << taken.error().text;
  EXPECT_TRUE(taken->held());
  taken->unlock();
  EXPECT_FALSE(scratch.exists("配置表.xlsx.lock"));
}

// Processes that take and let go of the lock in a tight loop: the lock file is removed and
// created again all the time, and a lock taken on a file just removed must not count.
TEST(RunLockProcesses, NeverTwoHoldersAtOnce) {
  testsupport::ScratchDir scratch;
  const std::string path = scratch.file("a.lock");
  const std::string inside = scratch.file("inside");
  constexpr int processes = 4;
  constexpr int rounds = 2000;
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 0; round < rounds; ++round) {
        auto lock = platform::tryRunLock(path);
        if (!lock) {
          _exit(2);
        }
        if (!lock->held()) {
          continue;
        }
        // Only the one holder can create this file; a second holder finds it there.
        const int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
          _exit(1);
        }
        ::close(fd);
        ::unlink(inside.c_str());
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "two processes held the lock at once";
    EXPECT_NE(WEXITSTATUS(status), 2) << "a lock file could not be created or locked";
  }
  EXPECT_FALSE(scratch.exists("a.lock"));
}

}  // namespace
