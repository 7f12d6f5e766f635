// Windows side of interrupt.h: Ctrl+C, Ctrl+Break, closing the console window, logoff, shutdown.

#include <algorithm>
#include <atomic>

#include "platform/interrupt.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

// Longer pauses are cut to this (about 100 years), so that no clock arithmetic overflows.
constexpr std::int64_t maxSleepSeconds = 100LL * 366 * 24 * 3600;

std::atomic<int> gInterrupts{0};
HANDLE gHandled = nullptr;  // manual-reset event: the results are saved

BOOL WINAPI onConsoleEvent(DWORD type) {
  if (gInterrupts.fetch_add(1) >= 1) {
    ExitProcess(130);  // the second interrupt ends the process at once
  }
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;  // the run sees the flag and ends after saving
    default:
      // Closing the window, logoff, shutdown: the process ends when this handler returns (and the
      // system ends it after about five seconds anyway), so wait here for the save.
      if (gHandled != nullptr) {
        WaitForSingleObject(gHandled, 4500);
      }
      return TRUE;
  }
}

}  // namespace

void installInterruptHandler() {
  gHandled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool interruptRequested() {
  return gInterrupts.load() > 0;
}

void interruptHandled() {
  if (gHandled != nullptr) {
    SetEvent(gHandled);
  }
}

bool sleepUnlessInterrupted(std::int64_t seconds) {
  seconds = std::clamp<std::int64_t>(seconds, 0, maxSleepSeconds);
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!interruptRequested()) {
    ULONGLONG now = GetTickCount64();
    if (now >= until) {
      return true;
    }
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(until - now, 50)));
  }
  return false;
}

}  // namespace platform
