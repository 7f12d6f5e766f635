// POSIX side of files.h.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix/posix_io.h"
#include "platform/system.h"

namespace platform {
namespace {

int fdOf(const File& file) {
  return static_cast<int>(file.handle());
}

File openFile(const std::string& path, int flags) {
  return File(::open(path.c_str(), flags | O_CLOEXEC, 0666));
}

}  // namespace

void File::close() {
  if (valid()) {
    ::close(static_cast<int>(release()));
  }
}

util::Status File::write(std::string_view bytes) const {
  ssize_t n;
  do {
    n = ::write(fdOf(*this), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return util::makeError("write: " + systemMessage(errno));
  }
  if (static_cast<size_t>(n) != bytes.size()) {
    return util::makeError("write: short write");
  }
  return {};
}

util::Status File::sync() const {
  if (::fsync(fdOf(*this)) != 0) {
    return util::makeError("sync: " + systemMessage(errno));
  }
  return {};
}

util::Result<File> openAppendShared(const std::string& path) {
  File file = openFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!file.valid()) {
    return util::makeError(posix::fileError("open", path, errno));
  }
  return file;
}

util::Result<std::string> readWholeFile(const std::string& path) {
  File file = openFile(path, O_RDONLY);
  if (!file.valid()) {
    return util::makeError(posix::fileError("open", path, errno));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fdOf(file), buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return util::makeError(posix::fileError("read", path, errno));
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

util::Status writeWholeFile(const std::string& path, std::string_view bytes) {
  File file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file.valid()) {
    return util::makeError(posix::fileError("open", path, errno));
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fdOf(file), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return util::makeError(posix::fileError("write", path, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fdOf(file)) != 0) {
    return util::makeError(posix::fileError("sync", path, errno));
  }
  if (::close(static_cast<int>(file.release())) != 0) {
    return util::makeError(posix::fileError("close", path, errno));
  }
  return {};
}

util::Status replaceFile(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return util::makeError("rename " + source + " " + target + ": " + systemMessage(errno));
  }
  return {};
}

util::Status checkReplaceable(const std::string& path) {
  if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) {
    return util::makeError(posix::fileError("access", path, errno));
  }
  // The replacement is made beside `path` and renamed over it: the folder must take new entries.
  std::string dir = directoryOf(path);
  if (dir.empty()) {
    dir = ".";
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    return util::makeError(posix::fileError("access", dir, errno));
  }
  return {};
}

void removeFile(const std::string& path) {
  ::unlink(path.c_str());
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace platform
