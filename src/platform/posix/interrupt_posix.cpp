// POSIX side of interrupt.h: SIGINT and SIGTERM.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/interrupt.h"

namespace platform {
namespace {

// Longer pauses are cut to this (about 100 years), so that no clock arithmetic overflows.
constexpr std::int64_t maxSleepSeconds = 100LL * 366 * 24 * 3600;

std::atomic<int> gInterrupts{0};

void onInterrupt(int) {
  if (gInterrupts.fetch_add(1) >= 1) {
    _exit(130);  // the second interrupt ends the process at once
  }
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

bool interruptRequested() {
  return gInterrupts.load() > 0;
}

void interruptHandled() {}

bool sleepUnlessInterrupted(std::int64_t seconds) {
  using namespace std::chrono;
  seconds = std::clamp<std::int64_t>(seconds, 0, maxSleepSeconds);
  auto until = steady_clock::now() + duration<std::int64_t>(seconds);
  while (!interruptRequested()) {
    auto now = steady_clock::now();
    if (now >= until) {
      return true;
    }
    std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(50)));
  }
  return false;
}

}  // namespace platform
