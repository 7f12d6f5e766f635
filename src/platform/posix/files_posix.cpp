// POSIX side of files.h.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/file_lines.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/posix/posix_io.h"
#include "platform/system.h"

namespace platform {
namespace {

int fdOf(const File& file) {
  return static_cast<int>(file.handle());
}

// Returns an invalid File when open fails, with errno still telling why, so callers look at errno
// before they call anything else. `mode` counts only when `flags` has O_CREAT, and the umask is
// taken from it. O_CLOEXEC keeps the descriptor out of programs started later.
File openFile(const std::string& path, int flags, mode_t mode = 0666) {
  return File(::open(path.c_str(), flags | O_CLOEXEC, mode));
}

// EWOULDBLOCK has the same value as EAGAIN on Linux, so a lock held elsewhere comes out as inUse.
// ELOOP is what an O_NOFOLLOW open reports for a symbolic link.
util::ErrorKind kindOf(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return util::ErrorKind::notFound;
    case EACCES:
    case EPERM:
      return util::ErrorKind::accessDenied;
    case EROFS:
      return util::ErrorKind::readOnly;
    case ENOSPC:
    case EDQUOT:
      return util::ErrorKind::noSpace;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
      return util::ErrorKind::inUse;
    case EISDIR:
    case ELOOP:
      return util::ErrorKind::notRegularFile;
    case EFBIG:
      return util::ErrorKind::tooLarge;
    default:
      return util::ErrorKind::other;
  }
}

// Writes all of `bytes` to `file`, at `path`.
util::Status writeAll(const File& file, const std::string& path, std::string_view bytes) {
  // A write may take only part: of 10 bytes it may take 4, and the next round offers the other 6.
  // An empty piece makes no system call.
  while (!bytes.empty()) {
    ssize_t n = ::write(fdOf(file), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return posix::fileFailure("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes the content to the new file `file` at `path`, makes it durable and closes it.
util::Status writeAllAndClose(File& file, const std::string& path, const ContentPieces& content) {
  // `content` calls the function once for each piece it produces. On an error the partly written
  // file stays at `path`; removing it is up to the caller.
  if (auto st = content([&](std::string_view piece) { return writeAll(file, path, piece); }); !st) {
    return st;
  }
  if (::fsync(fdOf(file)) != 0) {
    return posix::fileFailure("sync", path, errno);
  }
  // The descriptor is released first, so that `file` no longer owns it whatever close returns. The
  // result counts, because some file systems report a failed write only here.
  if (::close(static_cast<int>(file.release())) != 0) {
    return posix::fileFailure("close", path, errno);
  }
  return {};
}

}  // namespace

namespace posix {

util::Error fileFailure(const char* op, const std::string& path, int code) {
  return util::makeError(kindOf(code), fileError(op, path, code));
}

// O_NONBLOCK matters for a pipe: without it the open would wait for the other end. A pipe that
// does open is refused by the fstat check below.
util::Result<File> openOwnFile(const char* op, const std::string& path, int flags, unsigned mode) {
  File file = openFile(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (!file.valid()) {
    // Kept now, because lstat may overwrite errno.
    const int code = errno;
    struct stat st;
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    // What stands at the path decides before the code does: a pipe without a reader, opened for
    // writing, gives ENXIO, which kindOf would call other.
    if (exists && !S_ISREG(st.st_mode)) {
      return util::makeError(util::ErrorKind::notRegularFile, posix::fileError(op, path, code));
    }
    if (!exists && (flags & O_CREAT) != 0 && (code == EACCES || code == EPERM)) {
      // Nothing there: it is the folder that takes no new file.
      return util::makeError(util::ErrorKind::readOnly, posix::fileError(op, path, code));
    }
    return posix::fileFailure(op, path, code);
  }
  struct stat st;
  if (::fstat(fdOf(file), &st) != 0) {
    return posix::fileFailure("stat", path, errno);
  }
  // Checked on the open descriptor, not on the path, so the answer holds for the very file that is
  // returned.
  if (!S_ISREG(st.st_mode)) {
    return util::makeError(util::ErrorKind::notRegularFile,
                           std::string(op) + " " + path + ": not a regular file");
  }
  // Non-blocking mode was wanted for the open alone; it is cleared so that later reads and writes
  // behave as usual. A failure here is ignored.
  const int fl = ::fcntl(fdOf(file), F_GETFL);
  if (fl != -1) {
    (void)::fcntl(fdOf(file), F_SETFL, fl & ~O_NONBLOCK);
  }
  return file;
}

}  // namespace posix

void File::close() {
  if (valid()) {
    ::close(static_cast<int>(release()));
  }
}

// Uses one write call, repeated only when a signal interrupted it before any byte was taken. A
// partial write is an error and is not continued: if 60 of 100 bytes went out, those 60 stay in
// the file.
util::Status File::write(std::string_view bytes) const {
  ssize_t n;
  do {
    n = ::write(fdOf(*this), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return util::makeError(kindOf(errno), "write: " + systemMessage(errno));
  }
  if (static_cast<size_t>(n) != bytes.size()) {
    return util::makeError("write: short write");
  }
  return {};
}

util::Status File::sync() const {
  if (::fsync(fdOf(*this)) != 0) {
    return util::makeError(kindOf(errno), "sync: " + systemMessage(errno));
  }
  return {};
}

// Works like the overload without a path, but names the file in the error and reports a short
// write as noSpace.
util::Status File::write(std::string_view bytes, const std::string& path) const {
  ssize_t n;
  do {
    n = ::write(fdOf(*this), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return posix::fileFailure("write", path, errno);
  }
  if (static_cast<size_t>(n) != bytes.size()) {
    // A short write is what a full disk makes of a write that began with room.
    return util::makeError(util::ErrorKind::noSpace, "write " + path + ": short write");
  }
  return {};
}

util::Status File::sync(const std::string& path) const {
  if (::fsync(fdOf(*this)) != 0) {
    return posix::fileFailure("sync", path, errno);
  }
  return {};
}

// O_APPEND puts each write at the current end of the file, so several writers do not overwrite one
// another. Unlike openOwnFileToAppend, this follows symbolic links and accepts files that are not
// regular.
util::Result<File> openAppendShared(const std::string& path) {
  File file = openFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!file.valid()) {
    return posix::fileFailure("open", path, errno);
  }
  return file;
}

util::Result<File> openOwnFileToAppend(const std::string& path) {
  return posix::openOwnFile("open", path, O_WRONLY | O_APPEND | O_CREAT, 0666);
}

util::Result<std::string> readWholeFile(const std::string& path) {
  File file = openFile(path, O_RDONLY);
  if (!file.valid()) {
    return posix::fileFailure("open", path, errno);
  }
  std::string out;
  // Room for the whole file at once, so that a large one is not held twice over while it grows.
  struct stat st;
  // The size is only a hint. The loop reads until read returns 0, so a file that grows meanwhile,
  // or one that reports size 0 as those in /proc do, is still read to its end.
  if (::fstat(fdOf(file), &st) == 0 && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fdOf(file), buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return posix::fileFailure("read", path, errno);
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

util::Status readOwnFileLines(
    const std::string& path, std::uint64_t maxBytes,
    const std::function<util::Status(std::string_view line, bool whole)>& onLine) {
  util::Result<File> file = posix::openOwnFile("open", path, O_RDONLY, 0);
  if (!file) {
    return file.error();
  }
  FileLines lines(path, maxBytes, onLine);
  struct stat st;
  if (::fstat(fdOf(*file), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    return lines.tooLarge();
  }
  const auto buf = std::make_unique<char[]>(65536);
  for (;;) {
    ssize_t n = ::read(fdOf(*file), buf.get(), 65536);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return posix::fileFailure("read", path, errno);
    }
    if (n == 0) {
      break;
    }
    if (util::Status added = lines.add(std::string_view(buf.get(), static_cast<size_t>(n)));
        !added) {
      return added;
    }
  }
  return lines.finish();
}

// Nanoseconds since the Unix epoch: 2 s and 5 ns give 2000000005. The seconds are widened to 64
// bits before the multiplication.
util::Result<std::int64_t> modificationTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return posix::fileFailure("stat", path, errno);
  }
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The old content is gone as soon as the open succeeds, even if the write then fails.
util::Status writeWholeFile(const std::string& path, std::string_view bytes) {
  File file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file.valid()) {
    return posix::fileFailure("open", path, errno);
  }
  return writeAllAndClose(
      file, path,
      [bytes](const std::function<util::Status(std::string_view)>& put) { return put(bytes); });
}

util::Status writeWholeFileLike(const std::string& path, const ContentPieces& content,
                                const std::string& model) {
  struct stat st;
  const bool hasModel = ::stat(model.c_str(), &st) == 0;
  // With a model, a newly created file starts out private, so that nobody else can open it before
  // the owner and mode are set below. The content is written only after that.
  File file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, hasModel ? 0600 : 0666);
  if (!file.valid()) {
    return posix::fileFailure("open", path, errno);
  }
  if (!hasModel) {
    return writeAllAndClose(file, path, content);
  }
  // The owner first: changing it may clear mode bits. Only what the system allows (the owner
  // only for the superuser, the group for one of its members); the file stays 0600 otherwise.
  if (::fchown(fdOf(file), st.st_uid, st.st_gid) != 0) {
    (void)::fchown(fdOf(file), static_cast<uid_t>(-1), st.st_gid);
  }
  (void)::fchmod(fdOf(file), st.st_mode & 07777);
  return writeAllAndClose(file, path, content);
}

// rename swaps the name in one step, so `target` is at no moment missing. Both must be on the same
// file system. If `target` is a symbolic link, the link itself is replaced.
util::Status replaceFile(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return util::makeError(kindOf(errno),
                           "rename " + source + " " + target + ": " + systemMessage(errno));
  }
  return {};
}

util::Status checkReplaceable(const std::string& path) {
  // A symbolic link's target is what gets replaced.
  util::Result<std::string> resolved = linkTarget(path);
  // A link that cannot be resolved, such as one whose target is gone, is checked under its own
  // name.
  const std::string target = resolved ? *resolved : path;
  // A missing target is fine: the replacement will create it.
  if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT) {
    return posix::fileFailure("access", target, errno);
  }
  // The replacement is made beside the target and renamed over it: the folder must take new
  // entries; so must the folder `path` is in, for the files that go beside it.
  for (const std::string& file : {target, path}) {
    std::string dir = directoryOf(file);
    // A bare file name has no directory part, which means the current directory.
    if (dir.empty()) {
      dir = ".";
    }
    if (::access(dir.c_str(), W_OK) != 0) {
      const int code = errno;
      return util::makeError(
          code == EACCES || code == EPERM ? util::ErrorKind::readOnly : kindOf(code),
          posix::fileError("access", dir, code));
    }
  }
  // Room for a new file in the folder the replacement is written to.
  const std::string probe = target + ".probe.tmp";
  // writeWholeFile also syncs, so a lack of space that shows only then is found too. The probe is
  // removed whatever the outcome, since a failed write can leave part of it behind.
  util::Status probed = writeWholeFile(probe, "probe\n");
  removeFile(probe);
  return probed;
}

// Anything but a symbolic link, a missing file included, comes back unchanged. A link is resolved
// through the whole chain, and fails if its end does not exist.
util::Result<std::string> linkTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return path;
  }
  return canonicalPath(path);
}

// Above 1 the file has other names, and those keep the old content when a new file is renamed over
// this one.
util::Result<std::uint64_t> hardLinkCount(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return posix::fileFailure("stat", path, errno);
  }
  return static_cast<std::uint64_t>(st.st_nlink);
}

// Errors are ignored, so a file that is already gone is no failure. A symbolic link is removed
// itself, not its target.
void removeFile(const std::string& path) {
  ::unlink(path.c_str());
}

void removeFileIfEmpty(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    ::unlink(path.c_str());
  }
}

// True for whatever exists and is not a directory, after following links.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace platform
