#pragma once

// Helpers the POSIX implementation files share; not part of the platform interface.

#include <string>
#include <string_view>

#include "platform/files.h"
#include "util/error.h"

namespace platform::posix {

// Writes all of `text` to `fd`, going on after interrupted and partial writes; errors end it
// silently. Async-signal-safe.
void writeAll(int fd, std::string_view text);

// "<op> <path>: <system message for code>".
std::string fileError(const char* op, const std::string& path, int code);

// fileError's text with the kind of error `code` is: notFound, accessDenied, readOnly (EROFS),
// noSpace, inUse, notRegularFile (a folder or a link where a file was asked for), tooLarge.
util::Error fileFailure(const char* op, const std::string& path, int code);

// Opens a file of the tool's own (errors "<op> <path>: ..."): `flags` (O_CLOEXEC added) without
// following a symbolic link at `path`, a pipe not blocking the open; refused unless it is a regular
// file (notRegularFile). Creating a file in a folder that refuses it is readOnly; see files.h.
util::Result<File> openOwnFile(const char* op, const std::string& path, int flags, unsigned mode);

// Keeps a duplicate of the standard error the process started with (for writeOriginalStderr).
void keepOriginalStderr();

}  // namespace platform::posix
