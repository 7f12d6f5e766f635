// The POSIX file services against real files in a scratch directory: the owning File handle, the
// append-only shared files, whole-file operations and their error texts, and the redirection of
// standard error.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "support/scratch.h"

namespace {

// F_GETFD only reads the descriptor's flags, so the probe changes nothing; it fails with EBADF for
// a number that is not open. The system hands out freed numbers again, so a check for closing has
// to come before anything else opens a descriptor.
bool isOpenDescriptor(std::intptr_t fd) {
  return ::fcntl(static_cast<int>(fd), F_GETFD) >= 0;
}

TEST(PosixFile, ClosesItselfAndMovesOwnership) {
  testsupport::ScratchDir scratch;
  // Declared outside the block so that the number can still be probed after every File in it has
  // been destroyed.
  std::intptr_t fd;
  {
    auto opened = platform::openAppendShared(scratch.file("a.log"));
    ASSERT_TRUE(opened) << opened.error().text;
    platform::File file = std::move(*opened);
    EXPECT_FALSE(opened->valid()) << "a moved-from File holds nothing";
    fd = file.handle();
    ASSERT_TRUE(isOpenDescriptor(fd));

    platform::File other;
    EXPECT_FALSE(other.valid());
    // Ownership has now passed from the result to file to other. Locals are destroyed in reverse
    // order, so other closes the descriptor first, and the two emptied Files must then leave that
    // number alone.
    other = std::move(file);
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(other.handle(), fd);
    EXPECT_TRUE(isOpenDescriptor(fd));
  }
  EXPECT_FALSE(isOpenDescriptor(fd)) << "closed when the owner went out of scope";

  // Assigning over a File closes what it held; release hands the descriptor over unclosed.
  auto first = platform::openAppendShared(scratch.file("a.log"));
  auto second = platform::openAppendShared(scratch.file("b.log"));
  ASSERT_TRUE(first && second);
  // Taken before the assignment, because afterwards first->handle() gives the descriptor that came
  // from second.
  std::intptr_t firstFd = first->handle();
  *first = std::move(*second);
  EXPECT_FALSE(isOpenDescriptor(firstFd));
  // After release no File will close this descriptor, so the test has to do it itself.
  std::intptr_t kept = first->release();
  EXPECT_FALSE(first->valid());
  EXPECT_TRUE(isOpenDescriptor(kept));
  ::close(static_cast<int>(kept));
}

TEST(PosixFile, AppendSharedKeepsContentAppendsFromTwoHandlesAndIsNotInherited) {
  testsupport::ScratchDir scratch;
  std::string path = scratch.file("运行.log");
  ASSERT_TRUE(platform::writeWholeFile(path, "old line\n"));
  // Two separate opens give each handle its own file position. The lines interleave correctly only
  // if each write goes to the current end of the file: after the seek below, a write at a's own
  // position would overwrite "old line".
  auto a = platform::openAppendShared(path);
  auto b = platform::openAppendShared(path);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->write("a1\n"));
  ASSERT_TRUE(b->write("b1\n"));
  // Even with the file position moved back to the start, a write lands at the end.
  ASSERT_EQ(::lseek(static_cast<int>(a->handle()), 0, SEEK_SET), 0);
  ASSERT_TRUE(a->write("a2\n"));
  ASSERT_TRUE(b->write("b2\n"));
  EXPECT_EQ(*platform::readWholeFile(path), "old line\na1\nb1\na2\nb2\n");
  // Close-on-exec is what keeps the descriptor out of started programs; a plain fork would still
  // copy it.
  EXPECT_NE(::fcntl(static_cast<int>(a->handle()), F_GETFD) & FD_CLOEXEC, 0);

  // A missing file is created empty.
  auto fresh = platform::openAppendShared(scratch.file("crash.log"));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(platform::isRegularFile(scratch.file("crash.log")));
  EXPECT_EQ(*platform::readWholeFile(scratch.file("crash.log")), "");
}

TEST(PosixFile, WriteOnAClosedFileFailsWithTheSystemText) {
  testsupport::ScratchDir scratch;
  auto file = platform::openAppendShared(scratch.file("x.log"));
  ASSERT_TRUE(file);
  file->close();
  EXPECT_FALSE(file->valid());
  auto status = file->write("lost");
  ASSERT_FALSE(status);
  // The text has only the operation and the system message, with no path, unlike the errors of the
  // functions that are given a path.
  EXPECT_EQ(status.error().text, "write: " + platform::systemMessage(EBADF));
}

