#pragma once

// Where the run's lines go: the console and the run log, as one small interface that the report
// module writes through. The run gets the real one from app (console_sink.h); tests hand it one
// that keeps what was said.

#include <string_view>

#include "util/runlog.h"

namespace orders {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // Console text as it goes out (each line with its line break).
  virtual void write(std::string_view text) = 0;
  // The run log, whose events are composed on it (util::RunLog::info, error).
  virtual util::RunLog& log() = 0;
  // From now until flush(), the console and the run log queue what they are given.
  virtual void hold() = 0;
  // Writes what is queued and stops holding.
  virtual void flush() = 0;
  // flush(), then holding again: the lines so far show while the market answers.
  virtual void showHeld() = 0;
};

}  // namespace orders
