#pragma once

// Interrupts of the run: Ctrl+C, Ctrl+Break and closing the console window on Windows; SIGINT and
// SIGTERM on POSIX. The first interrupt only raises a flag that the run checks between orders, so
// that the request in flight finishes and the workbook is saved; a second one ends the process at
// once.

#include <cstdint>

namespace platform {

void installInterruptHandler();

// True once an interrupt has arrived.
bool interruptRequested();

// Tells the handler that the run's results are safe (the workbook is saved), so that a console
// window being closed may now let the process end.
void interruptHandled();

// Sleeps `seconds` whole seconds; returns false early when an interrupt arrives (or has arrived).
bool sleepUnlessInterrupted(std::int64_t seconds);

}  // namespace platform
