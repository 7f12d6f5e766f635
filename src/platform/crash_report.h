#pragma once

// The report of a fault that ends the process.

namespace platform {

// Makes an uncaught exception or a fatal fault (a stack overflow included) write what failed and
// a call stack to the standard-error handle of that moment before the process ends. Call once,
// early, on the main thread: a stack overflow is reported for the thread that called it.
void installCrashReporter();

}  // namespace platform
