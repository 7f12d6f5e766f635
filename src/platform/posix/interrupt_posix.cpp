// POSIX side of interrupt.h: SIGINT and SIGTERM.

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/interrupt_count.h"
#include "platform/posix/posix_io.h"

namespace platform {
namespace {

// Longer pauses are cut to this (about 100 years), so that no clock arithmetic overflows.
constexpr std::int64_t maxSleepMillis = 100LL * 366 * 24 * 3600 * 1000;

void onInterrupt(int) {
  int savedErrno = errno;
  if (countInterrupts(1) == 0) {
    posix::writeAll(1, firstInterruptNotice);  // write(2) only: safe in a signal handler
  }
  errno = savedErrno;
}

}  // namespace

void installInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // a request in flight goes on undisturbed
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void interruptHandled() {}

bool sleepUnlessInterrupted(std::int64_t seconds) {
  return sleepMillisUnlessInterrupted(std::clamp<std::int64_t>(seconds, 0, maxSleepMillis / 1000) *
                                      1000);
}

bool sleepMillisUnlessInterrupted(std::int64_t milliseconds) {
  flushOutput();  // what the run printed shows before it waits
  using namespace std::chrono;
  milliseconds = std::clamp<std::int64_t>(milliseconds, 0, maxSleepMillis);
  auto until = steady_clock::now() + duration<std::int64_t, std::milli>(milliseconds);
  while (!interruptRequested()) {
    auto now = steady_clock::now();
    if (now >= until) {
      return true;
    }
    std::this_thread::sleep_for(
        std::min<steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
  return false;
}

}  // namespace platform
