#pragma once

// The exit prompt every run that reached a console ends with.

#include <functional>
#include <optional>

namespace app {

// Prints the exit prompt and waits: on a Windows console for any key; elsewhere blanks are
// skipped and a line feed, the end of input or the first non-blank character ends the wait. An
// interrupt arriving at the prompt ends it too. Only waits; ending the process is the caller's.
void waitExit();

// The reading part of waitExit over any byte source (nothing = end of input). Consumes bytes up
// to and including the one that ends the wait.
void waitForUser(const std::function<std::optional<unsigned char>()>& readByte);

}  // namespace app
