// POSIX side of console.h.

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/posix/posix_io.h"

namespace platform {

util::Result<std::uint32_t> consoleInputMode() {
  // POSIX terminals have no console input mode of that kind.
  return util::makeError("standard input has no console input mode");
}

util::Status setConsoleInputMode(std::uint32_t) {
  return util::makeError("standard input has no console input mode");
}

bool stdinIsConsole() {
  return ::isatty(0) == 1;
}

void writeStdoutNow(std::string_view text) {
  posix::writeAll(1, text);
}

std::optional<unsigned char> readStdinByte() {
  flushOutput();
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(0, &c, 1);
    if (n == 1) {
      return c;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return std::nullopt;
  }
}

std::optional<unsigned char> readStdinByteUnlessInterrupted() {
  flushOutput();
  const int before = interruptCount();
  // Signals restart reads (SA_RESTART), so the wait looks at the interrupts between polls.
  for (;;) {
    if (interruptCount() != before) {
      return std::nullopt;
    }
    pollfd fd{0, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 50);
    if (ready < 0 && errno != EINTR) {
      return std::nullopt;
    }
    if (ready > 0) {
      return readStdinByte();
    }
  }
}

KeyWait waitForKeyPress() {
  return KeyWait::lineInput;  // a terminal hands over lines: Enter ends the wait
}

}  // namespace platform
