// The run's real line sink, over the platform's console and the process's run log.
#include "orders/texts/console_sink.h"

#include "platform/console.h"

namespace orders {

void ConsoleSink::write(std::string_view text) {
  platform::writeStdout(text);
}

util::RunLog& ConsoleSink::log() {
  return util::runLog();
}

void ConsoleSink::hold() {
  platform::holdOutput();
}

void ConsoleSink::flush() {
  platform::flushOutput();
}

void ConsoleSink::showHeld() {
  platform::writeHeldOutput();
}

}  // namespace orders
