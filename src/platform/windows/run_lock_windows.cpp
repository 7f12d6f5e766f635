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
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = FALSE;
  HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, &sa,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      return RunLock();
    }
    return util::makeError(win::fileError("lock", path, code));
  }
  return RunLock(File(reinterpret_cast<std::intptr_t>(h)), path);
}

}  // namespace platform
