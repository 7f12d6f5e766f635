// Where a saved workbook's bytes go, with real files, links and folders: a symbolic link stays a
// link and its target takes the bytes, permission bits are kept, a replaced hard link is said,
// and a save that cannot go in place is kept as a recovery copy where one can be written (a full
// tmpfs, mounted in a mount namespace of a child process, where the system allows it).

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "workbook/detail/place_package.h"

namespace {

// The names in `dir`, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True when `name` is "<stem>.recovered-YYYYMMDD-HHMMSS.xlsx".
bool isRecoveryName(const std::string& name, const std::string& stem) {
  const std::string head = stem + ".recovered-";
  return name.size() == head.size() + 15 + 5 && name.rfind(head, 0) == 0 &&
         name.substr(name.size() - 5) == ".xlsx" && name[head.size() + 8] == '-';
}

TEST(PlacePackage, SymbolicLinksStayLinksAndTheirTargetTakesTheBytes) {
  testsupport::ScratchDir scratch;
  std::filesystem::create_directories(scratch.file("books"));
  std::filesystem::create_directories(scratch.file("work"));
  const std::string book = scratch.file("books/orders.xlsx");
  ASSERT_TRUE(platform::writeWholeFile(book, "old"));
  ASSERT_EQ(::chmod(book.c_str(), 0640), 0);
  // A relative link to a link: each is read from its own folder.
  ASSERT_EQ(::symlink("../books/orders.xlsx", scratch.file("work/first.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink("first.xlsx", scratch.file("work/配置表.xlsx").c_str()), 0);

  workbook::SaveResult saved =
      workbook::detail::placePackage(scratch.file("work/配置表.xlsx"), "new");
  ASSERT_TRUE(saved.status) << saved.status.error().text;
  EXPECT_EQ(saved.recoveryPath, "");
  EXPECT_EQ(saved.notice, "");
  EXPECT_EQ(*platform::readWholeFile(book), "new");
  EXPECT_EQ(modeOf(book), 0640u);
  EXPECT_TRUE(isSymlink(scratch.file("work/配置表.xlsx")));
  EXPECT_TRUE(isSymlink(scratch.file("work/first.xlsx")));
  // Nothing left behind in either folder.
  EXPECT_EQ(namesIn(scratch.file("books")), std::vector<std::string>{"orders.xlsx"});
  EXPECT_EQ(namesIn(scratch.file("work")), (std::vector<std::string>{"first.xlsx", "配置表.xlsx"}));
}

TEST(PlacePackage, PermissionBitsAreKept) {
  testsupport::ScratchDir scratch;
  const std::string book = scratch.file("配置表.xlsx");
  const mode_t oldMask = ::umask(022);
  for (mode_t mode : {0600, 0640, 0644, 0666, 0604}) {
    ASSERT_TRUE(platform::writeWholeFile(book, "old"));
    ASSERT_EQ(::chmod(book.c_str(), mode), 0);
    workbook::SaveResult saved = workbook::detail::placePackage(book, "new");
    ASSERT_TRUE(saved.status) << saved.status.error().text;
    EXPECT_EQ(modeOf(book), mode) << std::oct << mode;
    EXPECT_EQ(*platform::readWholeFile(book), "new");
  }
  ::umask(oldMask);
}

TEST(PlacePackage, AHardLinkIsReplacedUnderThisNameAndThatIsSaid) {
  testsupport::ScratchDir scratch;
  const std::string book = scratch.file("配置表.xlsx");
  ASSERT_TRUE(platform::writeWholeFile(book, "old"));
  ASSERT_EQ(::link(book.c_str(), scratch.file("backup.xlsx").c_str()), 0);
  ASSERT_EQ(::link(book.c_str(), scratch.file("other.xlsx").c_str()), 0);

  workbook::SaveResult saved = workbook::detail::placePackage(book, "new");
  ASSERT_TRUE(saved.status) << saved.status.error().text;
  EXPECT_EQ(*platform::readWholeFile(book), "new");
  EXPECT_EQ(*platform::readWholeFile(scratch.file("backup.xlsx")), "old");
  EXPECT_EQ(saved.notice, "注意：" + book +
                              " 还有另外 2 个硬链接（同一文件的其他名字）；结果已保存到新的 " +
                              book + "，其他名字仍是保存前的内容");

  // Saved again, it has one name: nothing to say.
  saved = workbook::detail::placePackage(book, "newer");
  ASSERT_TRUE(saved.status);
  EXPECT_EQ(saved.notice, "");
}

TEST(PlacePackage, ATargetThatCannotBeReplacedLeavesARecoveryCopyBesideIt) {
  testsupport::ScratchDir scratch;
  // A folder with a file in it cannot be renamed over.
  const std::string book = scratch.file("配置表.xlsx");
  std::filesystem::create_directories(book);
  ASSERT_TRUE(platform::writeWholeFile(book + "/inside", "x"));

  workbook::SaveResult saved = workbook::detail::placePackage(book, "new");
  ASSERT_FALSE(saved.status);
  EXPECT_EQ(saved.status.error().text.rfind("rename " + book + ".saving.tmp " + book + ": ", 0), 0u)
      << saved.status.error().text;
  ASSERT_EQ(platform::directoryOf(saved.recoveryPath), scratch.path());
  const std::string name = saved.recoveryPath.substr(scratch.path().size() + 1);
  EXPECT_TRUE(isRecoveryName(name, "配置表")) << name;
  EXPECT_EQ(*platform::readWholeFile(saved.recoveryPath), "new");
  EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{name, "配置表.xlsx"}));
}

// Runs `body` in a child process that has its own user and mount namespaces, with a tmpfs of
// 256 KiB mounted on `dir`; returns what `body` returns, or nothing when such a mount cannot be
// made here.
std::optional<std::string> inSmallTmpfs(const std::string& dir,
                                        const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) {
    return std::nullopt;
  }
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      ::_exit(77);
    }
    auto writeTo = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY);
      const bool ok =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) {
        ::close(fd);
      }
      return ok;
    };
    writeTo("/proc/self/setgroups", "deny");
    if (!writeTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
      ::_exit(77);
    }
    const std::string text = body();
    const bool sent =
        ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

