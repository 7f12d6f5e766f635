#pragma once

// The count of interrupts behind the flags of interrupt.h, kept once for both systems' handlers
// (posix/ and windows/).

namespace platform {

// Adds `n` interrupts to the count; returns the count before. Lock-free: safe in a signal
// handler and on the thread the system starts for a console event.
int countInterrupts(int n);

}  // namespace platform
