// The lock of a working folder within one process, on every system: one holder at a time, the
// lock file gone once it is let go, moves that keep the lock, and the error of a lock file that
// cannot be created.

#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/files.h"
#include "support/scratch.h"

namespace {

TEST(RunLock, OneHolderAtATimeAndTheFileGoesWithTheLock) {
  testsupport::ScratchDir scratch;
  const std::string path = scratch.file("配置表.xlsx.lock");
  auto first = platform::tryRunLock(path);
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE(first->held());
  EXPECT_EQ(first->path(), path);
  EXPECT_TRUE(platform::isRegularFile(scratch.file("配置表.xlsx.lock")));

  // A second open of the same lock file is refused it, in this process too.
  auto second = platform::tryRunLock(path);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_FALSE(second->held());
  EXPECT_EQ(second->path(), "");

  // Another name is another lock.
  auto other = platform::tryRunLock(scratch.file("other.xlsx.lock"));
  ASSERT_TRUE(other) << other.error().text;
  EXPECT_TRUE(other->held());

  first->unlock();
  EXPECT_FALSE(first->held());
  EXPECT_FALSE(platform::isRegularFile(scratch.file("配置表.xlsx.lock")));
  auto third = platform::tryRunLock(path);
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_TRUE(third->held());
}

TEST(RunLock, MovesKeepTheLockAndTheLastOwnerLetsGo) {
  testsupport::ScratchDir scratch;
  const std::string path = scratch.file("a.lock");
  {
    auto taken = platform::tryRunLock(path);
    ASSERT_TRUE(taken && taken->held());
    platform::RunLock lock = std::move(*taken);
    EXPECT_FALSE(taken->held()) << "a moved-from lock holds nothing";
    EXPECT_TRUE(lock.held());

    platform::RunLock other;
    EXPECT_FALSE(other.held());
    other = std::move(lock);
    EXPECT_TRUE(other.held());
    EXPECT_FALSE(platform::tryRunLock(path)->held());

    // Assigning over a lock that is held lets go of it.
    auto fresh = platform::tryRunLock(scratch.file("b.lock"));
    ASSERT_TRUE(fresh && fresh->held());
    other = std::move(*fresh);
    EXPECT_FALSE(platform::isRegularFile(scratch.file("a.lock")));
    EXPECT_TRUE(platform::tryRunLock(path)->held());
    EXPECT_TRUE(platform::isRegularFile(scratch.file("b.lock")));
  }
  EXPECT_FALSE(platform::isRegularFile(scratch.file("b.lock")))
      << "let go when the owner went out of scope";
}

TEST(RunLock, LockFileThatCannotBeCreated) {
  testsupport::ScratchDir scratch;
  const std::string path = scratch.file("missing/配置表.xlsx.lock");
  auto lock = platform::tryRunLock(path);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().text.rfind("lock " + path + ": ", 0), 0u) << lock.error().text;
}

}  // namespace
