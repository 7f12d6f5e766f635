// POSIX side of run_lock.h: flock on the lock file. The lock belongs to the open file, so a
// second open of the same file, in this process or another, cannot take it, and the system
// drops it when the process ends.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_io.h"
#include "platform/run_lock.h"

namespace platform {
namespace {

// How often a lock is taken anew when the file locked turns out to be gone from its name.
constexpr int lockAttempts = 100;

// True when the open file `fd` is the file that `path` names now.
bool namesOpenFile(int fd, const std::string& path) {
  struct stat open;
  struct stat named;
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

void RunLock::unlock() {
  if (file_.valid()) {
    // Removed while still locked: a process that opened it before is refused the lock, then sees
    // the name gone and starts again with a new file.
    ::unlink(path_.c_str());
    file_.close();
  }
  path_.clear();
}

util::Result<RunLock> tryRunLock(const std::string& path) {
  for (int attempt = 0; attempt < lockAttempts; ++attempt) {
    // Never through a link, and only a regular file: a pipe would block, a link would lead the
    // lock (and its removal) outside the folder.
    util::Result<File> opened = posix::openOwnFile("lock", path, O_RDWR | O_CREAT, 0644);
    if (!opened) {
      return opened.error();
    }
    File file(opened->release());
    const int fd = static_cast<int>(file.handle());
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) {
        return RunLock();
      }
      return posix::fileFailure("lock", path, errno);
    }
    // The process that held it before removes the file as it lets go; a lock taken on the file
    // it removed guards nothing.
    if (namesOpenFile(fd, path)) {
      return RunLock(std::move(file), path);
    }
  }
  return posix::fileFailure("lock", path, EAGAIN);
}

}  // namespace platform
