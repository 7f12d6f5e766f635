// The run-log line writer: one JSON object per line, held back while output is held.

#include "util/runlog.h"

#include <cmath>
#include <cstdio>

#include "util/escape_letters.h"
#include "util/hex.h"
#include "util/numformat.h"
#include "util/utf8.h"

namespace util {

std::string formatRfc3339(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string out = buf;
  if (t.utcOffsetSeconds == 0) {
    out += 'Z';
  } else {
    int off = t.utcOffsetSeconds;
    // The sign is taken off before dividing, so the minutes stay positive: -12600 gives "-03:30".
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, (off / 60) % 60);
    out += buf;
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      DecodedChar d = decodeUtf8(text.substr(i));
      if (d.valid) {
        out.append(text.substr(i, d.length));
        i += d.length;
      } else {
        out += "\\ufffd";
        ++i;
      }
      continue;
    }
    if (const char letter = jsonEscapeLetter(b)) {
      out += '\\';
      out += letter;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      appendHex(out, b, 2);
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  out += '"';
}

RunLog::RunLog() {
  line_.reserve(500);
}

LogEvent RunLog::begin(std::string_view level) {
  line_.clear();
  line_ += '{';
  appendJsonString(line_, "level");
  line_ += ':';
  appendJsonString(line_, level);
  return LogEvent(*this);
}

void RunLog::finish(std::string_view message) {
  line_ += ',';
  appendJsonString(line_, "time");
  line_ += ':';
  appendJsonString(line_, formatRfc3339(sink_.now ? sink_.now() : LocalTime{}));
  if (!message.empty()) {
    line_ += ',';
    appendJsonString(line_, "message");
    line_ += ':';
    appendJsonString(line_, message);
  }
  line_ += "}\n";
  // write() calls the sink without checking it, so a line with no writer is dropped here.
  if (!sink_.write) {
    return;
  }
  if (!holding_) {
    write(line_);
    return;
  }
  held_ += line_;
  // held_ is tested after a whole line is added, so no line is split between writes.
  if (held_.size() >= heldBytes) {
    write(held_);
    held_.clear();
  }
}

void RunLog::flush() {
  // Holding ends even when nothing is held, so the lines that follow go straight to the sink.
  holding_ = false;
  if (held_.empty()) {
    return;
  }
  write(held_);
  held_.clear();
}

RunLog::~RunLog() {
  flush();
}

void RunLog::write(std::string_view lines) {
  Status st = sink_.write(lines);
  // A failed write is only reported: the callers discard the lines either way, with no second
  // attempt.
  if (!st && sink_.notice) {
    sink_.notice("run log: write failed: " + st.error().text);
  }
}

void LogEvent::key(std::string_view k) {
  // The comma is always right, as begin() has already written the level field.
  log_.line_ += ',';
  appendJsonString(log_.line_, k);
  log_.line_ += ':';
}

LogEvent& LogEvent::str(std::string_view k, std::string_view value) {
  key(k);
  appendJsonString(log_.line_, value);
  return *this;
}

LogEvent& LogEvent::int64(std::string_view k, std::int64_t value) {
  key(k);
  log_.line_ += std::to_string(value);
  return *this;
}

LogEvent& LogEvent::float64(std::string_view k, double value) {
  key(k);
  // JSON has no number for NaN or the infinities, so they are written as strings.
  if (std::isnan(value)) {
    log_.line_ += "\"NaN\"";
  } else if (std::isinf(value)) {
    log_.line_ += value > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    log_.line_ += shortestPositional(value);
  }
  return *this;
}

void LogEvent::msg(std::string_view message) {
  log_.finish(message);
}

RunLog& runLog() {
  // Built on the first call; its destructor flushes held lines at normal program exit.
  static RunLog log;
  return log;
}

}  // namespace util