TEST(PosixFile, ErrorsNameOperationPathAndSystemMessage) {
  testsupport::ScratchDir scratch;
  // The calls run while the table is being built, and error() is taken without a check first, so
  // each row has to be an operation that really fails. Opening a directory for reading succeeds on
  // POSIX and only the read fails, which is why that row expects "read" and EISDIR. A failed
  // rename names both paths.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {platform::openAppendShared(scratch.file("missing/x.log")).error().text,
       "open " + scratch.file("missing/x.log") + ": " + platform::systemMessage(ENOENT)},
      {platform::readWholeFile(scratch.file("absent.txt")).error().text,
       "open " + scratch.file("absent.txt") + ": " + platform::systemMessage(ENOENT)},
      {platform::readWholeFile(scratch.path()).error().text,
       "read " + scratch.path() + ": " + platform::systemMessage(EISDIR)},
      {platform::writeWholeFile(scratch.file("missing/x.txt"), "x").error().text,
       "open " + scratch.file("missing/x.txt") + ": " + platform::systemMessage(ENOENT)},
      {platform::replaceFile(scratch.file("a"), scratch.file("b")).error().text,
       "rename " + scratch.file("a") + " " + scratch.file("b") + ": " +
           platform::systemMessage(ENOENT)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(PosixFile, WholeFileWriteReplaceAndRemove) {
  testsupport::ScratchDir scratch;
  std::string target = scratch.file("配置表.xlsx");
  std::string temp = scratch.file("配置表.xlsx.tmp");
  // The old content is longer than the new, so any remainder of it would show up in the comparison
  // after the replacement.
  ASSERT_TRUE(platform::writeWholeFile(target, "old content that is longer"));
  ASSERT_TRUE(platform::writeWholeFile(temp, "new"));
  ASSERT_TRUE(platform::replaceFile(temp, target));
  EXPECT_EQ(*platform::readWholeFile(target), "new");
  EXPECT_FALSE(platform::isRegularFile(temp));
  EXPECT_FALSE(platform::isRegularFile(scratch.path()));
  platform::removeFile(target);
  EXPECT_FALSE(platform::isRegularFile(target));
}

TEST(PosixFile, SyncMakesAppendedLinesDurableAndReportsFailures) {
  testsupport::ScratchDir scratch;
  auto journal = platform::openAppendShared(scratch.file("orders.journal"));
  ASSERT_TRUE(journal);
  ASSERT_TRUE(journal->write("{\"row\":2}\n"));
  EXPECT_TRUE(journal->sync());
  EXPECT_EQ(*platform::readWholeFile(scratch.file("orders.journal")), "{\"row\":2}\n");

  // A pipe cannot be synchronised; a closed File has nothing to synchronise.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Each File takes over one end of the pipe, so both ends are closed even when an ASSERT leaves
  // the test early.
  platform::File pipeEnd(ends[1]);
  platform::File otherEnd(ends[0]);
  auto onPipe = pipeEnd.sync();
  ASSERT_FALSE(onPipe);
  EXPECT_EQ(onPipe.error().text, "sync: " + platform::systemMessage(EINVAL));
  journal->close();
  auto closed = journal->sync();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text, "sync: " + platform::systemMessage(EBADF));
}

// Runs `checks` where access() means something: in this process, or under root (whom access()
// grants everything) in a child that has given up root for the unprivileged user 65534. Nothing
// when that is not possible.
std::optional<std::vector<std::string>> runUnprivileged(
    const std::function<std::vector<std::string>()>& checks) {
  if (::geteuid() != 0) {
    return checks();
  }
  // The child works on a copy of this process's memory, so its results can only come back through
  // a pipe.
  int out[2];
  if (::pipe(out) != 0) {
    return std::nullopt;
  }
  pid_t pid = ::fork();
  // The child leaves through _exit on each path, so the destructors of objects further up the
  // copied stack and the exit handlers run in the parent alone.
  if (pid == 0) {
    ::close(out[0]);
    // The group has to go first: once the user is no longer root, the process may not change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(2);
    }
    std::string joined;
    // Each text is ended by a NUL rather than separated by one, so empty texts, which mean success
    // to the caller below, survive the trip: "" and "ab" travel as the four bytes NUL, a, b, NUL.
    for (const std::string& text : checks()) {
      joined += text;
      joined += '\0';
    }
    ssize_t written = ::write(out[1], joined.data(), joined.size());
    ::_exit(written == static_cast<ssize_t>(joined.size()) ? 0 : 3);
  }
  ::close(out[1]);
  std::string joined;
  char buf[4096];
  // Reading until end of file works only because the parent has closed its own write end above. It
  // also has to come before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    joined.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit status 2 means root could not be given up, 3 that the texts were not written in full;
  // death by a signal counts as failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> texts;
  // For NUL, a, b, NUL the first pass finds end 0 and stores "", the second starts at 1, finds 3
  // and stores "ab", and the third starts at 4 and finds nothing.
  for (size_t start = 0, end; (end = joined.find('\0', start)) != std::string::npos;
       start = end + 1) {
    texts.push_back(joined.substr(start, end - start));
  }
  return texts;
}

