#pragma once

// Process-wide set-up and the system's small services: error messages, local time, environment.

#include <optional>
#include <string>

#include "util/error.h"
#include "util/runlog.h"

namespace platform {

// Sets up what the other services rely on (a handle on the standard error the process started
// with, for writeOriginalStderr). Call once, first thing in main.
void init();

// The system's message for an error code, trailing line breaks removed ("winapi error #N" on
// Windows when the system has none).
std::string systemMessage(int code);

// The code of the last failed system call (errno / GetLastError).
int lastErrorCode();

// The current local time with the local UTC offset.
util::LocalTime localNow();

// Value of an environment variable; nothing when it is not set.
std::optional<std::string> getEnv(const std::string& name);

}  // namespace platform
