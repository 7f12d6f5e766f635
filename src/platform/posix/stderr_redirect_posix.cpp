// POSIX side of stderr_redirect.h.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/posix/posix_io.h"
#include "platform/stderr_redirect.h"
#include "platform/system.h"

namespace platform {
namespace {

// A duplicate of the standard error the process started with, kept by init() so that notices
// still reach the console after standard error has been redirected. Lives as long as the process.
int gOriginalStderr = -1;

File duplicateAbove2(int fd) {
  return File(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

}  // namespace

namespace posix {

void keepOriginalStderr() {
  if (gOriginalStderr < 0) {
    gOriginalStderr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  }
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace posix

util::Result<UndoRedirect> redirectStderr(const File& file) {
  // The standard error of now, put back by the undo.
  auto saved = std::make_shared<File>(duplicateAbove2(2));
  if (!saved->valid()) {
    return util::makeError("Failed to redirect stderr to file: " + systemMessage(errno));
  }
  File dup = duplicateAbove2(static_cast<int>(file.handle()));
  if (!dup.valid()) {
    return util::makeError("Failed to duplicate file: " + systemMessage(errno));
  }
  // Standard error becomes one more descriptor of the file; `dup` is not needed after that.
  if (::dup2(static_cast<int>(dup.handle()), 2) < 0) {
    return util::makeError("Failed to redirect stderr to file: " + systemMessage(errno));
  }
  return UndoRedirect([saved]() -> util::Status {
    if (::dup2(static_cast<int>(saved->handle()), 2) < 0) {
      return util::makeError("Failed to redirect stderr to file: " + systemMessage(errno));
    }
    return {};
  });
}

void writeOriginalStderr(std::string_view text) {
  posix::writeAll(gOriginalStderr >= 0 ? gOriginalStderr : 2, text);
}

}  // namespace platform
