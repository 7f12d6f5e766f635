#pragma once

// The process-wide run log: one JSON object per line, fields in the order the caller adds them.
//
//   util::runLog().error().str("error", err.text).msg("save excel error");
//
// Nothing is written before msg(); then the whole line goes out in one write, or, between hold()
// and flush(), joins the lines held back that flush() hands over in one write. Until a sink is
// installed (app's start-up does that) events are composed and dropped.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

// A moment in local time, with the local offset from UTC in seconds (east positive).
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int utcOffsetSeconds = 0;
};

// RFC 3339 with whole seconds: 2023-03-01T09:30:00+08:00, or ...Z when the offset is zero.
std::string formatRfc3339(const LocalTime& t);

// Appends `text` as a JSON string: raw UTF-8 kept, \" \\ \b \t \n \f \r, \u00xx for other control
// bytes and 0x7F, \ufffd for each byte that does not begin a well-formed UTF-8 sequence.
void appendJsonString(std::string& out, std::string_view text);

class RunLog;

// One event being composed. Obtained from RunLog::info()/error(); finished by msg().
class LogEvent {
 public:
  LogEvent& str(std::string_view key, std::string_view value);
  LogEvent& int64(std::string_view key, std::int64_t value);
  LogEvent& float64(std::string_view key, double value);
  // Completes the line with time and message and writes it.
  void msg(std::string_view message);

 private:
  friend class RunLog;
  explicit LogEvent(RunLog& log) : log_(log) {}
  void key(std::string_view k);
  RunLog& log_;
};

class RunLog {
 public:
  struct Sink {
    std::function<Status(std::string_view line)> write;  // one call per finished event
    std::function<LocalTime()> now;
    std::function<void(std::string_view notice)> notice;  // reports a failed write
  };

  RunLog();
  void setSink(Sink sink) { sink_ = std::move(sink); }

  ~RunLog();  // writes what is held back

  // Holds finished lines back until flush() (written anyway once they fill heldBytes), so that a
  // row's events cost one write.
  void hold() { holding_ = true; }
  // Writes the lines held back in one write and stops holding.
  void flush();
  static constexpr std::size_t heldBytes = 64 * 1024;

  LogEvent info() { return begin("info"); }
  LogEvent error() { return begin("error"); }

 private:
  friend class LogEvent;
  LogEvent begin(std::string_view level);
  void finish(std::string_view message);

  void write(std::string_view lines);

  Sink sink_;
  std::string line_;  // reused for every event
  bool holding_ = false;
  std::string held_;  // finished lines not yet written
};

// The process-wide run log.
RunLog& runLog();

}  // namespace util
