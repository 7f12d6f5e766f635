#pragma once

// Process-wide set-up and the system's small services: error messages, local time, environment.

#include <cstdint>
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

// The local time at `unixSeconds` (seconds since 1970-01-01 UTC) with the zone's UTC offset at
// that moment; the time in UTC (offset zero) when the zone cannot convert it, and
// `unconvertedTime()` when the system cannot convert it at all.
util::LocalTime localTimeAt(std::int64_t unixSeconds);

// What localTimeAt gives for a time the system cannot convert: 1900-01-00 00:00:00.
constexpr util::LocalTime unconvertedTime() {
  return util::LocalTime{1900, 1, 0, 0, 0, 0, 0};
}

// Value of an environment variable; nothing when it is not set.
std::optional<std::string> getEnv(const std::string& name);

}  // namespace platform
