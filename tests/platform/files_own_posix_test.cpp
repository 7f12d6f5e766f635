// Files of the tool's own beside the user's files (the journal, the lock): never followed through
// a link, only regular files, a pipe never blocks, a size cap before anything is read, errors
// told apart by kind. Real files, links, pipes and devices in a scratch directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/run_lock.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using util::ErrorKind;

// Runs the functions for the tool's own files against real files, links, folders and pipes, and
// checks the lines, error kinds and message beginnings they give. linesOf collects what
// readOwnFileLines hands to its callback, so a read can be compared as one vector. place puts one
// entry of kThings at a path; the read, append and lock tests each go through that table with a
// fresh scratch directory per entry, so nothing carries over from one to the next.
struct Line {
  std::string text;
  bool whole;
  bool operator==(const Line&) const = default;
};

// Gives either all the lines or the error; lines collected before a failure are dropped. The
// default cap is 1 MiB.
util::Result<std::vector<Line>> linesOf(const std::string& path, std::uint64_t maxBytes = 1 << 20) {
  std::vector<Line> lines;
  util::Status read =
      platform::readOwnFileLines(path, maxBytes, [&lines](std::string_view line, bool whole) {
        // Copied into a string, because the view need not stay valid after the callback returns.
        lines.push_back({std::string(line), whole});
        return util::Status{};
      });
  if (!read) {
    return read.error();
  }
  return lines;
}

// What stands at the journal's place before the tool opens it.
enum class Thing { symlinkToFile, symlinkToDevZero, danglingSymlink, directory, fifo };

const std::vector<std::pair<Thing, const char*>> kThings = {
    {Thing::symlinkToFile, "a link to a file"},
    {Thing::symlinkToDevZero, "a link to /dev/zero"},
    {Thing::danglingSymlink, "a link that leads nowhere"},
    {Thing::directory, "a folder"},
    {Thing::fifo, "a pipe"},
};

void place(const ScratchDir& dir, Thing thing, const std::string& name) {
  const std::string path = dir.file(name);
  switch (thing) {
    case Thing::symlinkToFile:
      // The target holds text that looks like a journal, so a refusal must come from the link and
      // not from the content.
      dir.write("elsewhere.txt", "{\"journal\":\"buyorders\"}\n");
      fs::create_symlink(dir.file("elsewhere.txt"), path);
      break;
    case Thing::symlinkToDevZero:
      // The device never ends and holds no line break, so following this link would read without
      // end.
      fs::create_symlink("/dev/zero", path);
      break;
    case Thing::danglingSymlink:
      // The folder of the target exists but the target does not. An open that creates files and
      // follows links would therefore make outside/target, and the tests look for exactly that.
      fs::create_symlink(dir.file("outside/target"), path);
      fs::create_directory(dir.file("outside"));
      break;
    case Thing::directory:
      fs::create_directory(path);
      break;
    case Thing::fifo:
      // Nobody has the other end open, so an ordinary open of the pipe would wait forever. ASSERT
      // leaves only this function, not the calling test.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
  }
}

TEST(OwnFileLines, HandsOnEachLineAndSaysWhetherItWasWhole) {
  ScratchDir dir;
  // Covers a blank line, which is handed on, a carriage return, which stays part of the line, and
  // an end without a line break, which makes the last line not whole.
  dir.write("j", "first\n\nthird line\r\nlast cut");
  auto lines = linesOf(dir.file("j"));
  ASSERT_TRUE(lines) << lines.error().text;
  EXPECT_EQ(*lines, (std::vector<Line>{
                        {"first", true}, {"", true}, {"third line\r", true}, {"last cut", false}}));
  dir.write("k", "");
  EXPECT_TRUE(linesOf(dir.file("k"))->empty());
  // Lines longer than one read of the file come whole.
  const std::string longLine(200000, 'x');
  dir.write("l", longLine + "\n" + longLine + "\n");
  EXPECT_EQ(*linesOf(dir.file("l")), (std::vector<Line>{{longLine, true}, {longLine, true}}));
}

TEST(OwnFileLines, AnErrorFromTheReaderEndsIt) {
  ScratchDir dir;
  dir.write("j", "a\nb\nc\n");
  int seen = 0;
  util::Status read =
      platform::readOwnFileLines(dir.file("j"), 100, [&seen](std::string_view, bool) {
        // The error comes at the second line, so the count stays at 2: "c" is never handed on, and
        // the reader's own error comes back unchanged.
        return ++seen == 2 ? util::Status(util::makeError(ErrorKind::malformed, "stop"))
                           : util::Status{};
      });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "stop");
  EXPECT_EQ(seen, 2);
}

TEST(OwnFileLines, AFileAboveTheCapIsRefusedUnread) {
  ScratchDir dir;
  dir.write("j", "12345\n67890\n");
  // The file is exactly 12 bytes, so the cap is inclusive: 12 is accepted and 11 below is refused.
  EXPECT_TRUE(linesOf(dir.file("j"), 12));
  int seen = 0;
  util::Status read =
      platform::readOwnFileLines(dir.file("j"), 11, [&seen](std::string_view, bool) {
        ++seen;
        return util::Status{};
      });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::tooLarge);
  EXPECT_EQ(read.error().text, "read " + dir.file("j") + ": larger than 11 bytes");
  // The refusal comes before the first line is handed on, not once the cap is reached.
  EXPECT_EQ(seen, 0);
  // A sparse file of 2 GiB is refused at once, without a byte read.
  {
    std::FILE* f = std::fopen(dir.file("big").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Growing an empty file this way sets its size without writing data, so the test stays quick.
    // The cap used below is 64 MiB.
    fs::resize_file(dir.file("big"), 2ull << 30);
  }
  auto big = linesOf(dir.file("big"), 64 << 20);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ErrorKind::tooLarge);
}

