#pragma once

// Files: an owning handle for files kept open, and whole-file operations. Error texts name the
// operation, the path and the system's message: "open <path>: <system message>".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace platform {

// An open file (a file descriptor on POSIX, a HANDLE on Windows) that closes itself when it goes
// out of scope. Move-only; a moved-from File holds nothing.
class File {
 public:
  // The value of a File that holds nothing.
  static constexpr std::intptr_t noHandle = -1;

  // Holds nothing.
  File() = default;
  // Takes over the native handle `handle` (noHandle for none).
  explicit File(std::intptr_t handle) : handle_(handle) {}
  ~File() { close(); }
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // True while a file is held.
  bool valid() const { return handle_ != noHandle; }
  // The native handle, still owned by this object.
  std::intptr_t handle() const { return handle_; }
  // Gives up the native handle without closing it; the File then holds nothing.
  std::intptr_t release() {
    std::intptr_t handle = handle_;
    handle_ = noHandle;
    return handle;
  }
  // Closes the file now (nothing when none is held); errors are dropped.
  void close();

  // Writes all of `bytes` with a single system write call. Error text: "write: <system message>"
  // or "write: short write".
  util::Status write(std::string_view bytes) const;
  // Makes everything written so far durable on disk (fsync / FlushFileBuffers), as a journal needs
  // before it acts on what it wrote. Error text: "sync: <system message>".
  util::Status sync() const;
  // write and sync for a file opened at `path`, named in the error text: "write <path>: <system
  // message>", "sync <path>: ...", with the kind the system's code says (noSpace, ...).
  util::Status write(std::string_view bytes, const std::string& path) const;
  util::Status sync(const std::string& path) const;

 private:
  std::intptr_t handle_ = noHandle;
};

// Opens `path` for appending: created when missing, never truncated, every write lands at the
// end, other processes may read and write it meanwhile, not inherited by child processes.
// Error text: "open <path>: <system message>".
util::Result<File> openAppendShared(const std::string& path);

// Like openAppendShared, for a file of the tool's own beside the user's files (the journal): a
// symbolic link at `path` is refused, not followed (a link that leads nowhere creates nothing),
// and only a regular file is taken. Error kinds: notRegularFile (a link, a folder, a pipe, a
// device), readOnly (no such file and its folder takes no new one), accessDenied (the file is
// there and not ours to write), notFound (no such folder), noSpace.
util::Result<File> openOwnFileToAppend(const std::string& path);

// Reads a whole file. Error text: "open <path>: <system message>" or "read <path>: ...".
util::Result<std::string> readWholeFile(const std::string& path);

// Reads the regular file `path` line by line, without following a symbolic link: `onLine` gets
// each line without its line break and whether a line break ended it (only the last line may
// lack one). Only one line is held at a time. Refused before anything is handed on: a link, a
// folder, a pipe or a device (notRegularFile, "open <path>: not a regular file", and a pipe
// never blocks), a file of more than `maxBytes` bytes (tooLarge, "read <path>: larger than
// <maxBytes> bytes"; a file that grows past it while read is refused then). Other kinds as the
// system says: notFound, accessDenied, ... An error from `onLine` ends the reading and is
// returned.
util::Status readOwnFileLines(
    const std::string& path, std::uint64_t maxBytes,
    const std::function<util::Status(std::string_view line, bool whole)>& onLine);

// When `path` (the file a symbolic link leads to) was last changed, as a count that only compares
// with another count of this function. Error text: "stat <path>: <system message>".
util::Result<std::int64_t> modificationTime(const std::string& path);

// A file's content handed to `put` piece by piece, in order, for content too large to be held
// twice; an error from `put` ends it and is returned. It may be asked for more than once.
using ContentPieces =
    std::function<util::Status(const std::function<util::Status(std::string_view piece)>& put)>;

// Creates (or truncates) `path` and writes `bytes` to it, flushed to disk before returning.
util::Status writeWholeFile(const std::string& path, std::string_view bytes);

// Like writeWholeFile, and the new file has the permission bits of the existing file `model` from
// the moment it is created, so that it is never readable more widely than `model` (POSIX: created
// 0600, then given the owner and group of `model` where the system allows it and its mode bits;
// Windows: the access rights its folder passes on, as for every new file). Without a `model` file
// it is writeWholeFile.
util::Status writeWholeFileLike(const std::string& path, const ContentPieces& content,
                                const std::string& model);
inline util::Status writeWholeFileLike(const std::string& path, std::string_view bytes,
                                       const std::string& model) {
  return writeWholeFileLike(
      path,
      [bytes](const std::function<util::Status(std::string_view)>& put) { return put(bytes); },
      model);
}

// Replaces `target` by `source` in one step: either `target` is whole and new, or it is
// unchanged. `source` is gone on success.
util::Status replaceFile(const std::string& source, const std::string& target);

// Whether replaceFile(..., `path`) can be expected to succeed now, asked before work whose results
// go into `path`. Windows: an error when another program holds `path` open without sharing write
// access (a workbook open in a spreadsheet program) or it cannot be opened for writing at all.
// POSIX: an error when the file `path` finally names (linkTarget), its folder or the folder of
// `path` is not writable. A missing `path` is no obstacle by itself. Error text: "open <path>:
// <system message>" (Windows), "access <path or folder>: <system message>" (POSIX). Then, on both,
// a small probe file "<target>.probe.tmp" is written beside the file `path` finally names
// (linkTarget) and removed again, so that a folder with no room left is found too: "write <probe>:
// <system message>" (or "open ..." / "sync ...").
util::Status checkReplaceable(const std::string& path);

// The file `path` finally names: `path` itself when it is no symbolic link (or does not exist),
// else the end of its chain of links as a full path. Error when a link leads nowhere:
// "realpath <path>: <system message>" (POSIX), "lstat <path>: ..." (Windows).
util::Result<std::string> linkTarget(const std::string& path);

// How many names (hard links) the file `path` has. Error text: "stat <path>: <system message>".
util::Result<std::uint64_t> hardLinkCount(const std::string& path);

// Removes a file; errors are ignored.
void removeFile(const std::string& path);

// Removes the regular file `path` when it holds no byte (not a link to one); errors are ignored.
// No file may still be open on it.
void removeFileIfEmpty(const std::string& path);

// True when `path` names an existing file that is not a directory; false when absent, a directory
// or its status cannot be read.
bool isRegularFile(const std::string& path);

}  // namespace platform
