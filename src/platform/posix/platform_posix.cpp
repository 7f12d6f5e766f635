// POSIX implementation of platform.h.

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <typeinfo>

#include "platform/platform.h"

namespace platform {
namespace {

// A duplicate of standard error made by init(); -1 until then, or if the duplication failed.
int gOriginalStderr = -1;

std::string fileError(const char* op, const std::string& path, int code) {
  return std::string(op) + " " + path + ": " + systemMessage(code);
}

// Goes on after interrupted and partial writes, and gives up without a word on any other error.
// The fatal signal handler relies on it too, so it must keep to plain write calls, without
// allocating or locking.
void writeAllFd(int fd, std::string_view text) {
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

}  // namespace

void init() {
  // Only the first successful call counts: a later one, made while standard error is redirected,
  // would otherwise keep the wrong target. The 3 asks for a descriptor of at least 3, clear of the
  // standard streams.
  if (gOriginalStderr < 0) {
    gOriginalStderr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  }
}

util::Result<std::string> executablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) {
    return util::makeError(fileError("readlink", "/proc/self/exe", errno));
  }
  // The buffer is not zero-terminated by readlink; `n` gives the length.
  return std::string(buf, static_cast<size_t>(n));
}

util::Result<std::string> canonicalPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return util::makeError(fileError("realpath", path, errno));
  }
  // Copied before the buffer, which realpath allocated with malloc, is freed.
  std::string out = resolved;
  ::free(resolved);
  return out;
}

std::string tempDirectory() {
  const char* dir = ::getenv("TMPDIR");
  std::string out = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  // "/var/tmp/" becomes "/var/tmp"; the size check keeps a lone "/" whole.
  while (out.size() > 1 && out.back() == '/') {
    out.pop_back();
  }
  return out;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  // For "/x" the directory is the root itself, not an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

char pathSeparator() {
  return '/';
}

util::Result<std::string> currentDirectory() {
  char buf[PATH_MAX + 1];
  if (::getcwd(buf, sizeof buf) == nullptr) {
    return util::makeError(std::string("getwd: ") + systemMessage(errno));
  }
  return std::string(buf);
}

util::Result<File> openAppendShared(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return util::makeError(fileError("open", path, errno));
  }
  return File{fd};
}

// Makes a single write, repeated only if a signal interrupted it before any byte was taken. A
// partial write is reported as an error, and the bytes already taken stay in the file.
util::Status writeFile(File file, std::string_view bytes) {
  ssize_t n;
  do {
    n = ::write(static_cast<int>(file.handle), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return util::makeError("write: " + systemMessage(errno));
  }
  if (static_cast<size_t>(n) != bytes.size()) {
    return util::makeError("write: short write");
  }
  return {};
}

// `file` is passed by value: the caller's copy keeps the old descriptor number and must not be
// used afterwards.
void closeFile(File file) {
  if (file.valid()) {
    ::close(static_cast<int>(file.handle));
  }
}

// The descriptor is a plain int here, so each way out after the open has to close it.
util::Result<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return util::makeError(fileError("open", path, errno));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      // Saved first, because close may change errno.
      int code = errno;
      ::close(fd);
      return util::makeError(fileError("read", path, code));
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Empties an existing file at the open, so its old content is lost even when a later step fails.
// Success means that the data was written, synced and closed without an error.
util::Status writeWholeFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return util::makeError(fileError("open", path, errno));
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return util::makeError(fileError("write", path, code));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return util::makeError(fileError("sync", path, code));
  }
  // Not repeated on failure: Linux has freed the descriptor by then, and its number may already
  // belong to another file.
  if (::close(fd) != 0) {
    return util::makeError(fileError("close", path, errno));
  }
  return {};
}