TEST(OwnFileLines, OnlyARegularFileAtThePathItselfIsRead) {
  for (const auto& [thing, what] : kThings) {
    ScratchDir dir;
    place(dir, thing, "j");
    auto lines = linesOf(dir.file("j"));
    ASSERT_FALSE(lines) << what;
    // All five things give the same kind, even the link that leads nowhere, which must not be
    // taken for a missing file. A path with nothing there is the separate case below.
    EXPECT_EQ(lines.error().kind, ErrorKind::notRegularFile) << what << ": " << lines.error().text;
    EXPECT_EQ(lines.error().text.rfind("open " + dir.file("j") + ": ", 0), 0u) << what;
    EXPECT_FALSE(dir.exists("outside/target")) << what;
  }
  ScratchDir dir;
  auto missing = linesOf(dir.file("absent"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().text, "open " + dir.file("absent") + ": No such file or directory");
}

TEST(OwnFileToAppend, CreatesOrAppendsToARegularFileOnly) {
  ScratchDir dir;
  {
    auto file = platform::openOwnFileToAppend(dir.file("j"));
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write("a\n", dir.file("j")));
    ASSERT_TRUE(file->sync(dir.file("j")));
  }
  {
    // The first handle was closed at the end of its block. This second open must keep the existing
    // "a" line and write behind it.
    auto file = platform::openOwnFileToAppend(dir.file("j"));
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write("b\n", dir.file("j")));
  }
  EXPECT_EQ(dir.read("j"), "a\nb\n");

  for (const auto& [thing, what] : kThings) {
    ScratchDir other;
    place(other, thing, "j");
    auto file = platform::openOwnFileToAppend(other.file("j"));
    ASSERT_FALSE(file) << what;
    EXPECT_EQ(file.error().kind, ErrorKind::notRegularFile) << what << ": " << file.error().text;
    EXPECT_FALSE(other.exists("outside/target")) << what << ": nothing created through the link";
    if (thing == Thing::symlinkToFile) {
      // The link is refused before anything is written, so its target keeps its content.
      EXPECT_EQ(other.read("elsewhere.txt"), "{\"journal\":\"buyorders\"}\n") << what;
    }
  }

  auto noFolder = platform::openOwnFileToAppend(dir.file("missing/j"));
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().kind, ErrorKind::notFound);
}

TEST(OwnFileToAppend, AFolderThatTakesNoNewFileIsReadOnlyAnotherUsersFileIsDenied) {
  // The superuser may write despite the mode bits, so the two refusals below would not happen.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not stop the superuser";
  }
  ScratchDir dir;
  fs::create_directory(dir.file("ro"));
  // Without the write bit the folder can be searched but takes no new entry.
  std::filesystem::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  auto created = platform::openOwnFileToAppend(dir.file("ro/j"));
  ASSERT_FALSE(created);
  // Both refusals in this test come from permissions; the kind depends on whether a new file could
  // not be created or an existing one could not be opened.
  EXPECT_EQ(created.error().kind, ErrorKind::readOnly);
  dir.write("mine", "x");
  std::filesystem::permissions(dir.file("mine"), fs::perms::owner_read);
  auto denied = platform::openOwnFileToAppend(dir.file("mine"));
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().kind, ErrorKind::accessDenied);
}

TEST(OwnFiles, ModificationTimesCompare) {
  ScratchDir dir;
  dir.write("a", "a");
  dir.write("b", "b");
  const auto now = fs::last_write_time(dir.file("a"));
  // Set back by 10 seconds, because two files written right after each other may get the same time
  // where the clock of the file system is coarse.
  fs::last_write_time(dir.file("a"), now - std::chrono::seconds(10));
  EXPECT_LT(*platform::modificationTime(dir.file("a")), *platform::modificationTime(dir.file("b")));
  auto missing = platform::modificationTime(dir.file("c"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
}

TEST(RunLockPlace, OnlyARegularFileIsTakenAsTheLock) {
  for (const auto& [thing, what] : kThings) {
    ScratchDir dir;
    place(dir, thing, "配置表.xlsx.lock");
    auto lock = platform::tryRunLock(dir.file("配置表.xlsx.lock"));
    ASSERT_FALSE(lock) << what;
    EXPECT_EQ(lock.error().kind, ErrorKind::notRegularFile) << what << ": " << lock.error().text;
    // The message starts with the action and the path, here "lock" where reading gives "open".
    EXPECT_EQ(lock.error().text.rfind("lock " + dir.file("配置表.xlsx.lock") + ": ", 0), 0u)
        << lock.error().text;
    EXPECT_FALSE(dir.exists("outside/target")) << what;
    // symlink_status looks at the link itself. Following it would report the link that leads
    // nowhere as absent, although it is still there.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.file("配置表.xlsx.lock")))) << what << " stays";
  }
}

}  // namespace
