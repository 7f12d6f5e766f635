#pragma once

// Helpers the POSIX implementation files share; not part of the platform interface.

#include <string>
#include <string_view>

namespace platform::posix {

// Writes all of `text` to `fd`, going on after interrupted and partial writes; errors end it
// silently. Async-signal-safe.
void writeAll(int fd, std::string_view text);

// "<op> <path>: <system message for code>".
std::string fileError(const char* op, const std::string& path, int code);

// Keeps a duplicate of the standard error the process started with (for writeOriginalStderr).
void keepOriginalStderr();

}  // namespace platform::posix
