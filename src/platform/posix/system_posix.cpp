// POSIX side of system.h.

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/posix/posix_io.h"
#include "platform/system.h"

namespace platform {

// Answers the system's small services with C library calls and hands the results back as values,
// so that callers hold no pointer into library storage.
void init() {
  posix::keepOriginalStderr();
}

std::string systemMessage(int code) {
  char buf[256];
  // The GNU variant may return a fixed string and leave buf untouched, so only the returned
  // pointer is read.
  const char* msg = ::strerror_r(code, buf, sizeof buf);  // GNU variant
  std::string out = msg != nullptr ? msg : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

int lastErrorCode() {
  return errno;
}

util::LocalTime localNow() {
  return localTimeAt(static_cast<std::int64_t>(::time(nullptr)));
}

util::LocalTime localTimeAt(std::int64_t unixSeconds) {
  const auto at = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (::localtime_r(&at, &tm) == nullptr && ::gmtime_r(&at, &tm) == nullptr) {
    return unconvertedTime();
  }
  util::LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.utcOffsetSeconds = static_cast<int>(tm.tm_gmtoff);
  return t;
}

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = ::getenv(name.c_str());
  if (v == nullptr) {
    return std::nullopt;
  }
  return std::string(v);
}

namespace posix {

std::string fileError(const char* op, const std::string& path, int code) {
  return std::string(op) + " " + path + ": " + systemMessage(code);
}

}  // namespace posix
}  // namespace platform
