#pragma once

// Interrupts of the run: Ctrl+C, Ctrl+Break and closing the console window on Windows; SIGINT and
// SIGTERM on POSIX. No interrupt ends the process: the run polls the flags and still saves what it
// has done.
//   - The first interrupt raises the stop flag (interruptRequested) and prints
//     firstInterruptNotice: the request in flight finishes, no new one starts.
//   - A second one raises the abort flag (abortRequested): the HTTP client gives up the request in
//     flight; the run then saves and ends as after the first.
//   - Closing the console window (Windows; also logoff and shutdown) raises both at once and holds
//     the process open until interruptHandled() is called or about 4 seconds have passed.

#include <cstdint>
#include <string_view>

namespace platform {

// What the first interrupt prints to standard output, at once.
inline constexpr std::string_view firstInterruptNotice =
    "已收到中断：当前请求结束后停止，并保存结果。再按一次 Ctrl+C 立即中止当前请求。\n";

// Installs the handler of the interrupts above. Call once, early, on the main thread.
void installInterruptHandler();

// True once an interrupt has arrived: start no new request.
bool interruptRequested();

// True once a second interrupt (or the console closing) has arrived: abort the request in flight.
bool abortRequested();

// How many interrupts have arrived so far (closing the console counts two): a wait that began
// after some of them ends when the count grows.
int interruptCount();

// Tells the handler that the run's results are safe (the workbook is saved), so that a console
// window being closed may now let the process end.
void interruptHandled();

// Sleeps `seconds` whole seconds; returns false early when an interrupt arrives (or has arrived),
// true when the time ran out. Negative counts as zero.
bool sleepUnlessInterrupted(std::int64_t seconds);

// As sleepUnlessInterrupted, in milliseconds.
bool sleepMillisUnlessInterrupted(std::int64_t milliseconds);

}  // namespace platform
