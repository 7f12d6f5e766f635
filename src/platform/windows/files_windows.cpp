// Windows side of files.h.

#include <vector>

#include "platform/file_lines.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

using win::callError;
using win::fileError;
using win::widen;

// Borrows the handle: the File still owns it, so the result is usable only while that File stays
// open.
HANDLE handleOf(const File& file) {
  return reinterpret_cast<HANDLE>(file.handle());
}

// Hands ownership of the handle to a File. CreateFileW's failure value is wrapped too, so callers
// must test valid() before using the result.
File adopt(HANDLE h) {
  return File(reinterpret_cast<std::intptr_t>(h));
}

util::ErrorKind kindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return util::ErrorKind::notFound;
    case ERROR_ACCESS_DENIED:
      return util::ErrorKind::accessDenied;
    case ERROR_WRITE_PROTECT:
      return util::ErrorKind::readOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      // tryRunLock relies on this kind: it reads inUse as "another process holds the lock" and
      // returns an empty lock instead of an error.
      return util::ErrorKind::inUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return util::ErrorKind::noSpace;
    case ERROR_FILE_TOO_LARGE:
      return util::ErrorKind::tooLarge;
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return util::ErrorKind::notRegularFile;
    default:
      return util::ErrorKind::other;
  }
}

// Either bit rules a path out, so tests compare the masked value with zero.
constexpr DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

}  // namespace

