// POSIX side of paths.h.

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "platform/paths.h"
#include "platform/posix/posix_io.h"
#include "platform/system.h"

namespace platform {
namespace {

// realpath allocates its result with malloc, so it must go back through free, not delete.
struct FreeDeleter {
  void operator()(char* p) const { ::free(p); }
};

// "/tmp//" becomes "/tmp", while "/" stays, so the root never turns into an empty path. The result
// points into the caller's text.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

}  // namespace

util::Result<std::string> executablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) {
    return util::makeError(posix::fileError("readlink", "/proc/self/exe", errno));
  }
  // readlink adds no terminating zero, so the length must come from `n`.
  return std::string(buf, static_cast<size_t>(n));
}

util::Result<std::string> canonicalPath(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (resolved == nullptr) {
    return util::makeError(posix::fileError("realpath", path, errno));
  }
  return std::string(resolved.get());
}

std::string tempDirectory() {
  const char* dir = ::getenv("TMPDIR");
  return std::string(withoutTrailingSlashes((dir != nullptr && *dir != '\0') ? dir : "/tmp"));
}

// "a/b.txt" gives "b.txt", and "a/" gives an empty name.
std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  // "/x" gives "/", since cutting at the slash would leave nothing.
  return slash == 0 ? "/" : path.substr(0, slash);
}

char pathSeparator() {
  return '/';
}

// Compares text only: links and ".." are not resolved, so both paths should be in the same
// canonical form. "/a/b" is within "/a", "/ab" is not, and a directory is within itself. An empty
// `dir` contains nothing.
bool isWithinDirectory(const std::string& path, const std::string& dir) {
  std::string_view d = withoutTrailingSlashes(dir);
  std::string_view p = withoutTrailingSlashes(path);
  if (d.empty() || p.substr(0, d.size()) != d) {
    return false;
  }
  // The root contains every absolute path; elsewhere the match must end at an element boundary.
  return p.size() == d.size() || d == "/" || p[d.size()] == '/';
}

util::Result<std::string> currentDirectory() {
  char buf[PATH_MAX + 1];
  if (::getcwd(buf, sizeof buf) == nullptr) {
    return util::makeError(std::string("getwd: ") + systemMessage(errno));
  }
  return std::string(buf);
}

}  // namespace platform