TEST(PosixFile, CheckReplaceableWantsAWritableFileAndFolder) {
  testsupport::ScratchDir scratch;
  // Under root the checks run as a user who does not own these files, so the mode bits for others
  // decide. 0755 lets that user into the scratch directory, 0444 refuses writing the file itself,
  // and 0555 lets a folder be entered but takes no new entries.
  std::string open = scratch.file("open");
  std::string locked = scratch.file("locked");
  ASSERT_TRUE(std::filesystem::create_directory(open) && std::filesystem::create_directory(locked));
  ASSERT_TRUE(platform::writeWholeFile(open + "/配置表.xlsx", "x"));
  ASSERT_TRUE(platform::writeWholeFile(open + "/readonly.xlsx", "x"));
  ASSERT_TRUE(platform::writeWholeFile(locked + "/配置表.xlsx", "x"));
  ::chmod(scratch.path().c_str(), 0755);
  ::chmod(open.c_str(), 0777);
  ::chmod((open + "/配置表.xlsx").c_str(), 0666);
  ::chmod((open + "/readonly.xlsx").c_str(), 0444);
  ::chmod(locked.c_str(), 0555);
  ::chmod((locked + "/配置表.xlsx").c_str(), 0666);
  // A link in a writable folder to a workbook in one that is not: the link's target is replaced.
  ASSERT_EQ(::symlink("../locked/配置表.xlsx", (open + "/link.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink("link.xlsx", (open + "/link2.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink("../open/配置表.xlsx", (locked + "/back.xlsx").c_str()), 0);
  // Errors about a link's target name the resolved folder, which can differ from the scratch path
  // if that path itself runs through a link.
  const std::string lockedReal = *platform::canonicalPath(locked);

  struct Case {
    std::string path;
    std::string error;  // "" when replaceable
  };
  const std::string denied = platform::systemMessage(EACCES);
  // The expected text names whatever refuses: the file when its own bits do, otherwise the folder.
  // The workbook in locked is 0666 and still fails, because replacing needs a new entry in its
  // folder. A missing file in a writable folder counts as replaceable.
  const std::vector<Case> cases = {
      {open + "/配置表.xlsx", ""},
      {open + "/missing.xlsx", ""},
      {open + "/readonly.xlsx", "access " + open + "/readonly.xlsx: " + denied},
      {locked + "/配置表.xlsx", "access " + locked + ": " + denied},
      {locked + "/missing.xlsx", "access " + locked + ": " + denied},
      {scratch.file("gone/配置表.xlsx"),
       "access " + scratch.file("gone") + ": " + platform::systemMessage(ENOENT)},
      {open + "/link.xlsx", "access " + lockedReal + ": " + denied},
      {open + "/link2.xlsx", "access " + lockedReal + ": " + denied},
      // The target's folder takes new files, the folder of the link does not.
      {locked + "/back.xlsx", "access " + locked + ": " + denied},
  };
  // The lambda may run in a forked child, where a failed EXPECT would not reach the parent's test
  // result. It therefore only collects texts, and the comparison happens here afterwards.
  auto texts = runUnprivileged([&] {
    std::vector<std::string> out;
    for (const Case& c : cases) {
      util::Status status = platform::checkReplaceable(c.path);
      out.push_back(status ? "" : status.error().text);
    }
    return out;
  });
  ::chmod(locked.c_str(), 0755);  // so that the scratch directory can be removed
  if (!texts) {
    GTEST_SKIP() << "running as root without a way to give it up: access() grants everything";
  }
  // The loop indexes both vectors with the same i, so a differing count has to stop the test
  // first.
  ASSERT_EQ(texts->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*texts)[i], cases[i].error) << cases[i].path;
  }
}

