#pragma once

// The head of the report both systems' crash handlers write when the C++ runtime terminates.

#include <string>

namespace platform {

// "fatal error: " and what ended the process (the uncaught exception and its what(), or
// "terminate called"), then the heading of the call stack. Call from a terminate handler only.
std::string terminateReportHead();

}  // namespace platform