namespace win {

// Takes the code as an argument so that the caller reads GetLastError() straight after the failing
// call, before another call can overwrite it.
util::Error fileFailure(const char* op, const std::string& path, DWORD code) {
  return util::makeError(kindOf(code), fileError(op, path, code));
}

// Checks the path twice: by name before the open, so that a folder or link is never opened, and by
// handle afterwards, because the name may have come to mean something else in between.
util::Result<File> openOwnFile(const char* op, const std::string& path, DWORD access,
                               DWORD disposition, DWORD flags) {
  const std::wstring wide = widen(path);
  const DWORD before = ::GetFileAttributesW(wide.c_str());
  if (before != INVALID_FILE_ATTRIBUTES && (before & notAFile) != 0) {
    // A folder or a link (followed nowhere, and never opened: a lock would delete it on close).
    return util::makeError(util::ErrorKind::notRegularFile,
                           std::string(op) + " " + path + ": not a regular file");
  }
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  // A child process that inherited the handle would keep the file open after this process closed
  // it, and a delete-on-close lock file would outlive its owner.
  sa.bInheritHandle = FALSE;
  // Delete-on-close marks a lock: sharing nothing makes a second open fail with a sharing
  // violation, which kindOf turns into inUse. Other files may be read, written, renamed or deleted
  // by others while open here.
  const DWORD share = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0
                          ? 0
                          : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target, so the attribute check below
  // can still recognise a link that appeared after the first check.
  File file =
      adopt(::CreateFileW(wide.c_str(), access, share, &sa, disposition,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
  if (!file.valid()) {
    const DWORD code = ::GetLastError();
    // For example, OPEN_ALWAYS on a missing file in a folder without write permission gives
    // readOnly, while the same code for an existing file goes on to fileFailure and gives
    // accessDenied.
    if (before == INVALID_FILE_ATTRIBUTES && disposition != OPEN_EXISTING &&
        code == ERROR_ACCESS_DENIED) {
      // Nothing there: it is the folder that takes no new file.
      return util::makeError(util::ErrorKind::readOnly, fileError(op, path, code));
    }
    return fileFailure(op, path, code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The type test turns away devices and pipes, which can also be opened by name but are not disk
  // files.
  if (::GetFileType(handleOf(file)) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handleOf(file), &info) ||
      (info.dwFileAttributes & notAFile) != 0) {
    return util::makeError(util::ErrorKind::notRegularFile,
                           std::string(op) + " " + path + ": not a regular file");
  }
  return file;
}

}  // namespace win

namespace {}  // namespace

// Does nothing on a File without a handle; checkReplaceable depends on that when its open has
// failed.
void File::close() {
  if (valid()) {
    ::CloseHandle(reinterpret_cast<HANDLE>(release()));
  }
}

// For callers with no path to name in the error. It makes a single WriteFile call and does not
// continue a partial write, so after a "short write" error some of the bytes may already be in the
// file.
util::Status File::write(std::string_view bytes) const {
  // WriteFile takes a 32-bit length: 0x100000000 bytes would be cast to 0 and nothing would be
  // written.
  if (bytes.size() > 0xFFFFFFFFu) {
    return util::makeError("write: short write");
  }
  DWORD written = 0;
  if (!::WriteFile(handleOf(*this), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
    const DWORD code = ::GetLastError();
    return util::makeError(kindOf(code), callError("write", code));
  }
  if (written != bytes.size()) {
    return util::makeError("write: short write");
  }
  return {};
}

util::Status File::write(std::string_view bytes, const std::string& path) const {
  DWORD written = 0;
  if (bytes.size() > 0xFFFFFFFFu) {
    return util::makeError(util::ErrorKind::tooLarge, "write " + path + ": short write");
  }
  if (!::WriteFile(handleOf(*this), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
    return win::fileFailure("write", path, ::GetLastError());
  }
  if (written != bytes.size()) {
    // The call succeeded but took fewer bytes than asked, which is reported as a full disk.
    return util::makeError(util::ErrorKind::noSpace, "write " + path + ": short write");
  }
  return {};
}

// A successful write may still sit in the system's cache; this returns once the buffered data has
// been sent to the device.
util::Status File::sync(const std::string& path) const {
  if (!::FlushFileBuffers(handleOf(*this))) {
    return win::fileFailure("sync", path, ::GetLastError());
  }
  return {};
}

util::Status File::sync() const {
  if (!::FlushFileBuffers(handleOf(*this))) {
    const DWORD code = ::GetLastError();
    return util::makeError(kindOf(code), callError("sync", code));
  }
  return {};
}

// Follows links and accepts whatever CreateFileW opens, unlike openOwnFileToAppend. Several
// openers can append side by side, but without FILE_SHARE_DELETE nobody can rename or delete the
// file meanwhile.
util::Result<File> openAppendShared(const std::string& path) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = FALSE;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the current end of the file.
  File file =
      adopt(::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return win::fileFailure("open", path, ::GetLastError());
  }
  return file;
}

util::Result<File> openOwnFileToAppend(const std::string& path) {
  return win::openOwnFile("open", path, FILE_APPEND_DATA, OPEN_ALWAYS, 0);
}

// The size only sets the reservation; reading goes on until ReadFile returns no bytes, so a file
// that grows meanwhile is still read to its end.
util::Result<std::string> readWholeFile(const std::string& path) {
  File file = adopt(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return win::fileFailure("open", path, ::GetLastError());
  }
  std::string out;
  // Room for the whole file at once, so that a large one is not held twice over while it grows.
  LARGE_INTEGER size;
  if (::GetFileSizeEx(handleOf(file), &size) && size.QuadPart > 0) {
    out.reserve(static_cast<size_t>(size.QuadPart));
  }
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handleOf(file), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      return win::fileFailure("read", path, ::GetLastError());
    }
    if (n == 0) {
      break;
    }
    out.append(buf.data(), n);
  }
  return out;
}

// Streams the file in pieces of at most 64 KiB, so memory use does not follow the file size. An
// error from lines.add ends the reading and is returned unchanged; finish() must come after the
// last piece.
util::Status readOwnFileLines(
    const std::string& path, std::uint64_t maxBytes,
    const std::function<util::Status(std::string_view line, bool whole)>& onLine) {
  util::Result<File> file = win::openOwnFile("open", path, GENERIC_READ, OPEN_EXISTING, 0);
  if (!file) {
    return file.error();
  }
  FileLines lines(path, maxBytes, onLine);
  LARGE_INTEGER size;
  // Refuses an oversized file before reading anything. With maxBytes 1000, a size of 1000 passes
  // and 1001 does not. If the size query fails, reading goes ahead.
  if (::GetFileSizeEx(handleOf(*file), &size) &&
      static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    return lines.tooLarge();
  }
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handleOf(*file), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      return win::fileFailure("read", path, ::GetLastError());
    }
    if (n == 0) {
      break;
    }
    if (util::Status added = lines.add(std::string_view(buf.data(), n)); !added) {
      return added;
    }
  }
  return lines.finish();
}

