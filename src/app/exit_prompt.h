#pragma once

#include <functional>
#include <optional>

namespace app {

// Prints the exit prompt and waits: blanks are skipped, a line feed, the end of input or the
// first non-blank character ends the wait. Only waits; ending the process is the caller's part.
void waitExit();

// The reading part of waitExit over any byte source (nothing = end of input). Consumes bytes up
// to and including the one that ends the wait.
void waitForUser(const std::function<std::optional<unsigned char>()>& readByte);

}  // namespace app