util::Status replaceFile(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return util::makeError("rename " + source + " " + target + ": " + systemMessage(errno));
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

// Works with two duplicates: `saved` remembers the present standard error for the undo, and `dup`
// refers to the file independently of the caller's handle. Each error path closes what was made so
// far, after saving errno.
util::Result<UndoRedirect> redirectStderr(File file) {
  int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) {
    return util::makeError("Failed to redirect stderr to file: " + systemMessage(errno));
  }
  int dup = ::fcntl(static_cast<int>(file.handle), F_DUPFD_CLOEXEC, 3);
  if (dup < 0) {
    int code = errno;
    ::close(saved);
    return util::makeError("Failed to duplicate file: " + systemMessage(code));
  }
  // The new descriptor 2 does not inherit close-on-exec from `dup`, so programs started later
  // write their errors to the file as well.
  if (::dup2(dup, 2) < 0) {
    int code = errno;
    ::close(saved);
    ::close(dup);
    return util::makeError("Failed to redirect stderr to file: " + systemMessage(code));
  }
  // Puts back the standard error found at this call, so nested redirects must be undone in reverse
  // order. Run it once: it closes `dup`, whose number may be reused afterwards.
  return UndoRedirect([saved, dup]() -> util::Status {
    if (::dup2(saved, 2) < 0) {
      return util::makeError("Failed to redirect stderr to file: " + systemMessage(errno));
    }
    ::close(dup);
    return {};
  });
}

// Before init() has run, this writes to the current standard error.
void writeOriginalStderr(std::string_view text) {
  writeAllFd(gOriginalStderr >= 0 ? gOriginalStderr : 2, text);
}

std::string systemMessage(int code) {
  char buf[256];
  // This variant returns the message, which may be a constant string and not `buf`, so only the
  // returned pointer is used.
  const char* msg = ::strerror_r(code, buf, sizeof buf);  // GNU variant
  std::string out = msg != nullptr ? msg : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

// Call it right after the failed call, before anything else can change errno.
int lastErrorCode() {
  return errno;
}

util::LocalTime localNow() {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  util::LocalTime t;
  // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2. The
  // offset is in seconds east of UTC, so one hour ahead is 3600.
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.utcOffsetSeconds = static_cast<int>(tm.tm_gmtoff);
  return t;
}

// An unset variable gives nullopt; one set to nothing gives an empty string.
std::optional<std::string> getEnv(const std::string& name) {
  const char* v = ::getenv(name.c_str());
  if (v == nullptr) {
    return std::nullopt;
  }
  return std::string(v);
}

util::Result<std::uint32_t> consoleInputMode() {
  // POSIX terminals have no console input mode of that kind.
  return util::makeError("standard input has no console input mode");
}

util::Status setConsoleInputMode(std::uint32_t) {
  return util::makeError("standard input has no console input mode");
}

void writeStdout(std::string_view text) {
  writeAllFd(1, text);
}

// Waits for a byte. The end of input and a read error both give nullopt, so the caller cannot tell
// them apart.
std::optional<unsigned char> readStdinByte() {
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(0, &c, 1);
    if (n == 1) {
      return c;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return std::nullopt;
  }
}

namespace {

// Writes at most 64 frames. backtrace_symbols_fd prints straight to the descriptor without calling
// malloc, which matters when the heap may be damaged.
void writeStack() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, 2);
}

// After the report the default action is restored and the signal raised again, so the process
// still ends by that signal and its parent sees the true cause. The signal stays blocked while the
// handler runs and takes effect as it returns.
void onFatalSignal(int sig) {
  char line[96];
  int len = std::snprintf(line, sizeof line, "fatal error: signal %d (%s)\n\ncall stack:\n", sig,
                          ::strsignal(sig));
  writeAllFd(2, std::string_view(line, static_cast<size_t>(len)));
  writeStack();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Rethrows the current exception only to learn its type and message. SIGABRT gets its default
// action back before abort, or onFatalSignal would print a second report.
void onTerminate() {
  std::string text = "fatal error: ";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text += std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      text += "uncaught exception of unknown type";
    }
  } else {
    text += "terminate called";
  }
  text += "\n\ncall stack:\n";
  writeAllFd(2, text);
  writeStack();
  ::signal(SIGABRT, SIG_DFL);
  ::abort();
}

}  // namespace

void installCrashReporter() {
  // Load the unwinder now, so that a fault report does not need to allocate.
  void* warm[1];
  ::backtrace(warm, 1);
  std::set_terminate(onTerminate);
  struct sigaction sa;
  ::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onFatalSignal;
  ::sigemptyset(&sa.sa_mask);
  // The handler is dropped as soon as it is entered, so the same fault inside the report ends the
  // process and does not start the report over.
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace platform
