// Windows side of interrupt.h: Ctrl+C, Ctrl+Break, closing the console window, logoff, shutdown.

#include <algorithm>
#include <atomic>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/interrupt_count.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

// Longer pauses are cut to this (about 100 years), so that no clock arithmetic overflows.
constexpr std::int64_t maxSleepMillis = 100LL * 366 * 24 * 3600 * 1000;

// How long the handler holds a closing console open for the save; the system ends the process
// after about five seconds anyway.
constexpr ULONGLONG closeWaitMillis = 4000;

// Whether the run's results are saved. Written by the run, read by the handler (on a thread the
// system starts for each event).
std::atomic<bool> gHandled{false};

BOOL WINAPI onConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (countInterrupts(1) == 0) {
        writeStdoutNow(firstInterruptNotice);  // past the queue: the run may be mid-row
      }
      return TRUE;  // the process goes on; the run sees the flags
    default: {
      // Closing the window, logoff, shutdown: the process ends when this handler returns, so stop
      // and abort at once and wait here for the save.
      countInterrupts(2);
      ULONGLONG until = GetTickCount64() + closeWaitMillis;
      while (!gHandled.load() && GetTickCount64() < until) {
        Sleep(20);
      }
      return TRUE;
    }
  }
}

}  // namespace

void installInterruptHandler() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void interruptHandled() {
  gHandled.store(true);
}

bool sleepUnlessInterrupted(std::int64_t seconds) {
  return sleepMillisUnlessInterrupted(std::clamp<std::int64_t>(seconds, 0, maxSleepMillis / 1000) *
                                      1000);
}

bool sleepMillisUnlessInterrupted(std::int64_t milliseconds) {
  flushOutput();  // what the run printed shows before it waits
  milliseconds = std::clamp<std::int64_t>(milliseconds, 0, maxSleepMillis);
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  while (!interruptRequested()) {
    ULONGLONG now = GetTickCount64();
    if (now >= until) {
      return true;
    }
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(until - now, 20)));
  }
  return false;
}

}  // namespace platform
