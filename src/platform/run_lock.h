#pragma once

// An exclusive lock that one process at a time holds on a lock file, for as long as the owning
// object lives. The system drops it together with the process, however the process ends (a
// crash, a kill, a power cut), so a lock is never left behind held.

#include <string>

#include "platform/files.h"
#include "util/error.h"

namespace platform {

// Holds the lock on one lock file, or nothing. Move-only; a moved-from RunLock holds nothing.
// Letting go removes the lock file again (POSIX: removed while still locked, so that no waiting
// process locks a name that is about to go; Windows: the file is deleted when its handle closes).
class RunLock {
 public:
  // Holds nothing.
  RunLock() = default;
  ~RunLock() { unlock(); }
  RunLock(RunLock&& other) noexcept = default;
  RunLock& operator=(RunLock&& other) noexcept {
    if (this != &other) {
      unlock();
      file_ = std::move(other.file_);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // True while the lock is held.
  bool held() const { return file_.valid(); }
  // The lock file ("" when nothing is held).
  const std::string& path() const { return path_; }
  // Removes the lock file and lets go of the lock now (nothing when none is held).
  void unlock();

 private:
  friend util::Result<RunLock> tryRunLock(const std::string& path);
  RunLock(File file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  File file_;
  std::string path_;
};

// Takes the lock on the lock file `path` (created when missing), without waiting. Returns a
// RunLock that holds it; one that holds nothing when another process holds it now (in this
// process too, a second RunLock on the same path holds nothing). Error when the lock file cannot
// be created or locked: "lock <path>: <system message>".
util::Result<RunLock> tryRunLock(const std::string& path);

}  // namespace platform
