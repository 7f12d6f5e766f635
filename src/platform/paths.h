#pragma once

// Paths of the running program and the system's directories. Paths are UTF-8; the Windows side
// converts at the system boundary.

#include <string>

#include "util/error.h"

namespace platform {

// Full path of the running executable.
util::Result<std::string> executablePath();

// `path` with symbolic links resolved and every element in its on-disk name and letter case.
util::Result<std::string> canonicalPath(const std::string& path);

// The system temporary directory, without a trailing separator unless it is a root. POSIX:
// $TMPDIR, else the system default (/tmp).
std::string tempDirectory();

// The directory part of `path` (up to the last separator; "" when it has none).
std::string directoryOf(const std::string& path);

// The last element of `path`: what follows its directory part (the whole of `path` when it has
// none).
std::string fileNameOf(const std::string& path);

// The separator the system writes between directory and file name ('\\' on Windows).
char pathSeparator();

// True when `path` is `dir` itself or lies below it, compared whole element by element: "/x/tmp"
// contains "/x/tmp/bin" but not "/x/tmpx/bin". Both are taken as given (no resolving of links or
// dot elements); a trailing separator on either is ignored. Windows: '\\' and '/' both separate
// and letters compare without regard to ASCII case. An empty `dir` contains nothing.
bool isWithinDirectory(const std::string& path, const std::string& dir);

// The current working directory.
util::Result<std::string> currentDirectory();

}  // namespace platform