// Fills the file system of `dir` with the new file `name` until `room` bytes are left.
bool fillLeaving(const std::string& dir, const std::string& name, std::uint64_t room) {
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0) {
    return false;
  }
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (free < room) {
    return false;
  }
  return static_cast<bool>(
      platform::writeWholeFile(dir + "/" + name, std::string(free - room, 'f')));
}

// 64 KiB that do not compress, as a workbook's bytes.
std::string packageBytes() {
  std::string bytes;
  std::uint32_t x = 12345;
  for (int i = 0; i < 65536; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes += static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST(PlacePackage, NoRoomInTheWorkbooksFolder) {
  testsupport::ScratchDir scratch;
  std::filesystem::create_directories(scratch.file("full"));
  std::filesystem::create_directories(scratch.file("work"));
  const std::string full = scratch.file("full");
  const std::string link = scratch.file("work/配置表.xlsx");
  ASSERT_EQ(::symlink("../full/配置表.xlsx", link.c_str()), 0);

  auto said = inSmallTmpfs(full, [&] {
    std::string out;
    if (!platform::writeWholeFile(full + "/配置表.xlsx", "old") ||
        !fillLeaving(full, "filler", 8192)) {
      return std::string("could not fill");
    }
    // Two pages left: the probe of the pre-flight check fits, the new package does not.
    util::Status room = platform::checkReplaceable(link);
    out += room ? "ready\n" : "check: " + room.error().text + "\n";
    workbook::SaveResult saved = workbook::detail::placePackage(link, packageBytes());
    out += saved.status ? "saved\n" : "save: " + saved.status.error().text + "\n";
    out += "recovery: " + saved.recoveryPath + "\n";
    auto kept = platform::readWholeFile(saved.recoveryPath);
    out += std::string("copy: ") + (kept && *kept == packageBytes() ? "whole" : "bad") + "\n";
    out += "original: " + platform::readWholeFile(full + "/配置表.xlsx").value() + "\n";
    for (const std::string& name : namesIn(full)) {
      out += "in full: " + name + "\n";
    }
    // With the last page taken too, the pre-flight check itself says so.
    if (!fillLeaving(full, "last", 0)) {
      return std::string("could not fill");
    }
    room = platform::checkReplaceable(link);
    out += room ? "ready\n" : "check: " + room.error().text + "\n";
    for (const std::string& name : namesIn(full)) {
      out += "in full: " + name + "\n";
    }
    return out;
  });
  if (!said) {
    GTEST_SKIP() << "no tmpfs could be mounted in a user and mount namespace here";
  }
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = said->find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(said->substr(start, end - start));
  }
  ASSERT_GE(lines.size(), 8u) << *said;
  EXPECT_EQ(lines[0], "ready");
  const std::string target = full + "/配置表.xlsx";
  EXPECT_EQ(lines[1], "save: write " + target + ".saving.tmp: " + platform::systemMessage(ENOSPC));
  // The folder of the link takes the copy.
  const std::string recovery = lines[2].substr(std::string("recovery: ").size());
  EXPECT_EQ(platform::directoryOf(recovery), scratch.file("work")) << recovery;
  EXPECT_TRUE(isRecoveryName(recovery.substr(recovery.rfind('/') + 1), "配置表")) << recovery;
  EXPECT_EQ(lines[3], "copy: whole");
  EXPECT_EQ(lines[4], "original: old");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 7),
            (std::vector<std::string>{"in full: filler", "in full: 配置表.xlsx"}))
      << "no partial file left behind";
  EXPECT_EQ(lines[7].rfind("check: write " + target + ".probe.tmp: ", 0), 0u) << lines[7];
  EXPECT_NE(lines[7].find(platform::systemMessage(ENOSPC)), std::string::npos) << lines[7];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
            (std::vector<std::string>{"in full: filler", "in full: last", "in full: 配置表.xlsx"}))
      << "the probe is removed";
  EXPECT_EQ(namesIn(scratch.file("work")).size(), 2u);  // the link and the copy
}

}  // namespace