// The result is a raw FILETIME, in 100-nanosecond units since 1601, not Unix seconds. Access 0
// asks for attributes only, and FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
util::Result<std::int64_t> modificationTime(const std::string& path) {
  File file = adopt(::CreateFileW(widen(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILETIME written{};
  if (!file.valid() || !::GetFileTime(handleOf(file), nullptr, nullptr, &written)) {
    return win::fileFailure("stat", path, ::GetLastError());
  }
  // The high half is widened before the shift, which would otherwise exceed its 32 bits: high 1
  // and low 0 give 4294967296.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                   written.dwLowDateTime);
}

// Passes the bytes on as a single piece; they are viewed, not copied, and must stay alive until
// the call returns.
util::Status writeWholeFile(const std::string& path, std::string_view bytes) {
  return writeWholeFileLike(
      path,
      [bytes](const std::function<util::Status(std::string_view)>& put) { return put(bytes); }, "");
}

util::Status writeWholeFileLike(const std::string& path, const ContentPieces& content,
                                const std::string& model) {
  // A new file takes the access rights its folder passes on, as every file a program saves does;
  // the model's own rights are not copied.
  (void)model;
  // CREATE_ALWAYS empties an existing file at once, so a later failure leaves partial content
  // under this name. Sharing nothing keeps others from opening it half written.
  File file = adopt(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return win::fileFailure("open", path, ::GetLastError());
  }
  util::Status written = content([&](std::string_view bytes) -> util::Status {
    while (!bytes.empty()) {
      // Caps each call at 1 GiB, as WriteFile counts in 32 bits: a piece of 2.5 GiB takes at least
      // three calls. Partial writes continue from where they stopped.
      DWORD chunk = static_cast<DWORD>(bytes.size() < 0x40000000 ? bytes.size() : 0x40000000);
      DWORD done = 0;
      // A successful call that wrote nothing also ends the loop, which would otherwise never
      // finish.
      if (!::WriteFile(handleOf(file), bytes.data(), chunk, &done, nullptr) || done == 0) {
        return win::fileFailure("write", path, ::GetLastError());
      }
      bytes.remove_prefix(done);
    }
    return {};
  });
  if (!written) {
    return written;
  }
  if (!::FlushFileBuffers(handleOf(file))) {
    return win::fileFailure("sync", path, ::GetLastError());
  }
  // Closed by hand because File::close() ignores the result of CloseHandle, and here a failure has
  // to reach the caller.
  if (!::CloseHandle(reinterpret_cast<HANDLE>(file.release()))) {
    return win::fileFailure("close", path, ::GetLastError());
  }
  return {};
}

// Without MOVEFILE_COPY_ALLOWED the move fails across volumes, so the source must be on the
// target's volume.
util::Status replaceFile(const std::string& source, const std::string& target) {
  if (!::MoveFileExW(widen(source).c_str(), widen(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    return util::makeError(kindOf(code), "rename " + source + " " + target + ": " +
                                             systemMessage(static_cast<int>(code)));
  }
  return {};
}

// Tests the two things a later replacement needs: that nobody else holds the target, and that its
// folder takes a new file. The target's content is not touched.
util::Status checkReplaceable(const std::string& path) {
  // Opening for writing with no sharing at all fails while another program has the file open, as
  // a spreadsheet program does with the workbook it shows.
  File file = adopt(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD code = ::GetLastError();
    // A missing target is fine, as there is nothing to replace. The raw code is compared because
    // kindOf also maps a missing folder to notFound, and that must still fail.
    if (code != ERROR_FILE_NOT_FOUND) {
      return win::fileFailure("open", path, code);
    }
  }
  file.close();
  // Room for a new file in the folder the replacement is written to (a symbolic link's target's).
  util::Result<std::string> resolved = linkTarget(path);
  // For "out.xlsx" the probe is "out.xlsx.probe.tmp"; a file already there is overwritten and then
  // deleted.
  const std::string probe = (resolved ? *resolved : path) + ".probe.tmp";
  util::Status probed = writeWholeFile(probe, "probe\n");
  // Runs after a failed probe as well, since that may have left a partial file behind.
  removeFile(probe);
  return probed;
}

util::Result<std::string> linkTarget(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(widen(path).c_str());
  // The attributes are those of the link itself. A missing path or one that is no link comes back
  // unchanged, and only the last path component is examined.
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  return canonicalPath(path);
}

// An ordinary file gives 1, and a second name for it makes that 2. Replacing one name leaves the
// other names on the old content.
util::Result<std::uint64_t> hardLinkCount(const std::string& path) {
  File file = adopt(::CreateFileW(widen(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !::GetFileInformationByHandle(handleOf(file), &info)) {
    return win::fileFailure("stat", path, ::GetLastError());
  }
  return static_cast<std::uint64_t>(info.nNumberOfLinks);
}

// Failure is ignored, so a missing file is no error and callers cannot tell whether anything was
// deleted.
void removeFile(const std::string& path) {
  ::DeleteFileW(widen(path).c_str());
}

void removeFileIfEmpty(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const std::wstring wide = widen(path);
  // Both size halves must be zero: a file of exactly 4 GiB has low half 0 and high half 1. Links
  // are skipped because the size given is not their target's.
  if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) &&
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) {
    ::DeleteFileW(wide.c_str());
  }
}

// Looser than openOwnFile: a link to a file counts as regular here.
bool isRegularFile(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace platform