TEST(PosixFile, CheckReplaceableLeavesNoProbeBehind) {
  testsupport::ScratchDir scratch;
  ASSERT_TRUE(platform::writeWholeFile(scratch.file("配置表.xlsx"), "x"));
  ASSERT_EQ(::symlink("配置表.xlsx", scratch.file("link.xlsx").c_str()), 0);
  // Covers a plain file, a link and a name that does not exist; the last must not come into being
  // through the check.
  for (const char* name : {"配置表.xlsx", "link.xlsx", "missing.xlsx"}) {
    EXPECT_TRUE(platform::checkReplaceable(scratch.file(name))) << name;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order. Strings compare as unsigned bytes, so the ASCII name
  // "link.xlsx" sorts before the UTF-8 one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.xlsx", "配置表.xlsx"}));
}

TEST(PosixFile, LinkTargetFollowsEveryLinkToTheEnd) {
  testsupport::ScratchDir scratch;
  const std::string root = *platform::canonicalPath(scratch.path());
  std::filesystem::create_directories(scratch.file("a/b"));
  ASSERT_TRUE(platform::writeWholeFile(scratch.file("a/b/book.xlsx"), "x"));
  // A relative link text is resolved from the folder that holds the link, not from the working
  // directory. The chain runs from a/three.xlsx through two.xlsx and one.xlsx to a/b/book.xlsx.
  ASSERT_EQ(::symlink("a/b/book.xlsx", scratch.file("one.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink("one.xlsx", scratch.file("two.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink(scratch.file("two.xlsx").c_str(), scratch.file("a/three.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.xlsx", scratch.file("dangling.xlsx").c_str()), 0);
  struct Case {
    std::string path;
    std::string target;  // "" for an error
  };
  // Only paths that are links come back resolved, hence root in their rows. A name that does not
  // exist is returned unchanged, while an existing link to a missing file is an error.
  const std::vector<Case> cases = {
      {scratch.file("a/b/book.xlsx"), scratch.file("a/b/book.xlsx")},  // no link: as given
      {"配置表.xlsx", "配置表.xlsx"},                                  // missing: as given
      {scratch.file("one.xlsx"), root + "/a/b/book.xlsx"},
      {scratch.file("two.xlsx"), root + "/a/b/book.xlsx"},
      {scratch.file("a/three.xlsx"), root + "/a/b/book.xlsx"},
      {scratch.file("dangling.xlsx"), ""},
  };
  for (const Case& c : cases) {
    auto target = platform::linkTarget(c.path);
    if (c.target.empty()) {
      ASSERT_FALSE(target) << c.path;
      EXPECT_EQ(target.error().text, "realpath " + c.path + ": " + platform::systemMessage(ENOENT));
    } else {
      ASSERT_TRUE(target) << c.path << ": " << target.error().text;
      EXPECT_EQ(*target, c.target) << c.path;
    }
  }
}

TEST(PosixFile, HardLinkCountCountsEveryName) {
  testsupport::ScratchDir scratch;
  const std::string book = scratch.file("配置表.xlsx");
  ASSERT_TRUE(platform::writeWholeFile(book, "x"));
  EXPECT_EQ(*platform::hardLinkCount(book), 1u);
  ASSERT_EQ(::link(book.c_str(), scratch.file("copy.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink("配置表.xlsx", scratch.file("link.xlsx").c_str()), 0);
  // The symbolic link is a file of its own that merely holds a path, so it adds nothing to the
  // count: one original name plus one hard link makes 2.
  EXPECT_EQ(*platform::hardLinkCount(book), 2u);
  EXPECT_EQ(*platform::hardLinkCount(scratch.file("link.xlsx")), 2u) << "the link's target";
  auto missing = platform::hardLinkCount(scratch.file("missing.xlsx"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "stat " + scratch.file("missing.xlsx") + ": " + platform::systemMessage(ENOENT));
}

// Keeps the permission, set-id and sticky bits and drops the file type. A failed stat gives 0,
// which none of the modes expected below equals, so a missing file fails the comparison.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PosixFile, WriteWholeFileLikeTakesTheModelsModeBits) {
  testsupport::ScratchDir scratch;
  const std::string model = scratch.file("model");
  const std::string copy = scratch.file("copy");
  // With this mask a file created with 0666 ends up as 0644, so the 0666 round passes only if the
  // model's bits are set regardless of the mask. The mask belongs to the whole process and is put
  // back at the end.
  const mode_t oldMask = ::umask(022);
  // 0400 comes last because each round writes the model again, and without the write bit only root
  // could open it for that.
  for (mode_t mode : {0600, 0640, 0604, 0644, 0666, 0755, 0400}) {
    ASSERT_TRUE(platform::writeWholeFile(model, "model"));
    ASSERT_EQ(::chmod(model.c_str(), mode), 0);
    // A file left there with wider bits is narrowed too.
    ASSERT_TRUE(platform::writeWholeFile(copy, "old"));
    ASSERT_EQ(::chmod(copy.c_str(), 0666), 0);
    ASSERT_TRUE(platform::writeWholeFileLike(copy, "new bytes", model));
    EXPECT_EQ(modeOf(copy), mode) << std::oct << mode;
    EXPECT_EQ(*platform::readWholeFile(copy), "new bytes");
    ::chmod(copy.c_str(), 0600);
    ::unlink(copy.c_str());
    // A new file too.
    ASSERT_TRUE(platform::writeWholeFileLike(copy, "new", model));
    EXPECT_EQ(modeOf(copy), mode) << std::oct << mode;
    ::chmod(copy.c_str(), 0600);
    ::unlink(copy.c_str());
  }
  // Without a model: as writeWholeFile, the process's file mode mask applies.
  ASSERT_TRUE(platform::writeWholeFileLike(copy, "new", scratch.file("missing")));
  // 0666 without the bits of 022 is 0644; the check has to come before the old mask is restored.
  EXPECT_EQ(modeOf(copy), 0644u);
  ::umask(oldMask);
  // The model still exists here, so ENOENT can only come from the missing folder of the target.
  auto failed = platform::writeWholeFileLike(scratch.file("gone/copy"), "new", model);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text,
            "open " + scratch.file("gone/copy") + ": " + platform::systemMessage(ENOENT));
}

// Runs `body` with descriptor 2 saved beforehand and put back afterwards, whatever it did.
template <typename Body>
void withStderrRestored(Body body) {
  int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  // A failed ASSERT inside body returns from the lambda only, so the lines that restore descriptor
  // 2 still run.
  body();
  ::dup2(saved, 2);
  ::close(saved);
}

TEST(PosixStderr, RedirectSendsDescriptor2ToTheFileAndUndoRestoresIt) {
  testsupport::ScratchDir scratch;
  std::string path = scratch.file("crash.log");
  withStderrRestored([&] {
    struct stat before;
    ASSERT_EQ(::fstat(2, &before), 0);
    // Starts out as an error so that it can be declared outside the block and outlive the File
    // that is passed to redirectStderr.
    util::Result<platform::UndoRedirect> undo = util::makeError("not redirected");
    {
      auto file = platform::openAppendShared(path);
      ASSERT_TRUE(file);
      undo = platform::redirectStderr(*file);
    }  // the file's own descriptor closes here; the redirection keeps its duplicate
    ASSERT_TRUE(undo) << undo.error().text;
    // A direct write to descriptor 2 bypasses the stdio and iostream layers, so the ten bytes go
    // straight to whatever it refers to now.
    ASSERT_EQ(::write(2, "to stderr\n", 10), 10);
    EXPECT_EQ(::fcntl(2, F_GETFD) & FD_CLOEXEC, 0) << "children inherit the crash file";
    ASSERT_TRUE((*undo)());
    // Writing zero bytes tries the restored descriptor without putting text on the real standard
    // error.
    ASSERT_EQ(::write(2, "", 0), 0);
    struct stat after;
    ASSERT_EQ(::fstat(2, &after), 0);
    // An inode number is unique only within its device, so both have to match to show that
    // descriptor 2 refers to the same file as before.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
  });
  EXPECT_EQ(*platform::readWholeFile(path), "to stderr\n");
}

TEST(PosixStderr, RedirectOfAClosedDescriptorFailsWithTheDuplicateText) {
  // Wrapped although a failure is expected: should the call redirect after all, standard error is
  // still put back for the tests that follow.
  withStderrRestored([&] {
    platform::File nothing;
    auto undo = platform::redirectStderr(nothing);
    ASSERT_FALSE(undo);
    EXPECT_EQ(undo.error().text, "Failed to duplicate file: " + platform::systemMessage(EBADF));
  });
}

}  // namespace
