#pragma once

// The operating-system services the tool needs, one interface for every platform. Texts and
// paths are UTF-8 everywhere; the Windows implementation converts at the system boundary.
// Implementations: posix/ and windows/, chosen by the build.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/runlog.h"

namespace platform {

// Sets up what the other services rely on (console output mode, a handle on the standard error
// the process started with). Call once, first thing in main.
void init();

// --- Paths ---------------------------------------------------------------------------------

// Full path of the running executable.
util::Result<std::string> executablePath();

// `path` with symbolic links resolved and every element in its on-disk name and letter case.
util::Result<std::string> canonicalPath(const std::string& path);

// The system temporary directory, without a trailing separator unless it is a root. POSIX:
// $TMPDIR, else the system default (/tmp).
std::string tempDirectory();

// The directory part of `path` (up to the last separator; "" when it has none).
std::string directoryOf(const std::string& path);

// The separator the system writes between directory and file name ('\\' on Windows).
char pathSeparator();

// The current working directory.
util::Result<std::string> currentDirectory();

// --- Files ---------------------------------------------------------------------------------

// An open file handle (a file descriptor on POSIX, a HANDLE on Windows).
struct File {
  std::intptr_t handle = -1;
  bool valid() const { return handle != -1; }
};

// Opens `path` for appending: created when missing, never truncated, every write lands at the
// end, other processes may read and write it meanwhile, not inherited by child processes.
// Error text: "open <path>: <system message>".
util::Result<File> openAppendShared(const std::string& path);

// Writes all of `bytes` with a single system write call.
util::Status writeFile(File file, std::string_view bytes);

void closeFile(File file);

// Reads a whole file. Error text: "open <path>: <system message>" or "read <path>: ...".
util::Result<std::string> readWholeFile(const std::string& path);

// Creates (or truncates) `path` and writes `bytes` to it, flushed to disk before returning.
util::Status writeWholeFile(const std::string& path, std::string_view bytes);

// Replaces `target` by `source` in one step: either `target` is whole and new, or it is
// unchanged. `source` is gone on success.
util::Status replaceFile(const std::string& source, const std::string& target);

// Removes a file; errors are ignored.
void removeFile(const std::string& path);

// True when `path` names an existing file that is not a directory; false when absent, a directory
// or its status cannot be read.
bool isRegularFile(const std::string& path);

// --- Standard error ------------------------------------------------------------------------

// Undoes a redirection of standard error.
using UndoRedirect = std::function<util::Status()>;

// Points the process's standard-error handle at `file` (through a duplicate of it) and returns
// the undo operation.
util::Result<UndoRedirect> redirectStderr(File file);

// Writes to the standard error the process started with (the console), whatever redirection
// happened since.
void writeOriginalStderr(std::string_view text);

// --- Errors and time -----------------------------------------------------------------------

// The system's message for an error code, trailing line breaks removed ("winapi error #N" on
// Windows when the system has none).
std::string systemMessage(int code);

// The code of the last failed system call (errno / GetLastError).
int lastErrorCode();

// The current local time with the local UTC offset.
util::LocalTime localNow();

// Value of an environment variable; nothing when it is not set.
std::optional<std::string> getEnv(const std::string& name);

// --- Console -------------------------------------------------------------------------------

// The console mode of the standard-input handle; an error when standard input is not a console.
util::Result<std::uint32_t> consoleInputMode();
util::Status setConsoleInputMode(std::uint32_t mode);

// Writes UTF-8 text to standard output, unbuffered: on a console it displays correctly whatever
// the code page; redirected it goes out as UTF-8 bytes.
void writeStdout(std::string_view text);

// Reads one byte of standard input; nothing at the end of input or on a read error.
std::optional<unsigned char> readStdinByte();

// --- Faults --------------------------------------------------------------------------------

// Makes an uncaught exception or a fatal fault write what failed and a call stack to the
// standard-error handle before the process ends.
void installCrashReporter();

}  // namespace platform
