// Windows side of run_lock.h: the lock file open with no sharing at all, so that no other open
// of it succeeds while the handle lives, and marked to be deleted when the handle closes, which
// the system does when the process ends in any way.

#include "platform/run_lock.h"
#include "platform/windows/win32.h"

namespace platform {

void RunLock::unlock() {
  file_.close();
  path_.clear();
}

util::Result<RunLock> tryRunLock(const std::string& path) {
  // Never through a link, and only a regular file (a folder in its place is said as such).
  util::Result<File> file = win::openOwnFile("lock", path, GENERIC_READ | GENERIC_WRITE,
                                             OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
  if (!file) {
    if (file.error().kind == util::ErrorKind::inUse) {
      return RunLock();  // another process holds it
    }
    return file.error();
  }
  return RunLock(File(file->release()), path);
}

}  // namespace platform
